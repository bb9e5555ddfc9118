// C API of queue sinks.
#include <new>

#include "common/callback_scope.h"
#include "mervandl/frame_queue_sink_impl.h"
#include "mervandl/impl_c/imagebuffer_errors.h"
#include "mervandl/impl_c/sink_family.h"
#include "mervandl/last_error.h"
#include "mervandl/queue_sink_handle.h"
#include "mervandl/sink_buffer_allocation.h"
#include "ovkcore.h"

using namespace ovk::impl;
using ovk::c_interface::OVK_FRAME_QUEUE_SINK;

namespace {

// The program's callbacks behind the listener interface, each run marked as one.
class CallbackAdapter final : public QueueSinkListener {
public:
    // The callback table is copied by value, so the configuration may go away after create.
    // Ownership of the context starts out false: an adapter destroyed before adopt_context leaves
    // the context with the program.
    CallbackAdapter(const OVK_QUEUESINK_CALLBACKS& callbacks, void* context) noexcept
        : callbacks_(callbacks), context_(context)
    {
    }
    // Runs when the last shared_ptr to the adapter goes. The context is released only if it was
    // adopted and the program supplied a release callback.
    ~CallbackAdapter() override
    {
        if (owns_context_ && callbacks_.release) {
            const CallbackScope in_callback;
            callbacks_.release(context_);
        }
    }

    // As for the allocator: the context passes to the adapter only once the
    // sink exists, so a create that fails never calls release.
    void adopt_context() noexcept { owns_context_ = true; }

    // A program without this callback accepts the connection; otherwise its own answer is passed
    // back to the sink unchanged.
    bool sink_connected(OVK_SINK* sink, const ovk::ImageType& type, size_t min_buffers_required) override
    {
        if (!callbacks_.sink_connected)
            return true;
        // This lives on the stack, so the pointer given to the program is valid only until the
        // callback returns.
        const OVK_IMAGE_TYPE frame_type{type.pixel_format, type.width, type.height};
        const CallbackScope in_callback;
        return callbacks_.sink_connected(sink, context_, &frame_type, min_buffers_required);
    }
    void sink_disconnected(OVK_SINK* sink) override
    {
        if (callbacks_.sink_disconnected) {
            const CallbackScope in_callback;
            callbacks_.sink_disconnected(sink, context_);
        }
    }
    void frames_queued(OVK_SINK* sink) override
    {
        if (callbacks_.frames_queued) {
            const CallbackScope in_callback;
            callbacks_.frames_queued(sink, context_);
        }
    }

private:
    OVK_QUEUESINK_CALLBACKS callbacks_;
    // Handed back to the program as it came; nothing here looks inside it.
    void* context_;
    bool owns_context_ = false;
};

// Needs a non-null sink, because the mismatch message asks the sink for its type. Null means that
// code 52 is already recorded, so callers just return false. The location is passed in so that the
// error names the API function and not this helper.
FrameQueueSinkImpl* queue_sink_impl(const OVK_SINK* sink, const std::source_location& where)
{
    return checked_sink_impl<FrameQueueSinkImpl, OVK_FRAME_QUEUE_SINK>(sink, "OVK_SINK_TYPE_QUEUESINK", where);
}

} // namespace

