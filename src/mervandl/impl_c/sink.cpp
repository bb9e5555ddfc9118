// C API shared by every kind of sink.
#include <cstdint>

#include <fmt/format.h>

#include "mervandl/impl_c/sink_family.h"
#include "mervandl/last_error.h"
#include "mervandl/sink_handle.h"
#include "ovkcore.h"

using namespace ovk::impl;

namespace ovk::impl {

// The names are string literals, so callers never free them. A value outside the enumeration gives
// "Unknown", which lets error messages be built for any handle.
const char* sink_type_name(OVK_SINK_TYPE type) noexcept
{
    switch (type) {
    case OVK_SINK_TYPE_QUEUESINK: return "OVK_SINK_TYPE_QUEUESINK";
    case OVK_SINK_TYPE_SNAPSINK: return "OVK_SINK_TYPE_SNAPSINK";
    case OVK_SINK_TYPE_INVALID: return "OVK_SINK_TYPE_INVALID";
    default: return "Unknown";
    }
}

} // namespace ovk::impl

namespace ovk::c_interface {

extern "C" {

// Null passes straight through, and the last error is left as it was.
OVK_API OVK_SINK* ovk_sink_ref(OVK_SINK* pSink)
{
    if (pSink)
        pSink->ref();
    return pSink;
}

OVK_API void ovk_sink_unref(OVK_SINK* pSink)
{
    if (pSink)
        pSink->unref();
}

OVK_API OVK_SINK_TYPE ovk_sink_get_type(OVK_SINK* pSink)
{
    OVK_CHECK_ARG_NOT_NULL(pSink, OVK_SINK_TYPE_INVALID);
    const OVK_SINK_TYPE type = pSink->get_type();
    clear_last_error();
    return type;
}

// A null handle gives -1, a value that ovk_sink_set_mode refuses.
OVK_API OVK_SINK_MODE ovk_sink_get_mode(OVK_SINK* pSink)
{
    OVK_CHECK_ARG_NOT_NULL(pSink, -1);
    const OVK_SINK_MODE mode = pSink->sinkMode();
    clear_last_error();
    return mode;
}

OVK_API bool ovk_sink_set_mode(OVK_SINK* pSink, OVK_SINK_MODE mode)
{
    OVK_CHECK_ARG_NOT_NULL(pSink, false);
    // The unsigned cast lets one comparison cover both ends of the range: -1 becomes 4294967295
    // and is refused like any value above PAUSE.
    if (static_cast<uint32_t>(mode) > static_cast<uint32_t>(OVK_SINK_MODE_PAUSE)) {
        // Formatting can throw, and no exception may leave a C function, so a fixed text is the
        // fallback.
        try {
            return set_last_error(7, fmt::format("Invalid sink mode '{}'", mode), std::source_location::current());
        } catch (...) {
            return set_last_error(7, "Invalid sink mode", std::source_location::current());
        }
    }
    if (!pSink->setSinkMode(mode))
        return set_last_error(2, "Unexpected error in OVK_SINK::setSinkMode", std::source_location::current());
    clear_last_error();
    return true;
}

OVK_API bool ovk_sink_is_attached(OVK_SINK* pSink)
{
    OVK_CHECK_ARG_NOT_NULL(pSink, false);
    // False is also the result for a null handle; clearing the last error marks this one as a real
    // answer.
    const bool attached = pSink->is_attached();
    clear_last_error();
    return attached;
}

} // extern "C"

} // namespace ovk::c_interface
