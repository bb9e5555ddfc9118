// Image buffers: the memory every frame travels in.
//
// A buffer has two counts. The reference count (RefCounted) keeps the object
// alive; the lock count tracks who uses its memory (C handles, hand-overs to a
// sink or a display). When the last lock goes, the release action runs once on
// that thread: back to the producer, to a transform source, to a pool, or the
// program's callback for wrapped memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "mervandl/image_type.h"
#include "mervandl/refcounted.h"
#include "ovkcore.h"

namespace ovk::impl {

// One chunk of GenICam chunk data attached to a frame.
struct ChunkDataInfo {
    uint64_t chunk_id = 0;
    const void* data = nullptr;
    size_t length = 0;
    // True when data lies outside the image memory (a copy the buffer owns);
    // only non-external records may be checked against the buffer's bounds.
    bool external = false;
};

class ImageBuffer : public RefCounted {
public:
    using release_action_type = std::function<void(ImageBuffer&)>;

    explicit ImageBuffer(const char* debug_name) noexcept : RefCounted(debug_name) {}
    ~ImageBuffer() override = default;

    virtual const ovk::ImageType& image_type() const = 0;
    virtual void* ptr() const = 0;
    virtual size_t buffer_size() const = 0;
    virtual std::span<const ChunkDataInfo> chunk_data() const { return chunk_records_; }
    virtual OVK_FRAME_METADATA metadata() const { return metadata_; }
    virtual void copy_metadata_from(const ImageBuffer& source) { metadata_ = source.metadata(); }
    // Image-covering chunks then point into this buffer's image; every other
    // chunk is copied into memory this buffer owns.
    virtual void copy_chunk_data_from(const ImageBuffer& source);

    void lock() noexcept { lock_count_.fetch_add(1, std::memory_order_acq_rel); }
    // The thread whose decrement reaches zero runs the release action.
    void unlock();

    int32_t lock_count() const noexcept { return lock_count_.load(std::memory_order_acquire); }
    // Hand-overs set the count to the number of receivers in one step.
    int32_t exchange_lock_count(int32_t count) noexcept
    {
        return lock_count_.exchange(count, std::memory_order_acq_rel);
    }
    void set_lock_count(int32_t count) noexcept { lock_count_.store(count, std::memory_order_release); }
    bool is_writable() const noexcept { return lock_count() <= 1; }

    // Replaces (and destroys without calling) any previous action.
    void set_release_action(release_action_type action) { release_action_ = std::move(action); }
    bool has_release_action() const noexcept { return static_cast<bool>(release_action_); }

    ptrdiff_t pitch() const noexcept { return pitch_; }
    void set_pitch(ptrdiff_t pitch) noexcept { pitch_ = pitch; }

    void set_metadata(const OVK_FRAME_METADATA& md) noexcept { metadata_ = md; }

    // Replaces the chunk records (and drops owned chunk copies); used by
    // buffers whose producer reports chunks inside the buffer memory.
    void set_chunk_records(std::vector<ChunkDataInfo> records);
    void clear_chunk_data() noexcept;

    // Tag of the data stream a device buffer was announced for; only the
    // device instance writes and compares it.
    int32_t stream_generation() const noexcept { return stream_generation_.load(std::memory_order_relaxed); }
    void set_stream_generation(int32_t gen) noexcept { stream_generation_.store(gen, std::memory_order_relaxed); }

protected:
    struct ChunkCopy {
        uint64_t chunk_id = 0;
        std::vector<std::byte> bytes;
    };

    std::atomic<int32_t> lock_count_{0};
    release_action_type release_action_;
    ptrdiff_t pitch_ = 0;
    OVK_FRAME_METADATA metadata_{};
    std::vector<ChunkDataInfo> chunk_records_;
    std::vector<ChunkCopy> chunk_copies_;
    std::atomic<int32_t> stream_generation_{0};
};

using ImageBufferPtr = refcounted_ptr<ImageBuffer>;

// An image buffer over memory the program owns. The memory is never freed
// here; a release action installed by the wrapper hands it back.
class WrappedImageBuffer final : public ImageBuffer {
public:
    WrappedImageBuffer(void* data, size_t size, const ovk::ImageType& type, ptrdiff_t pitch);

    const ovk::ImageType& image_type() const override { return type_; }
    void* ptr() const override { return data_; }
    size_t buffer_size() const override { return size_; }

private:
    void* data_;
    size_t size_;
    ovk::ImageType type_;
};

} // namespace ovk::impl

namespace ovk::c_interface {

// The C handle of an image buffer. It holds one reference and one lock on the
// buffer; whoever creates it takes (or passes on) that lock, and the handle
// gives it back when it is destroyed.
struct OVK_IMAGE_BUFFER final : ovk::impl::RefCounted {
    OVK_IMAGE_BUFFER(ovk::impl::ImageBufferPtr buf, std::shared_ptr<void> owner = {}) noexcept
        : RefCounted("OVK_IMAGE_BUFFER"), keep_alive(std::move(owner)), buffer(std::move(buf))
    {
    }
    ~OVK_IMAGE_BUFFER() override
    {
        buffer->unlock();
        buffer.reset();
        keep_alive.reset();
    }

    // A handle is made and destroyed once per popped frame: its memory is reused.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    std::shared_ptr<void> keep_alive;
    ovk::impl::ImageBufferPtr buffer;
};

} // namespace ovk::c_interface
