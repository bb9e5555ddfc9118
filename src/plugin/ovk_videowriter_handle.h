#pragma once
// The C handle of a video writer: one share of the writer a plug-in made.

#include <memory>

#include "mervandl/refcounted.h"
#include "ovkcore.h"
#include "plugin/ovk_videowriter.h"

namespace ovk::c_interface {

struct OVK_VIDEO_WRITER final : ovk::impl::RefCounted {
    explicit OVK_VIDEO_WRITER(std::shared_ptr<ovk::vidwrite::IVideoWriter> writer_object) noexcept
        : RefCounted("OVK_VIDEO_WRITER"), writer(std::move(writer_object))
    {
    }

    std::shared_ptr<ovk::vidwrite::IVideoWriter> writer;
};

} // namespace ovk::c_interface
