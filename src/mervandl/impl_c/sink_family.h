#pragma once
// Steps that the queue-sink and snap-sink functions share: the handle must be
// of the family's own type, the create functions check the allocator and hand
// the program's contexts over, and both report the negotiated image type.

#include <memory>
#include <optional>
#include <source_location>

#include <fmt/format.h>

#include "mervandl/image_type.h"
#include "mervandl/last_error.h"
#include "mervandl/sink_handle.h"
#include "ovkcore.h"

namespace ovk::impl {

const char* sink_type_name(OVK_SINK_TYPE type) noexcept;

// The handle as Handle, or null with code 52 "pSink is of type ..., expected ...".
template <class Handle>
Handle* checked_sink_handle(const OVK_SINK* sink, const char* expected_name,
                            const std::source_location& where = std::source_location::current())
{
    auto* handle = dynamic_cast<Handle*>(const_cast<OVK_SINK*>(sink));
    if (!handle) {
        try {
            set_last_error(52, fmt::format("pSink is of type {}, expected {}", sink_type_name(sink->get_type()),
                                           expected_name),
                           where);
        } catch (...) {
            set_last_error(52, "pSink is of another type", where);
        }
    }
    return handle;
}

// The implementation behind a handle of type Handle, or null with code 52.
template <class Impl, class Handle>
Impl* checked_sink_impl(const OVK_SINK* sink, const char* expected_name, const std::source_location& where)
{
    auto* handle = checked_sink_handle<Handle>(sink, expected_name, where);
    return handle ? static_cast<Impl*>(handle->impl.get()) : nullptr;
}

// Code 7 for an allocator that allocates but cannot free.
inline bool check_sink_allocator(const OVK_ALLOCATOR_CALLBACKS& allocator,
                                 const std::source_location& where = std::source_location::current())
{
    if (allocator.allocate_buffers && !allocator.free_buffer)
        return set_last_error(7, "If allocator.allocate_buffers != NULL, allocator.free_buffer must be != 0", where);
    return true;
}

// Stores a new Handle over impl in *ppSink. Nothing fails after it: only then
// does each holder of a program context (may be null) adopt it, so that a
// create that failed before never calls a release callback.
template <class Handle, class... Holders>
void publish_sink(OVK_SINK** ppSink, std::shared_ptr<SinkImpl> impl, const std::shared_ptr<Holders>&... holders)
{
    *ppSink = new Handle(std::move(impl));
    auto adopt = [](const auto& holder) noexcept {
        if (holder)
            holder->adopt_context();
    };
    (adopt(holders), ...);
}

// The negotiated type into *image_type; code 38 before the sink is connected.
inline bool report_output_image_type(const std::optional<ovk::ImageType>& type, OVK_IMAGE_TYPE* image_type,
                                     const std::source_location& where = std::source_location::current())
{
    if (!type)
        return set_last_error(38, "Value not available, the sink is not connected yet", where);
    *image_type = OVK_IMAGE_TYPE{type->pixel_format, type->width, type->height};
    clear_last_error();
    return true;
}

} // namespace ovk::impl
