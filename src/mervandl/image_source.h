#pragma once
// A supplier of image buffers to a sink: the device instance (GenTL buffers of
// the camera's data stream) or a transform source (buffers with converted
// images). Sinks get buffers from it, hand them to it for filling, and give
// them back through the buffers' release actions.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "mervandl/image_buffer.h"
#include "mervandl/internal_error.h"
#include "mervandl/refcounted.h"

namespace ovk::impl {

// Gives memory the caller supplied back to its owner.
using release_buffer_fn = std::function<void(void* ptr, size_t size, void* user)>;

// Sources are always owned by std::shared_ptr.
class ImageSource {
public:
    virtual ~ImageSource() = default;

    // The least number of buffers the source needs to stream.
    virtual result<size_t> buf_announce_min() const = 0;

    // Buffers whose memory the source owns, announced but not yet handed over
    // for filling: pass them to queue_buffers. May return fewer than asked for.
    virtual result<std::vector<refcounted_ptr<ImageBuffer>>> alloc_and_announce_buffers(size_t count,
                                                                                        size_t size) = 0;

    // A buffer over the caller's memory, announced but not yet queued. release
    // runs exactly once, when the source no longer uses the memory, also when
    // announcing fails.
    virtual result<refcounted_ptr<ImageBuffer>> announce_buffer(void* ptr, size_t size, void* user,
                                                                release_buffer_fn release) = 0;

    // Called by a buffer's release action once its last user is done: the
    // buffer is filled again, or taken out of circulation. Callers only log a
    // failure.
    virtual InternalError requeue_buffer(const refcounted_ptr<ImageBuffer>& buffer) = 0;

    // Makes announced buffers available for filling.
    virtual InternalError queue_buffers(const std::vector<refcounted_ptr<ImageBuffer>>& buffers) = 0;

    // Takes buffers out of the source for good.
    virtual InternalError revoke_buffers(const std::vector<refcounted_ptr<ImageBuffer>>& buffers) = 0;

    // Buffers announced, ready for filling, and filled but not yet delivered.
    virtual InternalError buffer_stats(uint64_t& num_announced, uint64_t& num_queued,
                                       uint64_t& num_await_delivery) = 0;

    // Asked at every requeue with the number of buffers the source holds for
    // filling and delivery; false drops the returned buffer instead. An empty
    // function removes the veto.
    virtual void set_requeue_predicate(const std::function<bool(size_t)>& predicate) = 0;
};

} // namespace ovk::impl