namespace ovk::c_interface {

extern "C" {

// Arguments and allocator callbacks are checked before anything is built, so a refused call
// creates no objects and leaves *ppSink untouched.
OVK_API bool ovk_queuesink_create(OVK_SINK** ppSink, const OVK_QUEUESINK_CONFIG* config)
{
    OVK_CHECK_LIBRARY_INITIALIZED(false);
    OVK_CHECK_ARG_NOT_NULL(ppSink, false);
    OVK_CHECK_ARG_NOT_NULL(config, false);
    if (!check_sink_allocator(config->allocator))
        return false;
    try {
        // Listener and allocator stay in local pointers as well, because publish_sink needs both
        // after the implementation has taken its own references.
        auto listener = std::make_shared<CallbackAdapter>(config->callbacks, config->callback_context);
        auto allocator = make_sink_allocator(config->allocator);
        auto impl = std::make_shared<FrameQueueSinkImpl>(
            listener, make_accepted_types(config->output_pixel_formats, config->output_pixel_formats_count),
            allocator, config->max_output_buffers);
        // Must stay the last step that can fail. If creating the handle runs out of memory,
        // neither holder has adopted its context, and the program still owns both after the false
        // return.
        publish_sink<OVK_FRAME_QUEUE_SINK>(ppSink, std::move(impl), listener, allocator);
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
    clear_last_error();
    return true;
}

OVK_API bool ovk_queuesink_get_queue_sizes(const OVK_SINK* pSink, OVK_QUEUESINK_QUEUE_SIZES* sizes)
{
    OVK_CHECK_ARG_NOT_NULL(pSink, false);
    OVK_CHECK_ARG_NOT_NULL(sizes, false);
    auto* impl = queue_sink_impl(pSink, std::source_location::current());
    if (!impl)
        return false;
    try {
        // The sizes arrive in a result object, so *sizes is written only on success and keeps its
        // old content on an error.
        auto result = impl->queue_sizes();
        if (!result)
            return set_last_error_from(result.error());
        *sizes = *result;
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
    clear_last_error();
    return true;
}

OVK_API bool ovk_queuesink_pop_output_buffer(OVK_SINK* pSink, OVK_IMAGE_BUFFER** ppImageBuffer)
{
    OVK_CHECK_ARG_NOT_NULL(pSink, false);
    OVK_CHECK_ARG_NOT_NULL(ppImageBuffer, false);
    auto* impl = queue_sink_impl(pSink, std::source_location::current());
    if (!impl)
        return false;
    try {
        // The sink fills a local pointer first; the caller's variable changes only once the pop
        // has succeeded.
        OVK_IMAGE_BUFFER* buffer = nullptr;
        if (auto err = impl->pop_output_buffer(buffer); err.is_error())
            return set_last_error_from(err);
        *ppImageBuffer = buffer;
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
    clear_last_error();
    return true;
}

OVK_API bool ovk_queuesink_alloc_and_queue_buffers(OVK_SINK* pSink, size_t count)
{
    OVK_CHECK_ARG_NOT_NULL(pSink, false);
    auto* impl = queue_sink_impl(pSink, std::source_location::current());
    if (!impl)
        return false;
    try {
        // Success and failure both go through set_last_error_from, which is why no separate clear
        // follows.
        return set_last_error_from(impl->alloc_and_queue_buffers(count));
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
}

OVK_API bool ovk_queuesink_get_output_image_type(const OVK_SINK* pSink, OVK_IMAGE_TYPE* image_type)
{
    OVK_CHECK_ARG_NOT_NULL(pSink, false);
    OVK_CHECK_ARG_NOT_NULL(image_type, false);
    auto* impl = queue_sink_impl(pSink, std::source_location::current());
    // A handle of the wrong type stops at the && and keeps code 52; otherwise the helper writes
    // the type or records code 38.
    return impl && report_output_image_type(impl->output_image_type(), image_type);
}

// The return value only says whether the question could be answered; the answer itself is in
// *cancel_requested.
OVK_API bool ovk_queuesink_is_cancel_requested(const OVK_SINK* pSink, bool* cancel_requested)
{
    OVK_CHECK_ARG_NOT_NULL(pSink, false);
    OVK_CHECK_ARG_NOT_NULL(cancel_requested, false);
    auto* impl = queue_sink_impl(pSink, std::source_location::current());
    if (!impl)
        return false;
    // An empty optional is different from one holding false: it becomes code 38 and leaves the
    // output untouched.
    const auto requested = impl->cancel_requested();
    if (!requested)
        return set_last_error_default(38);
    *cancel_requested = *requested;
    clear_last_error();
    return true;
}

} // extern "C"

} // namespace ovk::c_interface
