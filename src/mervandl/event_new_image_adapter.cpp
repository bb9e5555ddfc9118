/*
 * Copies the producer's new-buffer record out of the raw event data and hands it to the handler.
 * The constructor starts no thread.
 */
#include "mervandl/event_new_image_adapter.h"

#include <cstring>

#include "mervandl/logging.h"

namespace ovk::impl {

EventNewImageAdapter::EventNewImageAdapter(GenTL::Consumer::gentl_event event, handler_fn handler)
    : EventAdapter(std::move(event), sizeof(GenTL::S_EVENT_NEW_BUFFER)), handler_(std::move(handler))
{
}

EventNewImageAdapter::~EventNewImageAdapter()
{
    // Ends the thread while handler_ still exists.
    stop_thread();
}

void EventNewImageAdapter::handle_event(const GenTL::Consumer::gentl_event&, const void* data, size_t size)
{
    // A shorter block would make the memcpy read past its end; of a longer one, just the leading
    // record is used.
    if (size < sizeof(GenTL::S_EVENT_NEW_BUFFER)) {
        OVK_LOG_ERROR("Unexpected new buffer event data size: {} (expected {})", size,
                      sizeof(GenTL::S_EVENT_NEW_BUFFER));
        return;
    }
    GenTL::S_EVENT_NEW_BUFFER record;
    std::memcpy(&record, data, sizeof record);
    if (handler_)
        handler_(record);
}

} // namespace ovk::impl
