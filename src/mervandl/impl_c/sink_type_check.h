#pragma once
// The check every queue-sink and snap-sink function makes on its handle: the
// handle must be of the family's own type.

#include <source_location>

#include <fmt/format.h>

#include "mervandl/last_error.h"
#include "mervandl/sink_handle.h"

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

} // namespace ovk::impl
