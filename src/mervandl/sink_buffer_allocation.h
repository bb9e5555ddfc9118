#pragma once
// How a sink gets its buffers at its source, the same for every kind of sink:
// the source's own memory, or the program's allocator one buffer at a time.

#include <cstddef>
#include <memory>
#include <vector>

#include "mervandl/buffer_pool.h"
#include "mervandl/image_buffer.h"
#include "mervandl/image_source.h"
#include "mervandl/internal_error.h"
#include "ovkcore.h"

namespace ovk::impl {

// Announced, not yet queued buffers of buffer_size bytes. With an allocator a
// failure revokes the buffers announced so far before it is returned.
result<std::vector<ImageBufferPtr>> allocate_sink_buffers(ImageSource& source,
                                                          const std::shared_ptr<BufferAllocator>& allocator,
                                                          size_t count, size_t buffer_size);

// The allocator of a sink configuration: none when allocate_buffers is NULL.
std::shared_ptr<BufferAllocator> make_sink_allocator(const OVK_ALLOCATOR_CALLBACKS& callbacks);

// The accepted types of a configuration: one type per format, width and height 0.
std::vector<ovk::ImageType> make_accepted_types(const OVK_PIXEL_FORMAT* formats, size_t count);

} // namespace ovk::impl
