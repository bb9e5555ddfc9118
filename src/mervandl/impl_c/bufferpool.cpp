// C API of buffer pools.
#include <bit>

#include <new>

#include <fmt/format.h>

#include "mervandl/buffer_pool.h"
#include "mervandl/image_type.h"
#include "mervandl/impl_c/imagebuffer_errors.h"
#include "mervandl/last_error.h"
#include "ovkcore.h"

using ovk::c_interface::OVK_BUFFER_POOL;
using ovk::c_interface::OVK_IMAGE_BUFFER;
using namespace ovk::impl;

namespace ovk::c_interface {

extern "C" {

// Creates reference-counted buffer pools and draws image buffers from them. Creation combines the
// caller's allocator, or a default one, with the cache limits into a BufferPool and wraps that in
// a handle. A request for a buffer checks the image type and options first, then lets the pool
// supply the buffer and wraps it in a new image buffer handle. Both paths turn std::bad_alloc into
// a recorded error, so it does not cross the C boundary.
OVK_API bool ovk_bufferpool_create(OVK_BUFFER_POOL** pool, const OVK_BUFFER_POOL_CONFIG* config)
{
    try {
        if (!is_library_initialized())
            return set_last_error_default(5, std::source_location::current(), log_level_error);
        if (!pool)
            return fail_param("ppPool == NULL");

        // The frame limit of 1 applies only when config is NULL. A given config replaces the whole
        // struct, so its cache_frames_max of 0 reaches the pool as 0.
        OVK_BUFFER_POOL_CONFIG cfg{};
        cfg.cache_frames_max = 1;
        if (config)
            cfg = *config;
        // Comparing the two null tests works as an exclusive or: both set or both null pass, and
        // exactly one set is refused.
        if ((cfg.allocator.allocate_buffers == nullptr) != (cfg.allocator.free_buffer == nullptr))
            return fail_param("Must implement either both allocate_buffer and free_buffer, or none of them");

        // The pool gets a copy of this shared pointer, which keeps the local one valid for
        // adopt_context at the end. If creating the pool or handle throws, that call is not
        // reached and the context stays with the program.
        auto allocator = cfg.allocator.allocate_buffers ? std::make_shared<BufferAllocator>(cfg.allocator)
                                                        : BufferAllocator::make_default();
        auto impl = std::make_shared<BufferPool>(allocator, cfg.cache_frames_max, cfg.cache_bytes_max);
        *pool = new OVK_BUFFER_POOL(std::move(impl));
        // Nothing fails past this point: the pool owns the program's allocator context now.
        allocator->adopt_context();
        clear_last_error();
        return true;
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
}

OVK_API OVK_BUFFER_POOL* ovk_bufferpool_ref(OVK_BUFFER_POOL* pool)
{
    if (pool)
        pool->ref();
    return pool;
}

OVK_API void ovk_bufferpool_unref(OVK_BUFFER_POOL* pool)
{
    if (pool)
        pool->unref();
}

// buffer is written only on success, so after a failure the caller's pointer holds its earlier
// value.
OVK_API bool ovk_bufferpool_get_buffer(OVK_BUFFER_POOL* pool, const OVK_IMAGE_TYPE* image_type,
                                       const OVK_BUFFERPOOL_ALLOCATION_OPTIONS* options, OVK_IMAGE_BUFFER** buffer)
{
    try {
        if (!pool)
            return fail_param("pPool == NULL");
        if (!image_type)
            return fail_param("image_type == NULL");
        const ovk::ImageType type{image_type->pixel_format, image_type->width, image_type->height};
        // This check comes before the options are read, so giving an explicit buffer_size does not
        // make a type of unknown size acceptable.
        if (image_type_buffer_size(type) == 0)
            return fail_param("image_type with unknown buffer size");
        if (!buffer)
            return fail_param("ppImageBuffer == NULL");

        // A zero in an option means "not set" and keeps the default of PoolAllocationOptions.
        PoolAllocationOptions opts;
        if (options) {
            // Zero is let through first because has_single_bit(0) is false. An alignment of 64 has
            // one bit set and passes; 48 has two and gives error 7.
            if (options->alignment != 0 && !std::has_single_bit(options->alignment))
                return set_last_error(7, fmt::format("options->alignment ({}) is not a power of 2", options->alignment),
                                      std::source_location::current(), log_level_error);
            if (options->alignment)
                opts.alignment = options->alignment;
            if (options->pitch)
                opts.pitch = options->pitch;
            if (options->buffer_size)
                opts.buffer_size = options->buffer_size;
        }

        auto got = pool->pool->get_buffer(type, opts);
        if (!got)
            return set_last_error_from(got.error(), std::source_location::current());
        *buffer = new OVK_IMAGE_BUFFER(std::move(*got));
        clear_last_error();
        return true;
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
}

} // extern "C"

} // namespace ovk::c_interface
