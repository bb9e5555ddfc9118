#pragma once
// An image buffer over a GenTL buffer of the camera's data stream.
//
// Every announced buffer carries itself as the GenTL user pointer, and that
// user pointer owns one reference: the producer may use the memory for as long
// as it does. Dropping that reference takes the buffer out of circulation; the
// buffer is revoked when its last reference goes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <gentl/gentl_api.h>

#include "gentl_consumer/gentl_buffer.h"
#include "mervandl/image_buffer.h"
#include "mervandl/image_type.h"

namespace ovk::impl {

// Defined by the device instance: how a released buffer finds its way back.
struct BufferReturnGate;

// Where a chunk lies in a filled GenTL buffer, as the producer reports it.
struct BufferChunkInfo {
    uint64_t chunk_id = 0;
    ptrdiff_t offset = 0;
    size_t length = 0;
};

class GenTLImageBuffer : public ImageBuffer {
public:
    // Not announced: buffer_info only names the stream until an announcement
    // or a delivery stores the buffer's own information.
    explicit GenTLImageBuffer(const GenTL::Consumer::gentl_buffer& buffer_info);
    ~GenTLImageBuffer() override;

    // From the buffer information, on first request; kept for the object's life.
    const ovk::ImageType& image_type() const override;
    void* ptr() const override;
    size_t buffer_size() const override;
    // Frame id and device timestamp of the latest fill (0 when not reported).
    OVK_FRAME_METADATA metadata() const override;
    void copy_metadata_from(const ImageBuffer& /*source*/) override {}
    void copy_chunk_data_from(const ImageBuffer& /*source*/) override {}

    // Records point into this buffer's own memory.
    void set_chunk_data(std::span<const BufferChunkInfo> chunks);

    // Written by the device on announcement and on every delivery, before the
    // buffer is handed on.
    void set_buffer_info(const GenTL::Consumer::gentl_buffer& info) { buffer_info_ = info; }
    const GenTL::Consumer::gentl_buffer& buffer_info() const noexcept { return buffer_info_; }
    void set_announced(bool announced) noexcept { announced_ = announced; }
    bool announced() const noexcept { return announced_; }

    // The reference the GenTL user pointer owns while the producer may use
    // the buffer. Dropping it twice is harmless: only the first drop counts.
    void hold_userptr_ref() noexcept
    {
        ref();
        userptr_ref_.store(true, std::memory_order_release);
    }
    void drop_userptr_ref() noexcept
    {
        if (userptr_ref_.exchange(false, std::memory_order_acq_rel))
            unref();
    }
    // Set once at announcement; lets the per-frame release action be a plain
    // function instead of a closure.
    void set_return_gate(std::shared_ptr<BufferReturnGate> gate) noexcept { return_gate_ = std::move(gate); }
    BufferReturnGate* return_gate() const noexcept { return return_gate_.get(); }

    // The value announced as the GenTL user pointer, and its way back.
    void* as_user_pointer() noexcept { return static_cast<ImageBuffer*>(this); }
    static GenTLImageBuffer* from_user_pointer(void* user) noexcept
    {
        return dynamic_cast<GenTLImageBuffer*>(static_cast<ImageBuffer*>(user));
    }

protected:
    // DSRevokeBuffer when announced; called once by the destructors.
    void revoke_if_announced() noexcept;

private:
    GenTL::Consumer::gentl_buffer buffer_info_;
    bool announced_ = false;
    std::atomic<bool> userptr_ref_{false};
    std::shared_ptr<BufferReturnGate> return_gate_;

    mutable std::once_flag type_once_;
    mutable ovk::ImageType type_;
};

} // namespace ovk::impl
