// Buffer pools: image buffers of a requested type, recycled through a small
// cache. Memory comes from the program's allocator callbacks or from the heap.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "mervandl/image_buffer.h"
#include "mervandl/internal_error.h"
#include "ovkcore.h"

namespace ovk::impl {

// The program's allocator record, shared by the pool and every buffer it
// made; release runs when the last of them lets go, once the allocator owns
// the program's context.
class BufferAllocator {
public:
    explicit BufferAllocator(const OVK_ALLOCATOR_CALLBACKS& callbacks) noexcept : callbacks_(callbacks) {}
    // Aligned heap memory, not cleared.
    static std::shared_ptr<BufferAllocator> make_default();
    ~BufferAllocator();

    BufferAllocator(const BufferAllocator&) = delete;
    BufferAllocator& operator=(const BufferAllocator&) = delete;

    // The context passes to the allocator only when the object it serves has
    // been made: a create that fails leaves the context with the program, and
    // release is not called for it.
    void adopt_context() noexcept { owns_context_ = true; }

    InternalError allocate(size_t size, size_t alignment, void** buffer_ptr, void** buffer_context);
    void free(void* buffer_ptr, void* buffer_context) noexcept;

    const OVK_ALLOCATOR_CALLBACKS& callbacks() const noexcept { return callbacks_; }

private:
    OVK_ALLOCATOR_CALLBACKS callbacks_;
    bool owns_context_ = false;
};

// Requirements of one request; an absent field asks for nothing.
struct PoolAllocationOptions {
    std::optional<size_t> alignment;
    std::optional<ptrdiff_t> pitch;
    std::optional<size_t> buffer_size;
};

class BufferPool;

class PoolBuffer final : public ImageBuffer {
public:
    PoolBuffer(std::shared_ptr<BufferAllocator> allocator, const ovk::ImageType& type, ptrdiff_t pitch, size_t size,
               void* memory, void* buffer_context) noexcept;
    ~PoolBuffer() override;

    const ovk::ImageType& image_type() const override { return type_; }
    void* ptr() const override { return memory_; }
    size_t buffer_size() const override { return size_; }

private:
    friend class BufferPool;

    std::shared_ptr<BufferAllocator> allocator_;
    // The pool the release action returns the buffer to; kept here so that the
    // action itself captures nothing and installing it allocates nothing.
    std::weak_ptr<BufferPool> home_;
    ovk::ImageType type_;
    size_t size_;
    void* memory_;
    void* buffer_context_;
};

// Hands out buffers and keeps returned ones: the newest is reused first, the
// oldest evicted first. The pool never holds a buffer it has handed out, and
// buffers safely outlive it.
class BufferPool : public std::enable_shared_from_this<BufferPool> {
public:
    BufferPool(std::shared_ptr<BufferAllocator> allocator, size_t frames_max, size_t bytes_max);
    ~BufferPool();

    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // A buffer with lock count 1 whose release action returns it here.
    result<refcounted_ptr<ImageBuffer>> get_buffer(const ovk::ImageType& type, const PoolAllocationOptions& options);

    size_t cached_count() const;

private:
    static void return_buffer(ImageBuffer& buffer);

    std::shared_ptr<BufferAllocator> allocator_;
    size_t frames_max_;
    size_t bytes_max_;
    mutable std::mutex lock_;
    std::deque<refcounted_ptr<ImageBuffer>> cache_;
};

} // namespace ovk::impl

namespace ovk::c_interface {

struct OVK_BUFFER_POOL final : ovk::impl::RefCounted {
    explicit OVK_BUFFER_POOL(std::shared_ptr<ovk::impl::BufferPool> p) noexcept
        : RefCounted("OVK_BUFFER_POOL"), pool(std::move(p))
    {
    }
    std::shared_ptr<ovk::impl::BufferPool> pool;
};

} // namespace ovk::c_interface
