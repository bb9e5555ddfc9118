/*
 * Ties outside memory to its release function; destruction revokes first, so the producer is done
 * with the memory before its owner gets it back.
 */
#include "mervandl/external_gentl_image_buffer.h"

namespace ovk::impl {

ExternalGenTLImageBuffer::ExternalGenTLImageBuffer(const GenTL::Consumer::gentl_buffer& buffer_info, size_t size,
                                                   void* memory, void* user, release_buffer_fn release)
    : GenTLImageBuffer(buffer_info), size_(size), memory_(memory), user_(user), release_(std::move(release))
{
}

ExternalGenTLImageBuffer::~ExternalGenTLImageBuffer()
{
    revoke_if_announced();
    // With an empty release function, nothing is called.
    if (release_) {
        release_(memory_, size_, user_);
        release_ = nullptr;
    }
}

} // namespace ovk::impl
