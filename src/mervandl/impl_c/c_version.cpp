// C API of the version report.
#include <new>

#include "mervandl/last_error.h"
#include "mervandl/util/c_buffer_param.h"
#include "mervandl/version_report.h"
#include "ovkcore.h"

using namespace ovk::impl;

namespace ovk::c_interface {

extern "C" {

// Builds the version report that flags selects and passes it to the caller's buffer through
// write_c_string_param, provided the library is initialised and size is non-null; running out of
// memory becomes error 4.
OVK_API bool ovk_get_version_info(char* buffer, size_t* size, OVK_VERSION_INFO_FLAGS flags)
{
    try {
        OVK_CHECK_LIBRARY_INITIALIZED(false);
        OVK_CHECK_ARG_NOT_NULL(size, false);
        return set_last_error_from(write_c_string_param(build_version_report(flags), buffer, size));
    } catch (const std::bad_alloc&) {
        return set_last_error_default(4);
    }
}

} // extern "C"

} // namespace ovk::c_interface
