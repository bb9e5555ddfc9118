/*
 * Ties a producer's announcement to the display buffer behind it.
 */
#include "mervandl/display_gentl_image_buffer.h"

namespace ovk::impl {

DisplayGenTLImageBuffer::DisplayGenTLImageBuffer(const GenTL::Consumer::gentl_buffer& buffer_info,
                                                 refcounted_ptr<ImageBuffer> display_buffer)
    : GenTLImageBuffer(buffer_info), display_buffer_(std::move(display_buffer))
{
}

DisplayGenTLImageBuffer::~DisplayGenTLImageBuffer()
{
    // Revoked first, while the reference below still keeps the memory alive.
    revoke_if_announced();
    display_buffer_.reset();
}

} // namespace ovk::impl
