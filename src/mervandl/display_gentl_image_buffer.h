#pragma once
// A GenTL buffer over the memory of a buffer a display created. The wrapper
// lives only while the producer owns the memory: each delivery hands the
// display's own buffer on and drops the wrapper.

#include "mervandl/gentl_image_buffer.h"

namespace ovk::impl {

class DisplayGenTLImageBuffer final : public GenTLImageBuffer {
public:
    DisplayGenTLImageBuffer(const GenTL::Consumer::gentl_buffer& buffer_info,
                            refcounted_ptr<ImageBuffer> display_buffer);
    ~DisplayGenTLImageBuffer() override;

    const refcounted_ptr<ImageBuffer>& display_buffer() const noexcept { return display_buffer_; }

private:
    refcounted_ptr<ImageBuffer> display_buffer_;
};

} // namespace ovk::impl
