#pragma once
// Feature events (remote-device and module events) for a GenICam node map,
// handed over as (event id, data bytes).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "mervandl/event_adapter.h"

namespace ovk::impl {

class EventGenApiAdapter final : public EventAdapter {
public:
    using handler_fn = std::function<void(uint64_t event_id, std::span<const std::byte> data)>;

    // Registers the type on the source and starts the thread.
    static result<std::unique_ptr<EventGenApiAdapter>> create(const GenTL::Consumer::gentl_eventsrc& source,
                                                              GenTL::EVENT_TYPE type, handler_fn handler);
    ~EventGenApiAdapter() override;

private:
    friend class EventAdapter;
    EventGenApiAdapter(Registration registration, handler_fn handler);
    void handle_event(const GenTL::Consumer::gentl_event& event, const void* data, size_t size) override;

    handler_fn handler_;
};

} // namespace ovk::impl
