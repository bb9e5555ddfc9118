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
/* Whether the library converts images of source into destination. */
OVK_API bool ovk_pixelformat_can_transform(OVK_PIXEL_FORMAT source, OVK_PIXEL_FORMAT destination);
/* The pixel formats source converts into, through a caller array of
   *dest_length elements (NULL: only the count). */
OVK_API bool ovk_pixelformat_enum_transforms(OVK_PIXEL_FORMAT source, OVK_PIXEL_FORMAT* destinations,
                                             size_t* dest_length);

/* ---- Image buffers ---------------------------------------------------------- */

/* Handle of an image buffer. Each handle holds one use (lock) of the buffer's
   memory; the last ovk_imagebuffer_unref gives it back, and the buffer's owner
   (a device, a pool, the program's release callback) takes the memory back. */
#ifdef __cplusplus
namespace ovk { namespace c_interface { struct OVK_IMAGE_BUFFER; struct OVK_BUFFER_POOL; } }
using ovk::c_interface::OVK_IMAGE_BUFFER;
using ovk::c_interface::OVK_BUFFER_POOL;
#else
typedef struct OVK_IMAGE_BUFFER OVK_IMAGE_BUFFER;
typedef struct OVK_BUFFER_POOL OVK_BUFFER_POOL;
#endif

/* Frame number and device timestamp as the buffer's producer reported them. */
typedef struct OVK_FRAME_METADATA
{
    uint64_t device_frame_number;
    uint64_t device_timestamp_ns;
} OVK_FRAME_METADATA;

/* Gives wrapped memory back to the program, once, when its last use ends. */
typedef void (*ovk_imagebuffer_memory_release)(void* ptr, size_t buffer_size, void* user_ptr);

/* ovk_imagebuffer_copy flags. */
#define OVK_IMAGEBUFFER_COPY_SKIP_IMAGE 1u /* pixels are neither copied nor converted */
#define OVK_IMAGEBUFFER_COPY_SKIP_CHUNKDATA 2u

OVK_API OVK_IMAGE_BUFFER* ovk_imagebuffer_ref(OVK_IMAGE_BUFFER* buffer);
OVK_API void ovk_imagebuffer_unref(OVK_IMAGE_BUFFER* buffer);
OVK_API bool ovk_imagebuffer_get_image_type(const OVK_IMAGE_BUFFER* buffer, OVK_IMAGE_TYPE* image_type);
OVK_API void* ovk_imagebuffer_get_ptr(const OVK_IMAGE_BUFFER* buffer);
OVK_API ptrdiff_t ovk_imagebuffer_get_pitch(const OVK_IMAGE_BUFFER* buffer);
OVK_API size_t ovk_imagebuffer_get_buffer_size(const OVK_IMAGE_BUFFER* buffer);
OVK_API bool ovk_imagebuffer_get_metadata(const OVK_IMAGE_BUFFER* buffer, OVK_FRAME_METADATA* metadata);
/* True while no other handle or hand-over uses the buffer's memory. */
OVK_API bool ovk_imagebuffer_is_writable(const OVK_IMAGE_BUFFER* buffer);
/* A buffer over the program's memory; a negative pitch stores the image bottom
   line first. on_release (may be NULL) runs once, when the last use ends. */
OVK_API bool ovk_imagebuffer_wrap_memory(OVK_IMAGE_BUFFER** buffer, void* data, size_t buffer_size, ptrdiff_t pitch,
                                         const OVK_IMAGE_TYPE* image_type, ovk_imagebuffer_memory_release on_release,
                                         void* on_release_user_ptr);
/* Copies (or converts) the pixels, the metadata and the chunk data into a
   writable destination of the same size. */
OVK_API bool ovk_imagebuffer_copy(const OVK_IMAGE_BUFFER* source, OVK_IMAGE_BUFFER* destination, unsigned flags);

/* ---- Saving image buffers ------------------------------------------------------ */

