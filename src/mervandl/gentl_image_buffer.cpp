/*
 * Answers an image buffer's questions by asking the GenTL buffer information stored in it. Memory
 * address, size and frame metadata are queried anew on each call, so they follow the latest stored
 * information, while the image type is fixed at its first request. Failed queries become null or
 * zero instead of errors. Destruction hands an announced buffer back to the stream.
 */
#include "mervandl/gentl_image_buffer.h"

#include <fmt/format.h>

#include "gentl_consumer/gentl_error.h"
#include "mervandl/logging.h"

namespace ovk::impl {

GenTLImageBuffer::GenTLImageBuffer(const GenTL::Consumer::gentl_buffer& buffer_info)
    : ImageBuffer("GenTLImageBuffer"), buffer_info_(buffer_info)
{
}

GenTLImageBuffer::~GenTLImageBuffer()
{
    revoke_if_announced();
}

void GenTLImageBuffer::revoke_if_announced() noexcept
{
    if (!announced_)
        return;
    // Cleared before the revoke, so a failed revoke is logged but not tried again.
    announced_ = false;
    void* user = nullptr;
    GenTL::Error err = buffer_info_.revoke(user);
    // The announced value was an ImageBuffer pointer, so the comparison needs the same base-class
    // cast.
    if (err.failed())
        OVK_LOG_ERROR("Failed to revoke GenTLImageBuffer: {}", GenTL::gentl_error_text(err));
    else if (user != static_cast<ImageBuffer*>(this))
        OVK_LOG_WARN("Revoked GenTLImageBuffer with unexpected user_ptr {} (this = {})", user,
                     static_cast<const void*>(static_cast<ImageBuffer*>(this)));
}

const ovk::ImageType& GenTLImageBuffer::image_type() const
{
    // Concurrent first callers wait for one query. A width that cannot be read is stored as 0 and
    // stays 0, even after set_buffer_info.
    std::call_once(type_once_, [this] {
        auto format = buffer_info_.pixel_format();
        auto width = buffer_info_.width();
        auto height = buffer_info_.height();
        type_.pixel_format = format ? static_cast<uint32_t>(*format) : 0;
        type_.width = width ? static_cast<uint32_t>(*width) : 0;
        type_.height = height ? static_cast<uint32_t>(*height) : 0;
    });
    return type_;
}

void* GenTLImageBuffer::ptr() const
{
    auto base = buffer_info_.base();
    if (!base) {
        OVK_LOG_ERROR("Failed to get buffer ptr: {}", GenTL::gentl_error_text(base.error()));
        return nullptr;
    }
    return *base;
}

size_t GenTLImageBuffer::buffer_size() const
{
    auto size = buffer_info_.size();
    if (!size) {
        OVK_LOG_ERROR("Failed to get buffer size: {}", GenTL::gentl_error_text(size.error()));
        return 0;
    }
    return *size;
}

OVK_FRAME_METADATA GenTLImageBuffer::metadata() const
{
    OVK_FRAME_METADATA md{};
    md.device_frame_number = buffer_info_.frame_id().value_or(0);
    md.device_timestamp_ns = buffer_info_.timestamp_ns().value_or(0);
    return md;
}

void GenTLImageBuffer::set_chunk_data(std::span<const BufferChunkInfo> chunks)
{
    std::vector<ChunkDataInfo> records;
    records.reserve(chunks.size());
    auto* base = static_cast<const std::byte*>(ptr());
    // Offsets count from the buffer's base: offset 4096 with length 32 describes bytes 4096 to
    // 4127, without copying them.
    for (const BufferChunkInfo& c : chunks)
        records.push_back(ChunkDataInfo{c.chunk_id, base + c.offset, c.length, false});
    set_chunk_records(std::move(records));
}

} // namespace ovk::impl
