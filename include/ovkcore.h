/*
 * ovkcore.h - the C API of libovkcore.
 *
 * One header for the whole C API. Functions that can fail return bool (getters
 * return NULL or 0) and set the calling thread's last error, which
 * ovk_get_last_error reports.
 */
#ifndef OVKCORE_H
#define OVKCORE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(OVK_BUILDING_LIBRARY)
#define OVK_API __attribute__((visibility("default")))
#else
#define OVK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Each family adds its section below, in the order of the subsystems. */

#ifdef __cplusplus
}
#endif

#endif /* OVKCORE_H */
