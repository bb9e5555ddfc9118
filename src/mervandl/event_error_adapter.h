#pragma once
// Error events of a module, handed over as (code, text).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mervandl/event_adapter.h"

namespace ovk::impl {

class EventErrorAdapter final : public EventAdapter {
public:
    using handler_fn = std::function<void(int32_t code, const std::string& text)>;

    // Registers EVENT_ERROR on the source and starts the thread.
    static result<std::unique_ptr<EventErrorAdapter>> create(const GenTL::Consumer::gentl_eventsrc& source,
                                                             handler_fn handler);
    ~EventErrorAdapter() override;

private:
    friend class EventAdapter;
    EventErrorAdapter(Registration registration, handler_fn handler);
    void handle_event(const GenTL::Consumer::gentl_event& event, const void* data, size_t size) override;

    handler_fn handler_;
};

} // namespace ovk::impl
