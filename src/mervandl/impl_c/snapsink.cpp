// C API of snap sinks.
#include <new>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "mervandl/frame_snap_sink_impl.h"
#include "mervandl/impl_c/imagebuffer_errors.h"
#include "mervandl/impl_c/sink_family.h"
#include "mervandl/last_error.h"
#include "mervandl/sink_buffer_allocation.h"
#include "mervandl/snap_sink_handle.h"
#include "ovkcore.h"

using namespace ovk::impl;
using ovk::c_interface::OVK_SNAPSINK;

namespace {

// Null means code 52 is already recorded under the caller's location, so callers return their
// failure value without setting another error.
FrameSnapSinkImpl* snap_sink_impl(const OVK_SINK* sink, const std::source_location& where)
{
    return checked_sink_impl<FrameSnapSinkImpl, OVK_SNAPSINK>(sink, "OVK_SINK_TYPE_SNAPSINK", where);
}

// The buffer counts are read only for strategy 1; any other value leaves the defaults of
// SnapBufferStrategy in place.
SnapBufferStrategy make_strategy(const OVK_SNAPSINK_CONFIG& cfg)
{
    SnapBufferStrategy strategy;
    if (cfg.strategy != 1)
        return strategy;
    strategy.alloc_on_connect = cfg.num_buffers_alloc_on_connect;
    strategy.allocation_threshold = cfg.num_buffers_allocation_threshold;
    // Zero stands for "not set" here and for the maximum below. Copying it would replace the
    // default with a real limit of zero.
    if (cfg.num_buffers_free_threshold != 0)
        strategy.free_threshold = cfg.num_buffers_free_threshold;
    if (cfg.num_buffers_max != 0)
        strategy.max = cfg.num_buffers_max;
    return strategy;
}

// Drops one reference per handle, then empties the list so that no handle can be released twice
// through it.
void release_handles(std::vector<OVK_IMAGE_BUFFER*>& handles)
{
    for (auto* handle : handles)
        ovk_imagebuffer_unref(handle);
    handles.clear();
}

} // namespace

