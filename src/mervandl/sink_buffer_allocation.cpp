/*
 * Gets a sink its buffers, either from the source's own memory or by calling the program's
 * allocator once per buffer and announcing each block to the source. An AllocatedMemory record
 * travels with each announced block, and the release function uses it to return the block to the
 * allocator it came from. A failure part way revokes what was announced and returns the error that
 * stopped the loop.
 */
#include "mervandl/sink_buffer_allocation.h"

namespace ovk::impl {

namespace {

// What the source hands back with the memory of a program-allocated buffer.
struct AllocatedMemory {
    std::shared_ptr<BufferAllocator> allocator;
    void* user_data;
};

void release_allocated_memory(void* ptr, size_t /*size*/, void* user)
{
    // The unique_ptr frees the record on return, after the allocator has taken the block back, so
    // this must run exactly once per record.
    std::unique_ptr<AllocatedMemory> memory(static_cast<AllocatedMemory*>(user));
    memory->allocator->free(ptr, memory->user_data);
}

} // namespace

result<std::vector<ImageBufferPtr>> allocate_sink_buffers(ImageSource& source,
                                                          const std::shared_ptr<BufferAllocator>& allocator,
                                                          size_t count, size_t buffer_size)
{
    if (!allocator)
        return source.alloc_and_announce_buffers(count, buffer_size);

    std::vector<ImageBufferPtr> buffers;
    buffers.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        void* ptr = nullptr;
        void* user_data = nullptr;
        // A failure at i = 2 revokes buffers 0 and 1. The result of the revoke is dropped, so the
        // caller sees the allocation error.
        if (auto err = allocator->allocate(buffer_size, 1, &ptr, &user_data); err.is_error()) {
            (void)source.revoke_buffers(buffers);
            return unexpected(std::move(err));
        }
        auto memory = std::make_unique<AllocatedMemory>(AllocatedMemory{allocator, user_data});
        // The source owns the record from here on: it gives it back through the
        // release function, also when announcing fails.
        auto announced = source.announce_buffer(ptr, buffer_size, memory.release(), release_allocated_memory);
        if (!announced) {
            (void)source.revoke_buffers(buffers);
            return unexpected(std::move(announced.error()));
        }
        buffers.push_back(std::move(*announced));
    }
    return buffers;
}

std::shared_ptr<BufferAllocator> make_sink_allocator(const OVK_ALLOCATOR_CALLBACKS& callbacks)
{
    if (!callbacks.allocate_buffers)
        return {};
    return std::make_shared<BufferAllocator>(callbacks);
}

std::vector<ovk::ImageType> make_accepted_types(const OVK_PIXEL_FORMAT* formats, size_t count)
{
    std::vector<ovk::ImageType> types;
    if (!formats || count == 0)
        return types;
    types.reserve(count);
    for (size_t i = 0; i < count; ++i)
        types.push_back(ovk::ImageType{formats[i], 0, 0});
    return types;
}

} // namespace ovk::impl
