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

/* ---- Error codes -------------------------------------------------------- */

/* The outcome of a C call, as ovk_get_last_error reports it; 0 is success. */
typedef int32_t OVK_ERROR;

enum
{
    OVK_ERROR_SUCCESS = 0,
    OVK_ERROR_UNKNOWN = 1,
    OVK_ERROR_INTERNAL = 2,
    OVK_ERROR_INVALID_OPERATION = 3,
    OVK_ERROR_OUT_OF_MEMORY = 4,
    OVK_ERROR_LIBRARY_NOT_INITIALIZED = 5,
    OVK_ERROR_DRIVER_ERROR = 6,
    OVK_ERROR_INVALID_PARAMETER = 7,
    OVK_ERROR_CONVERSION_NOT_SUPPORTED = 8,
    OVK_ERROR_NO_DATA = 9,
    OVK_ERROR_DEVICE_INVALID = 13,
    OVK_ERROR_NOT_FOUND = 16,
    OVK_ERROR_DEVICE_ERROR = 17,
    OVK_ERROR_AMBIGUOUS = 18,
    OVK_ERROR_INVALID_DATA = 21,
    OVK_ERROR_TIMEOUT = 27,
    OVK_ERROR_INCOMPLETE = 34,
    OVK_ERROR_SINK_NOT_CONNECTED = 38,
    OVK_ERROR_SINK_ALREADY_ATTACHED = 40,
    OVK_ERROR_TOO_FEW_BUFFERS = 41,
    OVK_ERROR_BUFFER_TOO_SMALL = 50,
    OVK_ERROR_SINK_TYPE_MISMATCH = 52,
    OVK_ERROR_OPERATION_ABORTED = 53,
    OVK_ERROR_NOTIFICATION_ALREADY_REGISTERED = 60,
    OVK_ERROR_NOTIFICATION_NOT_REGISTERED = 61,
    OVK_ERROR_NO_SUCH_PROPERTY = 101,
    OVK_ERROR_GENICAM = 102,
    OVK_ERROR_PROPERTY_TYPE_MISMATCH = 103,
    OVK_ERROR_PROPERTY_ACCESS_DENIED = 106,
    OVK_ERROR_PROPERTY_NOT_IMPLEMENTED = 107,
    OVK_ERROR_PROPERTY_INVALID_VALUE = 108,
    OVK_ERROR_PORT_NOT_BOUND = 109,
    OVK_ERROR_FILE_WRITE_FAILED = 201,
    OVK_ERROR_FILE_ACCESS_DENIED = 202,
    OVK_ERROR_FILE_PATH_NOT_FOUND = 203,
    OVK_ERROR_FILE_READ_FAILED = 204
};

/* ---- Library ------------------------------------------------------------ */

/* Log levels of the initialisation record; any other value switches a logger off. */
typedef int32_t OVK_LOG_LEVEL;
enum
{
    OVK_LOG_OFF = 0,
    OVK_LOG_ERROR = 1,
    OVK_LOG_WARNING = 2,
    OVK_LOG_INFO = 3,
    OVK_LOG_DEBUG = 4,
    OVK_LOG_TRACE = 5
};

typedef uint32_t OVK_LOG_TARGET_FLAGS;
enum
{
    OVK_LOG_TARGET_STDOUT = 1,
    OVK_LOG_TARGET_STDERR = 2,
    OVK_LOG_TARGET_FILE = 4, /* not needed: a file is written whenever log_file is given */
    OVK_LOG_TARGET_RESERVED = 8
};

typedef uint64_t OVK_INIT_FLAGS;
#define OVK_INIT_LOCAL_PRODUCERS_ONLY ((OVK_INIT_FLAGS)1) /* GenTL producers only from the library's directory */
#define OVK_INIT_NO_BANNER ((OVK_INIT_FLAGS)2)            /* no start-up banner, no build/runtime lines */

/* Initialisation record; NULL means all zeroes (logging off). */
typedef struct OVK_INIT_CONFIG
{
    OVK_LOG_LEVEL api_log_level;      /* "core" logger: failed C calls, banner */
    OVK_LOG_LEVEL internal_log_level; /* "internal" and "gentl_cons" loggers */
    OVK_LOG_TARGET_FLAGS log_targets;
    const char* log_file; /* NULL or empty: no log file */
    OVK_INIT_FLAGS flags;
} OVK_INIT_CONFIG;

/* Counted: only the first call sets the library up. Always returns true. */
OVK_API bool ovk_init_library(const OVK_INIT_CONFIG* config);
/* The call that brings the count back to zero tears the library down. */
OVK_API void ovk_exit_library(void);
/* Always 0: object counting is not built in. */
OVK_API uint64_t ovk_dbg_count_objects(void);

/* ---- Last error ----------------------------------------------------------- */

/* The calling thread's last error: *code always; with length, the text
   "function: message" (empty after a success) through message/length. */
OVK_API bool ovk_get_last_error(OVK_ERROR* code, char* message, size_t* length);
/* Lets code outside the library (language bindings) record the calling
   thread's last error. Returns true for code 0, false otherwise. */
OVK_API bool ovk_last_error_update_external(OVK_ERROR code, const char* message, const char* function);

/* ---- Pixel formats and image types --------------------------------------- */

/* GenICam PFNC pixel-format code; bits 16 to 23 give the bits per pixel. */
typedef uint32_t OVK_PIXEL_FORMAT;
#define OVK_PIXEL_FORMAT_INVALID ((OVK_PIXEL_FORMAT)0xFFFFFFFFu)

typedef struct OVK_IMAGE_TYPE
{
    OVK_PIXEL_FORMAT pixel_format;
    uint32_t width;
    uint32_t height;
} OVK_IMAGE_TYPE;

/* Static name of a pixel format, NULL (code 7) for a code without a name. */
OVK_API const char* ovk_pixelformat_tostring(OVK_PIXEL_FORMAT pixel_format);
/* Bits per pixel; 0 (code 7) for 0 and OVK_PIXEL_FORMAT_INVALID. */
OVK_API size_t ovk_pixelformat_bpp(OVK_PIXEL_FORMAT pixel_format);
/* "Name (WxH)", or the name alone when width or height is 0. */
OVK_API bool ovk_imagetype_tostring(const OVK_IMAGE_TYPE* image_type, char* buffer, size_t* buffer_size);

#ifdef __cplusplus
}
#endif

#endif /* OVKCORE_H */
