#pragma once
// New-buffer events of a data stream, handed over as the producer's record.

#include <functional>

#include "mervandl/event_adapter.h"

namespace ovk::impl {

class EventNewImageAdapter final : public EventAdapter {
public:
    using handler_fn = std::function<void(const GenTL::S_EVENT_NEW_BUFFER&)>;

    // The record is 16 bytes, so its size is not asked for. The owner starts
    // the thread once the handler's target is ready.
    EventNewImageAdapter(GenTL::Consumer::gentl_event event, handler_fn handler);
    ~EventNewImageAdapter() override;

private:
    void handle_event(const GenTL::Consumer::gentl_event& event, const void* data, size_t size) override;

    handler_fn handler_;
};

} // namespace ovk::impl
