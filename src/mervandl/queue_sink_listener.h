#pragma once
// What a queue sink tells the program about its stream.

#include <cstddef>

#include "mervandl/image_type.h"
#include "ovkcore.h"

namespace ovk::impl {

class QueueSinkListener {
public:
    virtual ~QueueSinkListener() = default;

    // At stream start; false refuses the stream.
    virtual bool sink_connected(OVK_SINK* /*sink*/, const ovk::ImageType& /*type*/, size_t /*min_buffers_required*/)
    {
        return true;
    }
    // At stream stop.
    virtual void sink_disconnected(OVK_SINK* /*sink*/) {}
    // On the delivery thread, again and again while frames are queued.
    virtual void frames_queued(OVK_SINK* sink) = 0;
};

} // namespace ovk::impl
