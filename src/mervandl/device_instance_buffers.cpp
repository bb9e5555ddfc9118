// The device as image source: announcing, queueing, requeueing and revoking
// the GenTL buffers of its data stream, and draining the producer's queues.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "mervandl/device_instance.h"
#include "mervandl/display_gentl_image_buffer.h"
#include "mervandl/external_gentl_image_buffer.h"
#include "mervandl/logging.h"

namespace ovk::impl {

namespace {

// The default argument is evaluated at the call, so the logged position is that of the method that
// rejected the buffer, not of this helper. The error carries code 2.
InternalError not_a_device_buffer(const ImageBuffer* buffer,
                                  const std::source_location& where = std::source_location::current())
{
    return make_error(2,
                      fmt::format("The passed buffer ({}) was not of type GenTLImageBuffer",
                                  static_cast<const void*>(buffer)),
                      log_level_error, where);
}

// Tests the whole list before a caller touches any buffer, so a mixed list is rejected with
// nothing queued or revoked. foreign is written only when the result is false. An empty entry
// fails the cast as well and is then reported as a null pointer.
bool all_device_buffers(std::span<const refcounted_ptr<ImageBuffer>> buffers, const ImageBuffer*& foreign)
{
    for (const auto& b : buffers) {
        if (!dynamic_cast<GenTLImageBuffer*>(b.get())) {
            foreign = b.get();
            return false;
        }
    }
    return true;
}

} // namespace

result<size_t> DeviceInstance::buf_announce_min() const
{
    auto n = data_stream_.buf_announce_min();
    if (!n)
        return unexpected(
            make_error_from_gentl(n.error(), "Failed to query minimum number of buffers from data stream"));
    return *n;
}

// A buffer that cannot be announced is logged and skipped, so the result can be shorter than
// count, or empty, without being an error. With count 5 and a failure at index 2, the list holds
// the buffers of rounds 0, 1, 3 and 4. Callers have to look at the size they got.
result<std::vector<refcounted_ptr<ImageBuffer>>> DeviceInstance::alloc_and_announce_buffers(size_t count, size_t size)
{
    std::vector<refcounted_ptr<ImageBuffer>> announced;
    announced.reserve(count);
    // The object has to exist before the announcement, because its address is the user pointer
    // passed along. Its producer handle is known only afterwards, so it starts with a null one.
    const GenTL::Consumer::gentl_buffer unannounced(data_stream_.dll(), data_stream_.handle(), nullptr);
    for (size_t i = 0; i < count; ++i) {
        auto buffer = make_refcounted<GenTLImageBuffer>(unannounced);
        buffer->set_return_gate(release_gate_);
        // This reference stands for the raw pointer the producer keeps. It is taken before the
        // call and dropped again if the producer refuses the buffer.
        buffer->hold_userptr_ref();
        auto info = data_stream_.alloc_and_announce(size, buffer->as_user_pointer());
        if (!info) {
            OVK_LOG_ERROR("Failed to alloc and announce buffer {}: {}", i, GenTL::gentl_error_text(info.error()));
            buffer->drop_userptr_ref();
            continue;
        }
        // requeue_buffer compares this stamp with the current generation and revokes the buffer
        // instead of queueing it once the two differ.
        buffer->set_stream_generation(stream_generation_.load(std::memory_order_acquire));
        buffer->set_buffer_info(*info);
        buffer->set_announced(true);
        announced.push_back(std::move(buffer));
    }
    return announced;
}

result<refcounted_ptr<ImageBuffer>> DeviceInstance::announce_buffer(void* ptr, size_t size, void* user,
                                                                    release_buffer_fn release)
{
    const GenTL::Consumer::gentl_buffer unannounced(data_stream_.dll(), data_stream_.handle(), nullptr);
    auto buffer = make_refcounted<ExternalGenTLImageBuffer>(unannounced, size, ptr, user, std::move(release));
    buffer->set_return_gate(release_gate_);
    buffer->hold_userptr_ref();
    auto info = data_stream_.announce_buffer(ptr, size, buffer->as_user_pointer());
    if (!info) {
        // The destructor gives the memory back.
        buffer->drop_userptr_ref();
        // Done before the error is built, so the memory has been given back by the time the caller
        // sees the failure.
        buffer.reset();
        return unexpected(
            make_error(6, fmt::format("Failed to announce external buffer: {}", GenTL::gentl_error_text(info.error()))));
    }
    buffer->set_buffer_info(*info);
    buffer->set_announced(true);
    buffer->set_stream_generation(stream_generation_.load(std::memory_order_acquire));
    return refcounted_ptr<ImageBuffer>(std::move(buffer));
}

InternalError DeviceInstance::queue_buffers(const std::vector<refcounted_ptr<ImageBuffer>>& buffers)
{
    if (buffers.empty())
        return make_success();
    const ImageBuffer* foreign = nullptr;
    if (!all_device_buffers(buffers, foreign))
        return not_a_device_buffer(foreign);
    // Buffers queued before a failure stay queued. With four buffers and a failure at index 2, 0
    // and 1 remain with the producer, 2 and 3 are revoked, and the caller gets the queue error.
    // The type check above is what makes the static_cast valid.
    for (size_t i = 0; i < buffers.size(); ++i) {
        GenTL::Error err = static_cast<GenTLImageBuffer*>(buffers[i].get())->buffer_info().requeue();
        if (err.failed()) {
            // The buffers left unqueued would stay announced for ever.
            (void)revoke_buffer_list(std::span(buffers).subspan(i));
            return make_error_from_gentl(err, "Failed to queue buffer");
        }
    }
    return make_success();
}

InternalError DeviceInstance::revoke_buffers(const std::vector<refcounted_ptr<ImageBuffer>>& buffers)
{
    return revoke_buffer_list(buffers);
}

// Contains no revoke call of its own: it gives up the user-pointer reference each announcement
// holds. A buffer whose user pointer cannot be read is only logged, so success does not prove that
// every reference was dropped.
InternalError DeviceInstance::revoke_buffer_list(std::span<const refcounted_ptr<ImageBuffer>> buffers)
{
    if (buffers.empty())
        return make_success();
    const ImageBuffer* foreign = nullptr;
    if (!all_device_buffers(buffers, foreign))
        return not_a_device_buffer(foreign);
    for (const auto& b : buffers)
        unref_buffer_userptr(static_cast<GenTLImageBuffer*>(b.get())->buffer_info());
    return make_success();
}

// Finds the owner through the producer's user pointer, because the new-buffer path has only the
// GenTL handle at hand. The drop may end the owner, so it is not touched afterwards.
void DeviceInstance::unref_buffer_userptr(const GenTL::Consumer::gentl_buffer& buffer)
{
    auto user = buffer.user_ptr();
    if (!user) {
        OVK_LOG_WARN("Failed to query buffer user_pointer, will leak: {}", GenTL::gentl_error_text(user.error()));
        return;
    }
    if (GenTLImageBuffer* owner = GenTLImageBuffer::from_user_pointer(*user))
        owner->drop_userptr_ref();
}

// The buffer must not be empty. Success means either queued or taken out of circulation on
// purpose, and the caller cannot tell which. requeue_mutex_ is not recursive, so each path that
// revokes unlocks it first and drops the reference outside it.
InternalError DeviceInstance::requeue_buffer(const refcounted_ptr<ImageBuffer>& buffer)
{
    const std::span<const refcounted_ptr<ImageBuffer>> one(&buffer, 1);
    // The generation is compared under the lock the stop bumps it with, so a
    // buffer is either queued before the stop (and flushed out by it) or
    // revoked after it; none is queued into a stream that has ended.
    std::unique_lock lock(requeue_mutex_);
    if (buffer->stream_generation() != stream_generation_.load(std::memory_order_acquire)) {
        lock.unlock();
        return revoke_buffer_list(one);
    }
    if (!should_requeue()) {
        lock.unlock();
        return revoke_buffer_list(one);
    }
    auto* device_buffer = dynamic_cast<GenTLImageBuffer*>(buffer.get());
    if (!device_buffer)
        return not_a_device_buffer(buffer.get());
    GenTL::Error err = device_buffer->buffer_info().requeue();
    if (err.failed()) {
        // A buffer the producer refused to queue is never filled and never
        // comes back: it leaves circulation now instead of staying announced.
        lock.unlock();
        (void)revoke_buffer_list(one);
        return make_error_from_gentl(err, "Failed to queue buffer");
    }
    return make_success();
}

// The caller holds requeue_mutex_, which guards the predicate. Without a predicate each buffer is
// requeued. If either count cannot be read the answer is no, and requeue_buffer then revokes the
// buffer.
bool DeviceInstance::should_requeue()
{
    if (!requeue_predicate_)
        return true;
    auto queued = data_stream_.num_queued();
    if (!queued) {
        OVK_LOG_CORE(log_level_error, "Failed to query num_queued from data stream: {}",
                     GenTL::gentl_error_text(queued.error()));
        return false;
    }
    auto awaiting = data_stream_.num_await_delivery();
    if (!awaiting) {
        OVK_LOG_CORE(log_level_error, "Failed to query num_await_delivery from data stream: {}",
                     GenTL::gentl_error_text(awaiting.error()));
        return false;
    }
    // The buffer being returned is in neither count. With 3 queued and 1 awaiting delivery the
    // predicate gets 4 and decides whether a fifth may join. It runs under requeue_mutex_, so it
    // must not requeue a buffer or set a predicate itself.
    return requeue_predicate_(*queued + *awaiting);
}

// An empty function restores unconditional requeueing. Because of the lock, the old predicate is
// no longer running once this returns.
void DeviceInstance::set_requeue_predicate(const std::function<bool(size_t)>& predicate)
{
    std::lock_guard lock(requeue_mutex_);
    requeue_predicate_ = predicate;
}

// Puts the display's memory back into circulation after the display let it go. The new-buffer path
// revoked the previous announcement, so each round needs a new wrapper. A buffer of an earlier
// generation is simply left alone, as it is not announced at this point.
void DeviceInstance::announce_and_queue_display_buffer(const refcounted_ptr<ImageBuffer>& buffer)
{
    std::lock_guard lock(requeue_mutex_);
    if (buffer->stream_generation() != stream_generation_.load(std::memory_order_acquire))
        return;
    const GenTL::Consumer::gentl_buffer unannounced(data_stream_.dll(), data_stream_.handle(), nullptr);
    auto wrapper = make_refcounted<DisplayGenTLImageBuffer>(unannounced, buffer);
    // The local pointer ends with this function, so this reference is what keeps the wrapper alive
    // until the new-buffer thread gets the buffer.
    wrapper->hold_userptr_ref();
    auto info = data_stream_.announce_buffer(buffer->ptr(), buffer->buffer_size(), wrapper->as_user_pointer());
    if (!info) {
        OVK_LOG_ERROR("Failed to announce display buffer: {}", GenTL::gentl_error_text(info.error()));
        wrapper->drop_userptr_ref();
        return;
    }
    wrapper->set_buffer_info(*info);
    wrapper->set_announced(true);
    if (GenTL::Error err = info->requeue(); err.failed())
        OVK_LOG_ERROR("Failed to queue display buffer: {}", GenTL::gentl_error_text(err));
}

// Empties the input and output queues without delivery. The buffers stay announced and still have
// to be revoked or queued again.
InternalError DeviceInstance::discard_all_buffers()
{
    if (GenTL::Error err = data_stream_.flush(GenTL::ACQ_QUEUE_ALL_DISCARD); err.failed())
        return make_error_from_gentl(err, "Failed to discard all buffers");
    return make_success();
}

// Depends on the NEW_BUFFER thread still running, since that thread drops the user-pointer
// references. It must not be called on that thread or with stream_mutex_ held.
void DeviceInstance::flush_buffers()
{
    {
        // The flush and the flag share one lock with new_buffer_handler, so no buffer moved by the
        // flush can be handled before flushing_ is set and be delivered as an image.
        std::lock_guard lock(stream_mutex_);
        if (GenTL::Error err = data_stream_.flush(GenTL::ACQ_QUEUE_INPUT_TO_OUTPUT); err.failed()) {
            OVK_LOG_ERROR("Failed to move input buffers to output: {}", GenTL::gentl_error_text(err));
            return;
        }
        flushing_ = true;
    }
    // The new-buffer thread now drops every buffer it is handed, which empties
    // the output queue.
    const auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(1);
    // Polls without stream_mutex_, which the handler needs to make progress. The wait ends on an
    // empty output queue, on a failed query or after about one second.
    for (;;) {
        auto awaiting = data_stream_.num_await_delivery();
        if (!awaiting || *awaiting == 0)
            break;
        if (std::chrono::system_clock::now() > deadline) {
            OVK_LOG_ERROR("Timeout waiting for queue to clear, will leak buffers");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (auto queued = data_stream_.num_queued(); queued && *queued != 0)
        OVK_LOG_ERROR("Failed to wait for all buffers");
    // Waits for a handler call that already has the lock, so that call still sees the flag set.
    std::lock_guard lock(stream_mutex_);
    flushing_ = false;
}

void DeviceInstance::release_remaining_buffers()
{
    auto count = data_stream_.num_announced();
    if (!count || *count == 0)
        return;
    // Collect first: each drop may revoke and so renumber the rest.
    std::vector<GenTLImageBuffer*> owners;
    // With A, B and C announced, dropping A at index 0 could move B to index 0. The next round
    // would read index 1, find C and miss B.
    for (uint32_t i = 0; i < *count; ++i) {
        auto buffer = data_stream_.get_buffer(i);
        if (!buffer)
            continue;
        if (auto user = buffer->user_ptr(); user && *user)
            if (GenTLImageBuffer* owner = GenTLImageBuffer::from_user_pointer(*user))
                owners.push_back(owner);
    }
    // The raw pointers are still valid here because each owner is held by the very reference
    // dropped now.
    for (GenTLImageBuffer* owner : owners)
        owner->drop_userptr_ref();
}

} // namespace ovk::impl
