/*
 * Handles the parts of an image buffer's life where ownership changes: giving up the last lock,
 * replacing or copying chunk data, and recycling the memory of C handles. Readers see
 * chunk_records_, while chunk_copies_ owns the bytes that external records point to, so the two
 * are always changed together.
 */
#include "mervandl/image_buffer.h"

#include <cstring>

#include "mervandl/util/thread_block_cache.h"

namespace ovk::impl {

namespace {

size_t image_bytes(ptrdiff_t pitch, uint32_t height) noexcept
{
    // Bottom-up buffers have a negative pitch; the image still spans
    // |pitch| * height bytes.
    const size_t line = pitch < 0 ? static_cast<size_t>(-pitch) : static_cast<size_t>(pitch);
    return line * height;
}

} // namespace

void ImageBuffer::unlock()
{
    // fetch_sub returns the count before the decrement, so 1 means this call released the last
    // lock; from a count of 2 the first unlock returns here.
    if (lock_count_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Taken out before it runs: a later lock/unlock cycle runs only an action
    // installed anew.
    release_action_type action = std::move(release_action_);
    release_action_ = nullptr;
    if (action)
        action(*this);
}

void ImageBuffer::set_chunk_records(std::vector<ChunkDataInfo> records)
{
    chunk_copies_.clear();
    chunk_records_ = std::move(records);
}

void ImageBuffer::clear_chunk_data() noexcept
{
    chunk_records_.clear();
    chunk_copies_.clear();
}

void ImageBuffer::copy_chunk_data_from(const ImageBuffer& source)
{
    if (&source == this)
        return;

    // Both lists are built aside, so a failed allocation leaves the chunks this buffer already has
    // untouched.
    std::vector<ChunkDataInfo> records;
    std::vector<ChunkCopy> copies;

    const void* src_image = source.ptr();
    const size_t src_image_bytes = image_bytes(source.pitch(), source.image_type().height);
    for (const ChunkDataInfo& rec : source.chunk_data()) {
        if (rec.data == src_image) {
            // The length is recomputed for this buffer: with 480 lines, a source pitch of 640
            // gives 307200 bytes, while a pitch of 704 here gives 337920.
            if (rec.length == src_image_bytes)
                records.push_back({rec.chunk_id, ptr(), image_bytes(pitch(), image_type().height), false});
            continue;
        }
        ChunkCopy copy{rec.chunk_id, std::vector<std::byte>(rec.length)};
        if (rec.length != 0)
            std::memcpy(copy.bytes.data(), rec.data, rec.length);
        copies.push_back(std::move(copy));
    }
    for (const ChunkCopy& copy : copies)
        records.push_back({copy.chunk_id, copy.bytes.data(), copy.bytes.size(), true});

    // Vector moves keep the heap blocks, so the record pointers stay valid.
    chunk_copies_ = std::move(copies);
    chunk_records_ = std::move(records);
}

WrappedImageBuffer::WrappedImageBuffer(void* data, size_t size, const ovk::ImageType& type, ptrdiff_t pitch)
    : ImageBuffer("WrappedImageBuffer"), data_(data), size_(size), type_(type)
{
    pitch_ = pitch;
}

} // namespace ovk::impl

namespace ovk::c_interface {

namespace {

using HandleMemory = ovk::util::ThreadBlockCache<sizeof(OVK_IMAGE_BUFFER)>;

} // namespace

void* OVK_IMAGE_BUFFER::operator new(std::size_t size)
{
    // operator delete makes the same choice from the size, so a block returns to the allocator it
    // came from.
    return size == sizeof(OVK_IMAGE_BUFFER) ? HandleMemory::allocate() : ::operator new(size);
}

void OVK_IMAGE_BUFFER::operator delete(void* p, std::size_t size) noexcept
{
    if (size == sizeof(OVK_IMAGE_BUFFER))
        HandleMemory::release(p);
    else
        ::operator delete(p);
}

} // namespace ovk::c_interface
