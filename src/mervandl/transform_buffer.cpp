/*
 * Constructs the two output buffer kinds, which differ in who frees the pixels: a member vector or
 * the supplier's callback.
 */
#include "mervandl/transform_buffer.h"

#include <utility>

namespace ovk::impl {

// A size of 0 is accepted; ptr() then returns null.
InternalTransformBuffer::InternalTransformBuffer(const ovk::ImageType& type, size_t size,
                                                 std::weak_ptr<TransformImageSource> origin)
    : TransformBuffer("InternalTransformBuffer", type, std::move(origin)), data_(size)
{
}

// Stores ptr as given, so the memory must outlive this buffer.
ExternalTransformBuffer::ExternalTransformBuffer(const ovk::ImageType& type, void* ptr, size_t size, void* user_data,
                                                 release_buffer_fn release, std::weak_ptr<TransformImageSource> origin)
    : TransformBuffer("ExternalTransformBuffer", type, std::move(origin)), size_(size), ptr_(ptr), user_data_(user_data),
      release_(std::move(release))
{
}

ExternalTransformBuffer::~ExternalTransformBuffer()
{
    // Without a callback the memory is left as it is, not freed here.
    if (release_)
        release_(ptr_, size_, user_data_);
}

} // namespace ovk::impl
