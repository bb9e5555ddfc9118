#pragma once
// A GenTL buffer over memory a sink supplied; the memory goes back to its
// owner only after the producer has let go of it.

#include <cstddef>

#include "mervandl/gentl_image_buffer.h"
#include "mervandl/image_source.h"

namespace ovk::impl {

class ExternalGenTLImageBuffer final : public GenTLImageBuffer {
public:
    ExternalGenTLImageBuffer(const GenTL::Consumer::gentl_buffer& buffer_info, size_t size, void* memory,
                             void* user, release_buffer_fn release);
    // Revokes, then gives the memory back through the release function.
    ~ExternalGenTLImageBuffer() override;

    void* memory() const noexcept { return memory_; }
    size_t memory_size() const noexcept { return size_; }

private:
    size_t size_;
    void* memory_;
    void* user_;
    release_buffer_fn release_;
};

} // namespace ovk::impl
