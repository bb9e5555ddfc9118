#pragma once
// The internal face of a sink: how the device instance, a transform source and
// the grabber drive the object at the end of a stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mervandl/image_buffer.h"
#include "mervandl/image_type.h"
#include "mervandl/internal_error.h"
#include "mervandl/refcounted.h"
#include "ovkcore.h"

namespace ovk::impl {

class ImageSource;

// A sink's counters since its last connect.
struct SinkStats {
    uint64_t delivered = 0;
    uint64_t underrun = 0;
    uint64_t ignored = 0;
};

class SinkImpl {
public:
    virtual ~SinkImpl() = default;

    // The types the sink takes, in configuration order; empty means any type.
    virtual const std::vector<ovk::ImageType>& accepted_types() const = 0;

    // A stream starts: buffers of type and buffer_size bytes will come from
    // source. The sink gets its buffers announced and queued there and keeps a
    // counted reference on the program's handle until stop.
    virtual InternalError connect(const ovk::ImageType& type, size_t buffer_size,
                                  const std::shared_ptr<ImageSource>& source, refcounted_ptr<OVK_SINK> sink) = 0;

    // False on a thread the sink runs itself; a stream must not be stopped or
    // destroyed from there, because stop joins that thread.
    virtual bool is_not_sink_thread() const = 0;

    // The stream stops: no further buffers are taken, the sink's thread ends
    // or its waiters wake, the handle reference and the stream's type go.
    virtual void stop() = 0;

    // From a successful connect until stop.
    virtual bool is_connected() const = 0;

    // The grabber lets the sink go: held buffers are given back, the source forgotten.
    virtual void disconnect() = 0;

    // One filled buffer, carrying one lock that the caller took for the sink.
    // A sink that does not keep it gives that lock back at once.
    virtual void push_buffer(const refcounted_ptr<ImageBuffer>& buffer) = 0;

    // Wakes every thread that waits inside the sink.
    virtual void wake() = 0;

    // The camera behind the stream is gone: no further frames will come, so a
    // sink whose callers wait for frames ends those waits. Holds until the
    // sink's next connect.
    virtual void source_lost() {}

    virtual SinkStats stats() const = 0;

    // OVK_SINK_MODE; the C API checks the value.
    virtual void set_mode(int32_t mode) = 0;
    virtual int32_t get_mode() const = 0;
};

} // namespace ovk::impl
