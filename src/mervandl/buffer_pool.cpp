/*
 * Hands out image buffers and takes them back for reuse, so a run of equal frames need not
 * allocate each time. get_buffer reuses the most recently returned buffer if it fits, or else
 * allocates one through the BufferAllocator callbacks, and sets a release action on it. That
 * action calls return_buffer, which appends the buffer to the cache and evicts from the front
 * until the frame and byte limits hold. The lock guards the cache, while allocation and eviction
 * frees run outside it. Buffers share the allocator but refer to the pool weakly, so they can
 * outlive it.
 */
#include "mervandl/buffer_pool.h"

#include <bit>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "mervandl/image_type.h"

namespace ovk::impl {

namespace {

// Uses the non-throwing form of new, so exhausted memory is reported as false and becomes error 4
// instead of an exception.
bool default_allocate(void*, size_t size, size_t alignment, void** buffer_ptr, void** buffer_context)
{
    void* p = ::operator new(size, std::align_val_t(alignment), std::nothrow);
    if (!p)
        return false;
    *buffer_ptr = p;
    *buffer_context = reinterpret_cast<void*>(alignment);
    return true;
}

// Aligned delete needs the same alignment that new was given, so the allocation stores it in the
// context pointer. An alignment of 64 is kept as the pointer value 64, which is never
// dereferenced.
void default_free(void*, void* buffer_ptr, void* buffer_context)
{
    ::operator delete(buffer_ptr, std::align_val_t(reinterpret_cast<size_t>(buffer_context)));
}

bool is_planar_420(const ovk::ImageType& type) noexcept
{
    return is_planar_420_fourcc(pixel_format_to_fourcc(type.pixel_format));
}

// Format, width, height and a requested pitch must match exactly, while the requested size is a
// minimum: asking for 1000 bytes accepts a cached buffer of 1200. An option that is not given
// accepts anything.
bool fits(const ImageBuffer& buf, const ovk::ImageType& type, const PoolAllocationOptions& opt) noexcept
{
    const ovk::ImageType& have = buf.image_type();
    if (have.pixel_format != type.pixel_format || have.width != type.width || have.height != type.height)
        return false;
    if (opt.pitch && buf.pitch() != *opt.pitch)
        return false;
    if (opt.buffer_size && buf.buffer_size() < *opt.buffer_size)
        return false;
    // The actual address is tested, so memory that was allocated with a smaller alignment still
    // qualifies if it happens to lie right.
    if (opt.alignment && reinterpret_cast<uintptr_t>(buf.ptr()) % *opt.alignment != 0)
        return false;
    return true;
}

} // namespace

std::shared_ptr<BufferAllocator> BufferAllocator::make_default()
{
    // The other callbacks stay null, so the destructor has no release to call.
    OVK_ALLOCATOR_CALLBACKS cb{};
    cb.allocate_buffers = default_allocate;
    cb.free_buffer = default_free;
    return std::make_shared<BufferAllocator>(cb);
}

// Every PoolBuffer shares the allocator, so this runs after the last buffer has returned its
// memory, and no free_buffer call can follow release.
BufferAllocator::~BufferAllocator()
{
    if (owns_context_ && callbacks_.release)
        callbacks_.release(callbacks_.context);
}

// A missing callback gives code 2, and a callback that returns false gives code 4.
InternalError BufferAllocator::allocate(size_t size, size_t alignment, void** buffer_ptr, void** buffer_context)
{
    if (!callbacks_.allocate_buffers)
        return make_error(2, "allocate_buffers == NULL", 4);
    if (!callbacks_.allocate_buffers(callbacks_.context, size, alignment, buffer_ptr, buffer_context))
        return make_error(4, "allocate_buffers returned false", 4);
    return make_success();
}

void BufferAllocator::free(void* buffer_ptr, void* buffer_context) noexcept
{
    if (callbacks_.free_buffer)
        callbacks_.free_buffer(callbacks_.context, buffer_ptr, buffer_context);
}

// Takes over the memory, and the destructor returns it with its context through the same
// allocator.
PoolBuffer::PoolBuffer(std::shared_ptr<BufferAllocator> allocator, const ovk::ImageType& type, ptrdiff_t pitch,
                       size_t size, void* memory, void* buffer_context) noexcept
    : ImageBuffer("PoolBuffer"), allocator_(std::move(allocator)), type_(type), size_(size), memory_(memory),
      buffer_context_(buffer_context)
{
    pitch_ = pitch;
}

PoolBuffer::~PoolBuffer()
{
    allocator_->free(memory_, buffer_context_);
}

BufferPool::BufferPool(std::shared_ptr<BufferAllocator> allocator, size_t frames_max, size_t bytes_max)
    : allocator_(std::move(allocator)), frames_max_(frames_max), bytes_max_(bytes_max)
{
}

// Members go in reverse order: the cached buffers (their memory back through
// free_buffer) before the allocator reference. No lock: once the destructor
// runs, no release action can reach this pool any more.
BufferPool::~BufferPool() = default;

size_t BufferPool::cached_count() const
{
    std::lock_guard guard(lock_);
    return cache_.size();
}

result<refcounted_ptr<ImageBuffer>> BufferPool::get_buffer(const ovk::ImageType& type,
                                                           const PoolAllocationOptions& options)
{
    refcounted_ptr<ImageBuffer> buffer;
    {
        // Only the newest cached buffer is a candidate: one look, no search.
        std::lock_guard guard(lock_);
        // A newest buffer that does not fit stays in the cache, and a new one is allocated.
        if (!cache_.empty() && fits(*cache_.back(), type, options)) {
            buffer = std::move(cache_.back());
            cache_.pop_back();
        }
    }

    if (!buffer) {
        const size_t min_stride = image_type_stride(type);
        const ptrdiff_t min_pitch = static_cast<ptrdiff_t>(min_stride);
        // The pitch is signed, so a negative request is also below the minimum and never reaches
        // the unsigned cast below.
        if (options.pitch && *options.pitch < min_pitch)
            return unexpected(make_error(
                7, fmt::format("Requested pitch {} is smaller than the minimum required pitch {}", *options.pitch,
                               min_pitch),
                4));
        const ptrdiff_t pitch = options.pitch ? *options.pitch : min_pitch;

        size_t min_size = 0;
        // For a pitch of 640 and a height of 480 this gives 307200. An overflow would wrap to a
        // small size, so it is refused.
        if (__builtin_mul_overflow(static_cast<size_t>(pitch), static_cast<size_t>(type.height), &min_size))
            return unexpected(make_error(
                7, fmt::format("Requested pitch {} is too large for an image height of {}", pitch, type.height), 4));
        // Planar 4:2:0 stores its chroma planes after the luma plane, so pitch times height covers
        // luma alone: an 8-bit image of 640 by 480 needs 460800 bytes, not 307200.
        if (is_planar_420(type))
            min_size = std::max(min_size, image_type_buffer_size(type));
        if (options.buffer_size && *options.buffer_size < min_size)
            return unexpected(make_error(
                7, fmt::format("Requested size {} is smaller than the minimum required buffer size {}",
                               *options.buffer_size, min_size),
                4));
        const size_t size = options.buffer_size ? *options.buffer_size : min_size;

        void* memory = nullptr;
        void* context = nullptr;
        if (InternalError err = allocator_->allocate(size, options.alignment.value_or(1), &memory, &context); err.is_error())
            return unexpected(std::move(err));
        auto made = make_refcounted<PoolBuffer>(allocator_, type, pitch, size, memory, context);
        // Set once: a cached buffer was made here, so it already points home.
        made->home_ = weak_from_this();
        buffer = std::move(made);
    }

    // Set on reused buffers as well as new ones. The lambda captures nothing, because
    // return_buffer finds the pool through the buffer itself.
    buffer->set_release_action([](ImageBuffer& returned) { BufferPool::return_buffer(returned); });
    buffer->set_lock_count(1);
    return buffer;
}

void BufferPool::return_buffer(ImageBuffer& buffer)
{
    // The cast holds because this action is set only on buffers that get_buffer made. The locked
    // pointer keeps the pool alive to the end, and being declared first it is dropped after the
    // evicted buffers.
    std::shared_ptr<BufferPool> pool = static_cast<PoolBuffer&>(buffer).home_.lock();
    if (!pool)
        return; // freed with its last reference

    // This added reference is what keeps the buffer alive in the cache once the caller's own is
    // gone.
    refcounted_ptr<ImageBuffer> extra = refcounted_ptr<ImageBuffer>::share(&buffer);
    // Evicted buffers are freed after the lock is released: their memory goes
    // back through the program's free callback, which may use this pool again.
    std::vector<refcounted_ptr<ImageBuffer>> evicted;
    {
        std::lock_guard guard(pool->lock_);
        pool->cache_.push_back(std::move(extra));
        const auto evict_oldest = [&] {
            evicted.push_back(std::move(pool->cache_.front()));
            pool->cache_.pop_front();
        };
        // With a limit of 0 frames the buffer just added is evicted again, so nothing is cached.
        while (pool->cache_.size() > pool->frames_max_)
            evict_oldest();
        // A byte limit of 0 means no limit.
        if (pool->bytes_max_ != 0 && !pool->cache_.empty()) {
            size_t total = 0;
            for (const auto& cached : pool->cache_)
                total += cached->buffer_size();
            // With sizes 100, 200 and 300 and a limit of 450, the total of 600 drops to 500 and
            // then 300, leaving the newest buffer. A single buffer above the limit is evicted as
            // well.
            while (!pool->cache_.empty() && total > pool->bytes_max_) {
                total -= pool->cache_.front()->buffer_size();
                evict_oldest();
            }
        }
    }
}

} // namespace ovk::impl
