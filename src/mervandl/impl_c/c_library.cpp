// C API: library initialisation and exit.
#include <ovkcore.h>

#include "mervandl/library_init.h"

namespace ovk::c_interface {

extern "C" {

OVK_API bool ovk_init_library(const OVK_INIT_CONFIG* config)
{
    static const OVK_INIT_CONFIG zeroes{};
    try {
        ovk::impl::init_library_common(config != nullptr ? *config : zeroes);
    } catch (...) {
        // Nothing may leave the C boundary; a set-up that ran out of memory
        // leaves the library uninitialised, and the next call tries again.
    }
    return true;
}

OVK_API void ovk_exit_library(void)
{
    try {
        ovk::impl::exit_library_common();
    } catch (...) {
    }
}

OVK_API uint64_t ovk_dbg_count_objects(void)
{
    return 0;
}

} // extern "C"

} // namespace ovk::c_interface
