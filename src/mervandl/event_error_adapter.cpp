/*
 * Turns fetched GenTL error events into a code and a text for the owner's handler. The base class
 * registers the event and runs the thread that calls handle_event, until the destructor stops it.
 */
#include "mervandl/event_error_adapter.h"

#include "mervandl/logging.h"

namespace ovk::impl {

EventErrorAdapter::EventErrorAdapter(Registration registration, handler_fn handler)
    : EventAdapter(std::move(registration.event), registration.data_size_max), handler_(std::move(handler))
{
}

EventErrorAdapter::~EventErrorAdapter()
{
    // Left to the base destructor, the thread could still call handle_event after handler_ was
    // destroyed.
    stop_thread();
}

result<std::unique_ptr<EventErrorAdapter>> EventErrorAdapter::create(const GenTL::Consumer::gentl_eventsrc& source,
                                                                     handler_fn handler)
{
    return create_running<EventErrorAdapter>(source, GenTL::EVENT_ERROR, std::move(handler));
}

void EventErrorAdapter::handle_event(const GenTL::Consumer::gentl_event& event, const void* data, size_t size)
{
    // Without a code the event is dropped and the handler is not called.
    auto code = event.data_id_int32(data, size);
    if (!code) {
        OVK_LOG_ERROR("Event get data id failed: {}", GenTL::gentl_error_text(code.error()));
        return;
    }
    // The code alone tells a lost device; a missing text does not drop the event.
    std::string text;
    if (auto value = event.data_value_string(data, size))
        text = std::move(*value);
    else
        OVK_LOG_WARN("Event get data value failed: {}", GenTL::gentl_error_text(value.error()));
    if (handler_)
        handler_(*code, text);
}

} // namespace ovk::impl