namespace ovk::c_interface {

extern "C" {

OVK_API bool ovk_snapsink_create(OVK_SINK** ppSink, const OVK_SNAPSINK_CONFIG* config)
{
    OVK_CHECK_LIBRARY_INITIALIZED(false);
    OVK_CHECK_ARG_NOT_NULL(ppSink, false);
    // A null configuration behaves like a zeroed one: no allocator callbacks, no listed pixel
    // formats, and a strategy other than 1, so the threshold checks are skipped.
    const OVK_SNAPSINK_CONFIG cfg = config ? *config : OVK_SNAPSINK_CONFIG{};
    if (!check_sink_allocator(cfg.allocator))
        return false;
    if (cfg.strategy == 1) {
        // The comparison is strict: with an allocation threshold of 3, a free threshold of 5 is
        // refused and 6 is accepted. Zero skips the test because it means "not set".
        OVK_CHECK_ARG(cfg.num_buffers_free_threshold == 0 ||
                          cfg.num_buffers_allocation_threshold + 2 < cfg.num_buffers_free_threshold,
                      "If set, num_buffers_free_threshold must be greater than (num_buffers_allocation_threshold + 2)",
                      false);
        // Equality is allowed: 5 buffers on connect fit a maximum of 5, but not one of 4.
        OVK_CHECK_ARG(cfg.num_buffers_max == 0 || cfg.num_buffers_max >= cfg.num_buffers_alloc_on_connect,
                      "If set, num_buffers_max must not be less than num_buffers_alloc_on_connect", false);
    }
    try {
        auto allocator = make_sink_allocator(cfg.allocator);
        auto impl = std::make_shared<FrameSnapSinkImpl>(
            make_accepted_types(cfg.output_pixel_formats, cfg.output_pixel_formats_count), make_strategy(cfg),
            allocator);
        // A snap sink has no listener, so the allocator is the only holder that adopts a context
        // here.
        publish_sink<OVK_SNAPSINK>(ppSink, std::move(impl), allocator);
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
    clear_last_error();
    return true;
}

OVK_API bool ovk_snapsink_snap_single(const OVK_SINK* pSink, OVK_IMAGE_BUFFER** ppImageBuffer, int64_t timeout_ms)
{
    OVK_CHECK_ARG_NOT_NULL(pSink, false);
    OVK_CHECK_ARG_NOT_NULL(ppImageBuffer, false);
    auto* impl = snap_sink_impl(pSink, std::source_location::current());
    if (!impl)
        return false;
    try {
        // A single snap is a sequence of length one, run through the same call as
        // ovk_snapsink_snap_sequence.
        std::vector<OVK_IMAGE_BUFFER*> frames(1, nullptr);
        auto err = impl->snap_sequence(frames, timeout_ms);
        // Every error fails the call, including code 27, which the sequence function tolerates.
        // Whatever is in the list is released, since the caller gets no handle on failure.
        if (err.is_error() || frames.size() != 1) {
            release_handles(frames);
            return err.is_error() ? set_last_error_from(err) : set_last_error(2, "Snap count mismatch");
        }
        *ppImageBuffer = frames.front();
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
    clear_last_error();
    return true;
}

// Returns how many handles were delivered. A result between 0 and count is possible, so callers
// must look at the last error as well as the number.
OVK_API size_t ovk_snapsink_snap_sequence(const OVK_SINK* pSink, OVK_IMAGE_BUFFER** pImageBufferList, size_t count,
                                          int64_t timeout_ms)
{
    OVK_CHECK_ARG_NOT_NULL(pSink, 0);
    OVK_CHECK_ARG_NOT_NULL(pImageBufferList, 0);
    auto* impl = snap_sink_impl(pSink, std::source_location::current());
    if (!impl)
        return 0;
    OVK_CHECK_ARG(count != 0, "count == 0", 0);
    // More handles than a vector can hold is a count no call can be asked for.
    const auto too_large = [count, where = std::source_location::current()] {
        set_last_error(7, fmt::format("count == {} is larger than a snap request can hold", count), where);
        return size_t{0};
    };
    // Tested before the vector is built, because its constructor throws length_error for such a
    // count. The handler at the end gives the same report if that exception still occurs.
    if (count > std::vector<OVK_IMAGE_BUFFER*>().max_size())
        return too_large();
    try {
        std::vector<OVK_IMAGE_BUFFER*> frames(count, nullptr);
        auto err = impl->snap_sequence(frames, timeout_ms);
        // Code 27 does not discard the frames: those already in the list are handed over below,
        // together with the error. Any other error releases them all and returns 0.
        if (err.is_error() && err.code() != 27) {
            release_handles(frames);
            set_last_error_from(err);
            return 0;
        }
        // The list was created with count entries, but snap_sequence may resize it, so its size
        // now tells how many frames there are.
        const size_t n = frames.size();
        // Surplus handles would not fit the caller's array, so the whole set is released.
        if (n > count) {
            release_handles(frames);
            set_last_error(2, "Snap count mismatch");
            return 0;
        }
        // Every slot is written, so no stale pointer remains: for count 5 and three frames, slots
        // 0 to 2 get handles and slots 3 and 4 get null.
        for (size_t i = 0; i < count; ++i)
            pImageBufferList[i] = i < n ? frames[i] : nullptr;
        // Here err is either success or code 27, so a caller with a short sequence finds the
        // reason in the last error.
        set_last_error_from(err);
        return n;
    } catch (const std::bad_alloc&) {
        fail_out_of_memory();
        return 0;
    } catch (const std::length_error&) {
        return too_large();
    }
}

OVK_API bool ovk_snapsink_get_output_image_type(const OVK_SINK* pSink, OVK_IMAGE_TYPE* image_type)
{
    OVK_CHECK_ARG_NOT_NULL(pSink, false);
    OVK_CHECK_ARG_NOT_NULL(image_type, false);
    auto* impl = snap_sink_impl(pSink, std::source_location::current());
    // With a handle of the wrong type the helper is not called, so code 52 survives as the last
    // error.
    return impl && report_output_image_type(impl->output_image_type(), image_type);
}

} // extern "C"

} // namespace ovk::c_interface
