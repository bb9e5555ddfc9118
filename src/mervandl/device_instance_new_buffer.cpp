// The per-image path: every buffer the producer fills arrives here on the
// NEW_BUFFER event thread, is annotated and handed to display, transform or
// sink, and finds its way back to the producer through its release action.
#include <fmt/format.h>

#include "mervandl/device_instance.h"
#include "mervandl/display_gentl_image_buffer.h"
#include "mervandl/logging.h"
#include "mervandl/sink_impl.h"
#include "mervandl/transform_image_source.h"
#include "plugin/ovk_display_handle.h"

namespace ovk::impl {

namespace {

// Bytes per line from the buffer information: x padding plus width times the
// pixel format's bits per pixel (bits 16 to 23 of a PFNC code), in 32-bit
// signed arithmetic. Without the padding the lines lie back to back; without
// width or format the result is 0.
ptrdiff_t pitch_from_info(const GenTL::Consumer::gentl_buffer& info)
{
    auto width = info.width();
    auto format = info.pixel_format();
    if (!width || !format)
        return 0;
    const auto bits_per_pixel = static_cast<int32_t>((*format >> 16) & 0xFF);
    const auto padding = static_cast<int32_t>(info.x_padding().value_or(0));
    return padding + static_cast<int32_t>(*width) * bits_per_pixel / 8;
}

} // namespace

void DeviceInstance::queue_back(const GenTL::Consumer::gentl_buffer& buffer, const char* message)
{
    if (GenTL::Error err = buffer.requeue(); err.failed()) {
        OVK_LOG_ERROR(fmt::runtime(message), GenTL::gentl_error_text(err));
        // Not queued, it would stay announced for ever: it leaves circulation.
        unref_buffer_userptr(buffer);
    }
}

void DeviceInstance::new_buffer_handler(const GenTL::S_EVENT_NEW_BUFFER& event)
{
    std::lock_guard stream_lock(stream_mutex_);
    GenTL::Consumer::gentl_buffer info(data_stream_.dll(), data_stream_.handle(), event.BufferHandle);
    info.fetch_common_values();

    auto new_data = info.new_data();
    if (!new_data) {
        OVK_LOG_WARN("Failed to query buffer has-new-data flag: {}", GenTL::gentl_error_text(new_data.error()));
        queue_back(info, "Failed to requeue erroneous buffer: {}");
        return;
    }
    if (!*new_data || flushing_) {
        unref_buffer_userptr(info);
        return;
    }

    auto size_filled = info.size_filled();
    if (!size_filled) {
        OVK_LOG_WARN("Failed to query buffer filled size: {}", GenTL::gentl_error_text(size_filled.error()));
        queue_back(info, "Failed to requeue erroneous buffer: {}");
        return;
    }
    auto size = info.size();
    if (!size) {
        OVK_LOG_WARN("Failed to query buffer size: {}", GenTL::gentl_error_text(size.error()));
        queue_back(info, "Failed to requeue erroneous buffer: {}");
        return;
    }
    if (*size_filled < *size) {
        OVK_LOG_ERROR("Incomplete frame: Expected {} bytes, got {}", *size, *size_filled);
        queue_back(info, "Failed to requeue incomplete buffer: {}");
        return;
    }

    // A buffer we cannot attribute goes back to the producer all the same, so
    // the stream never runs out of buffers.
    auto user = info.user_ptr();
    if (!user) {
        OVK_LOG_ERROR("Failed to retrieve buffer user_pointer: {}", GenTL::gentl_error_text(user.error()));
        queue_back(info, "Failed to requeue erroneous buffer: {}");
        return;
    }
    if (!*user) {
        OVK_LOG_ERROR("Buffer user_pointer is null");
        queue_back(info, "Failed to requeue erroneous buffer: {}");
        return;
    }

    const ptrdiff_t pitch = pitch_from_info(info);
    auto buffer = refcounted_ptr<ImageBuffer>::share(static_cast<ImageBuffer*>(*user));
    auto* device_buffer = dynamic_cast<GenTLImageBuffer*>(buffer.get());
    if (device_buffer) {
        device_buffer->set_buffer_info(info);
        device_buffer->set_announced(true);
        if (auto chunks = query_chunk_data_info(info))
            device_buffer->set_chunk_data(*chunks);
    }
    buffer->set_pitch(pitch != 0 ? pitch : static_cast<ptrdiff_t>(image_type_stride(buffer->image_type())));

    if (auto* wrapper = dynamic_cast<DisplayGenTLImageBuffer*>(device_buffer)) {
        // From here on the display's own buffer travels; the wrapper goes.
        refcounted_ptr<ImageBuffer> display_buffer = wrapper->display_buffer();
        display_buffer->copy_metadata_from(*wrapper);
        display_buffer->set_pitch(buffer->pitch());
        void* revoked_user = nullptr;
        if (GenTL::Error err = info.revoke(revoked_user); err.failed())
            OVK_LOG_ERROR("Failed to revoke display buffer: {}", GenTL::gentl_error_text(err));
        wrapper->set_announced(false);
        display_buffer->set_release_action(
            [gate = release_gate_](ImageBuffer& b) { reannounce_display_buffer_on_release(*gate, b); });
        buffer.reset();
        device_buffer = nullptr;
        wrapper->drop_userptr_ref();
        buffer = std::move(display_buffer);
    } else if (device_buffer && device_buffer->return_gate()) {
        // Device buffers carry their gate: no closure to allocate per frame.
        buffer->set_release_action(+[](ImageBuffer& b) {
            requeue_buffer_on_release(*static_cast<GenTLImageBuffer&>(b).return_gate(), b);
        });
    } else {
        buffer->set_release_action([gate = release_gate_](ImageBuffer& b) { requeue_buffer_on_release(*gate, b); });
    }

    std::lock_guard dispatch_lock(dispatch_mutex_);
    ovk::display::IDisplay* display = display_ ? display_->display.get() : nullptr;
    if (sink_ || transform_) {
        buffer->exchange_lock_count(display ? 2 : 1);
        if (display)
            (void)display->display_buffer(buffer);
        deliver_to_sink_path(buffer);
    } else if (display) {
        buffer->exchange_lock_count(1);
        (void)display->display_buffer(buffer);
    } else if (device_buffer) {
        buffer->set_release_action({});
        if (device_buffer->stream_generation() == stream_generation_.load(std::memory_order_acquire)) {
            // Nobody takes frames yet (the sink is published after acquisition starts).
            queue_back(info, "Failed to requeue unused buffer: {}");
        } else {
            // A late frame of a stream that has been stopped since: the stop
            // has unpublished its receivers and must not find it queued again.
            unref_buffer_userptr(info);
        }
    }
}

void DeviceInstance::deliver_to_sink_path(const refcounted_ptr<ImageBuffer>& buffer)
{
    if (transform_)
        transform_->push_input_buffer(buffer);
    else if (sink_)
        sink_->push_buffer(buffer);
    else
        buffer->unlock();
}

result<std::vector<BufferChunkInfo>> DeviceInstance::query_chunk_data_info(const GenTL::Consumer::gentl_buffer& buffer)
{
    auto contains = buffer.contains_chunkdata();
    if (!contains)
        return unexpected(make_error_from_gentl(contains.error(), "Failed to check buffer for chunk data"));
    if (!*contains)
        return std::vector<BufferChunkInfo>{};
    auto layout_id = buffer.chunk_layout_id();
    if (layout_id && chunk_layout_valid_ && chunk_layout_id_ == *layout_id)
        return chunk_layout_;
    auto records = buffer.chunk_data_info();
    if (!records)
        return unexpected(make_error_from_gentl(records.error(), "Failed to query buffer chunk data info"));
    std::vector<BufferChunkInfo> chunks;
    chunks.reserve(records->size());
    for (const GenTL::S_SINGLE_CHUNK_DATA& r : *records)
        chunks.push_back(BufferChunkInfo{r.ChunkID, r.ChunkOffset, r.ChunkLength});
    if (layout_id && *layout_id != 0) {
        chunk_layout_ = chunks;
        chunk_layout_id_ = *layout_id;
        chunk_layout_valid_ = true;
    }
    return chunks;
}

void DeviceInstance::requeue_buffer_on_release(BufferReturnGate& gate, ImageBuffer& buffer)
{
    std::shared_lock lock(gate.mutex);
    if (!gate.device)
        return;
    auto ref = refcounted_ptr<ImageBuffer>::share(&buffer);
    if (InternalError err = gate.device->requeue_buffer(ref); err.is_error())
        OVK_LOG_ERROR("Failed to requeue buffer: {}", err.message());
}

void DeviceInstance::reannounce_display_buffer_on_release(BufferReturnGate& gate, ImageBuffer& buffer)
{
    std::shared_lock lock(gate.mutex);
    if (gate.device)
        gate.device->announce_and_queue_display_buffer(refcounted_ptr<ImageBuffer>::share(&buffer));
}

} // namespace ovk::impl
