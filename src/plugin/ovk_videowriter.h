#pragma once
// The video-writer interface: what the core asks of a writer object that a
// video-writer plug-in creates. The writer guards its own state.

#include <filesystem>
#include <memory>

#include "mervandl/image_buffer.h"
#include "mervandl/image_type.h"
#include "mervandl/internal_error.h"
#include "mervandl/refcounted.h"

namespace ovk::c_interface {
class IPropertyMap;
}

namespace ovk::vidwrite {

using BufferPtr = ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>;

class IVideoWriter {
public:
    virtual ~IVideoWriter() = default;

    // The encoder settings; the writer keeps the map alive, handles made from it
    // hold only a weak reference.
    virtual std::shared_ptr<ovk::c_interface::IPropertyMap> get_property_map() = 0;
    // Every frame of the file has this type; frame_rate is finite and above 0.
    virtual ovk::impl::InternalError begin_file(const std::filesystem::path& path, const ovk::ImageType& type,
                                                double frame_rate) = 0;
    virtual ovk::impl::InternalError finish_file() = 0;
    // The caller has taken one lock on the buffer for the writer, which gives it
    // back when done with the memory, also when it refuses the frame. A writer
    // that throws has not taken the lock over: the caller gives it back.
    virtual ovk::impl::InternalError add_frame(const BufferPtr& buffer) = 0;
    // Copies the pixels before it returns; no lock changes hands.
    virtual ovk::impl::InternalError add_frame_copy(const ovk::impl::ImageBuffer& buffer) = 0;
};

} // namespace ovk::vidwrite
