/*
 * Turns a raw GenTL event into an event id plus its data bytes and passes both to the handler. The
 * thread that create starts, run by the base class, brings events into handle_event, which does
 * the decoding.
 */
#include "mervandl/event_genapi_adapter.h"

#include "mervandl/logging.h"

namespace ovk::impl {

EventGenApiAdapter::EventGenApiAdapter(Registration registration, handler_fn handler)
    : EventAdapter(std::move(registration.event), registration.data_size_max), handler_(std::move(handler))
{
}

EventGenApiAdapter::~EventGenApiAdapter()
{
    // The thread calls handle_event, which uses handler_. That member is destroyed before the base
    // class part, so the thread has to end here.
    stop_thread();
}

result<std::unique_ptr<EventGenApiAdapter>> EventGenApiAdapter::create(const GenTL::Consumer::gentl_eventsrc& source,
                                                                       GenTL::EVENT_TYPE type, handler_fn handler)
{
    return create_running<EventGenApiAdapter>(source, type, std::move(handler));
}

void EventGenApiAdapter::handle_event(const GenTL::Consumer::gentl_event& event, const void* data, size_t size)
{
    auto id = event.data_numid(data, size);
    if (!id) {
        OVK_LOG_ERROR("Event get data id failed: {}", GenTL::gentl_error_text(id.error()));
        return;
    }
    auto value = event.data_value_buffer(data, size);
    if (!value) {
        OVK_LOG_ERROR("Event get data value for remote device event 0x{:x} failed: {}", *id,
                      GenTL::gentl_error_text(value.error()));
        return;
    }
    // The handler gets a view of value, which is local to this call, so it must copy bytes it
    // wants to keep.
    if (handler_)
        handler_(*id, std::as_bytes(std::span(*value)));
}

} // namespace ovk::impl