typedef struct OVK_IMAGEBUFFER_SAVE_OPTIONS_BMP
{
    int store_bayer_raw_data_as_monochrome; /* non-zero: Bayer data as grey, not demosaiced */
} OVK_IMAGEBUFFER_SAVE_OPTIONS_BMP;

typedef struct OVK_IMAGEBUFFER_SAVE_OPTIONS_PNG
{
    int store_bayer_raw_data_as_monochrome;
    int compression_level; /* 1 (fast) to 4 (small); anything else: zlib's default */
} OVK_IMAGEBUFFER_SAVE_OPTIONS_PNG;

typedef struct OVK_IMAGEBUFFER_SAVE_OPTIONS_JPEG
{
    int quality_pct; /* default 75 */
} OVK_IMAGEBUFFER_SAVE_OPTIONS_JPEG;

typedef struct OVK_IMAGEBUFFER_SAVE_OPTIONS_TIFF
{
    int store_bayer_raw_data_as_monochrome;
} OVK_IMAGEBUFFER_SAVE_OPTIONS_TIFF;

/* NULL options select the defaults. */
OVK_API bool ovk_imagebuffer_save_as_bmp(OVK_IMAGE_BUFFER* buffer, const char* file_path,
                                         const OVK_IMAGEBUFFER_SAVE_OPTIONS_BMP* options);
OVK_API bool ovk_imagebuffer_save_as_png(OVK_IMAGE_BUFFER* buffer, const char* file_path,
                                         const OVK_IMAGEBUFFER_SAVE_OPTIONS_PNG* options);
OVK_API bool ovk_imagebuffer_save_as_jpeg(OVK_IMAGE_BUFFER* buffer, const char* file_path,
                                          const OVK_IMAGEBUFFER_SAVE_OPTIONS_JPEG* options);
OVK_API bool ovk_imagebuffer_save_as_tiff(OVK_IMAGE_BUFFER* buffer, const char* file_path,
                                          const OVK_IMAGEBUFFER_SAVE_OPTIONS_TIFF* options);

/* ---- Buffer pools ---------------------------------------------------------------- */

/* The program's allocator. allocate_buffers and free_buffer are given both or
   neither; release (may be NULL) runs once when nothing uses the allocator. */
typedef struct OVK_ALLOCATOR_CALLBACKS
{
    void (*release)(void* context);
    bool (*allocate_buffers)(void* context, size_t buffer_size, size_t alignment, void** buffer_ptr,
                             void** buffer_context);
    void (*free_buffer)(void* context, void* buffer_ptr, void* buffer_context);
    void* context;
} OVK_ALLOCATOR_CALLBACKS;

/* NULL configuration: one cached buffer, no byte limit, heap memory. */
typedef struct OVK_BUFFER_POOL_CONFIG
{
    size_t cache_frames_max;
    size_t cache_bytes_max; /* 0: no byte limit */
    OVK_ALLOCATOR_CALLBACKS allocator;
} OVK_BUFFER_POOL_CONFIG;

/* 0 in a field: no requirement. */
typedef struct OVK_BUFFERPOOL_ALLOCATION_OPTIONS
{
    size_t alignment; /* a power of two */
    ptrdiff_t pitch;
    size_t buffer_size;
} OVK_BUFFERPOOL_ALLOCATION_OPTIONS;

OVK_API bool ovk_bufferpool_create(OVK_BUFFER_POOL** pool, const OVK_BUFFER_POOL_CONFIG* config);
OVK_API OVK_BUFFER_POOL* ovk_bufferpool_ref(OVK_BUFFER_POOL* pool);
/* Buffers handed out stay valid after the pool's last unref. */
OVK_API void ovk_bufferpool_unref(OVK_BUFFER_POOL* pool);
OVK_API bool ovk_bufferpool_get_buffer(OVK_BUFFER_POOL* pool, const OVK_IMAGE_TYPE* image_type,
                                       const OVK_BUFFERPOOL_ALLOCATION_OPTIONS* options, OVK_IMAGE_BUFFER** buffer);

#ifdef __cplusplus
}
#endif

#endif /* OVKCORE_H */
