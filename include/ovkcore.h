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

/* ---- Properties --------------------------------------------------------------- */

/* Property maps (a camera, its driver, an interface), single properties and lists
   of properties. Handles are counted; a handle whose device has been closed only
   reports code 13. Text getters return strings owned by the property handle. */
#ifdef __cplusplus
namespace ovk { namespace c_interface { struct OVK_PROPERTY_MAP; struct OVK_PROPERTY; struct OVK_PROPERTY_LIST; } }
using ovk::c_interface::OVK_PROPERTY_MAP;
using ovk::c_interface::OVK_PROPERTY;
using ovk::c_interface::OVK_PROPERTY_LIST;
#else
typedef struct OVK_PROPERTY_MAP OVK_PROPERTY_MAP;
typedef struct OVK_PROPERTY OVK_PROPERTY;
typedef struct OVK_PROPERTY_LIST OVK_PROPERTY_LIST;
#endif

typedef int32_t OVK_PROPERTY_TYPE;
enum
{
    OVK_PROPERTY_TYPE_INVALID = 0,
    OVK_PROPERTY_TYPE_INTEGER = 1,
    OVK_PROPERTY_TYPE_FLOAT = 2,
    OVK_PROPERTY_TYPE_ENUMERATION = 3,
    OVK_PROPERTY_TYPE_BOOLEAN = 4,
    OVK_PROPERTY_TYPE_STRING = 5,
    OVK_PROPERTY_TYPE_COMMAND = 6,
    OVK_PROPERTY_TYPE_CATEGORY = 7,
    OVK_PROPERTY_TYPE_REGISTER = 8,
    OVK_PROPERTY_TYPE_PORT = 9,
    OVK_PROPERTY_TYPE_ENUMENTRY = 10
};

typedef int32_t OVK_PROPERTY_VISIBILITY;
enum
{
    OVK_PROPERTY_VISIBILITY_BEGINNER = 0,
    OVK_PROPERTY_VISIBILITY_EXPERT = 1,
    OVK_PROPERTY_VISIBILITY_GURU = 2,
    OVK_PROPERTY_VISIBILITY_INVISIBLE = 3
};

typedef int32_t OVK_PROPERTY_INT_REPRESENTATION;
enum
{
    OVK_PROPERTY_INTREP_LINEAR = 0,
    OVK_PROPERTY_INTREP_LOGARITHMIC = 1,
    OVK_PROPERTY_INTREP_BOOLEAN = 2,
    OVK_PROPERTY_INTREP_PURENUMBER = 3,
    OVK_PROPERTY_INTREP_HEXNUMBER = 4,
    OVK_PROPERTY_INTREP_IPV4ADDRESS = 5,
    OVK_PROPERTY_INTREP_MACADDRESS = 6
};

typedef int32_t OVK_PROPERTY_FLOAT_REPRESENTATION;
enum
{
    OVK_PROPERTY_FLOATREP_LINEAR = 0,
    OVK_PROPERTY_FLOATREP_LOGARITHMIC = 1,
    OVK_PROPERTY_FLOATREP_PURENUMBER = 2
};

typedef int32_t OVK_PROPERTY_DISPLAY_NOTATION;
enum
{
    OVK_PROPERTY_DISPNOTATION_AUTOMATIC = 0,
    OVK_PROPERTY_DISPNOTATION_FIXED = 1,
    OVK_PROPERTY_DISPNOTATION_SCIENTIFIC = 2
};

typedef int32_t OVK_PROPERTY_INCREMENT_MODE;
enum
{
    OVK_PROPERTY_INCREMENT_MODE_INCREMENT = 0,
    OVK_PROPERTY_INCREMENT_MODE_VALUESET = 1,
    OVK_PROPERTY_INCREMENT_MODE_NONE = 2
};

/* Called when a property may have changed; add a reference to keep prop. */
typedef void (*ovk_prop_notification)(OVK_PROPERTY* prop, void* user_data);
/* Called once with the user data when a registration goes away. */
typedef void (*ovk_prop_notification_deleter)(void* user_data);
/* Returns a block of at least size bytes (owned by the program) or NULL. */
typedef void* (*ovk_serialization_allocator)(size_t size);

OVK_API OVK_PROPERTY_MAP* ovk_propmap_ref(OVK_PROPERTY_MAP* map);
OVK_API void ovk_propmap_unref(OVK_PROPERTY_MAP* map);
OVK_API OVK_PROPERTY* ovk_prop_ref(OVK_PROPERTY* prop);
OVK_API void ovk_prop_unref(OVK_PROPERTY* prop);
OVK_API OVK_PROPERTY_LIST* ovk_proplist_ref(OVK_PROPERTY_LIST* list);
OVK_API void ovk_proplist_unref(OVK_PROPERTY_LIST* list);

OVK_API bool ovk_proplist_size(OVK_PROPERTY_LIST* list, size_t* size);
OVK_API bool ovk_proplist_at(OVK_PROPERTY_LIST* list, size_t index, OVK_PROPERTY** ppProperty);
OVK_API bool ovk_propmap_get_all(OVK_PROPERTY_MAP* map, OVK_PROPERTY_LIST** ppList);
OVK_API bool ovk_prop_category_get_features(OVK_PROPERTY* prop, OVK_PROPERTY_LIST** ppFeatures);
OVK_API bool ovk_prop_enum_get_entries(OVK_PROPERTY* prop, OVK_PROPERTY_LIST** ppList);
OVK_API bool ovk_prop_get_selected_props(OVK_PROPERTY* prop, OVK_PROPERTY_LIST** ppSelected);
OVK_API bool ovk_prop_is_selector(OVK_PROPERTY* prop);

OVK_API bool ovk_prop_event_add_notification(OVK_PROPERTY* prop, ovk_prop_notification handler, void* user_data,
                                             ovk_prop_notification_deleter deleter);
OVK_API bool ovk_prop_event_remove_notification(OVK_PROPERTY* prop, ovk_prop_notification handler, void* user_data);

/* NULL buffer disconnects the chunk data. */
OVK_API bool ovk_propmap_connect_chunkdata(OVK_PROPERTY_MAP* map, OVK_IMAGE_BUFFER* buffer);

OVK_API bool ovk_prop_integer_get_value(OVK_PROPERTY* prop, int64_t* pValue);
OVK_API bool ovk_prop_integer_set_value(OVK_PROPERTY* prop, int64_t value);
OVK_API bool ovk_prop_integer_get_min(OVK_PROPERTY* prop, int64_t* pMin);
OVK_API bool ovk_prop_integer_get_max(OVK_PROPERTY* prop, int64_t* pMaximum);
OVK_API bool ovk_prop_integer_get_inc(OVK_PROPERTY* prop, int64_t* pIncrement);
OVK_API bool ovk_prop_integer_get_valid_value_set(OVK_PROPERTY* prop, int64_t* values, size_t* array_size);
OVK_API bool ovk_prop_float_get_value(OVK_PROPERTY* prop, double* pValue);
OVK_API bool ovk_prop_float_set_value(OVK_PROPERTY* prop, double value);
OVK_API bool ovk_prop_float_get_min(OVK_PROPERTY* prop, double* pMin);
OVK_API bool ovk_prop_float_get_max(OVK_PROPERTY* prop, double* pMaximum);
OVK_API bool ovk_prop_float_get_inc(OVK_PROPERTY* prop, double* pIncrement);
OVK_API bool ovk_prop_float_get_valid_value_set(OVK_PROPERTY* prop, double* values, size_t* array_size);
OVK_API bool ovk_prop_boolean_get_value(OVK_PROPERTY* prop, bool* pValue);
OVK_API bool ovk_prop_boolean_set_value(OVK_PROPERTY* prop, bool value);
OVK_API bool ovk_prop_string_get_value(OVK_PROPERTY* prop, char* buffer, size_t* buffer_size);
/* buffer_size 0: buffer is NUL-terminated. */
OVK_API bool ovk_prop_string_set_value(OVK_PROPERTY* prop, const char* buffer, size_t buffer_size);
OVK_API bool ovk_prop_string_get_max_len(OVK_PROPERTY* prop, uint64_t* pMaxLength);
OVK_API bool ovk_prop_command_execute(OVK_PROPERTY* prop);
OVK_API bool ovk_prop_command_is_done(OVK_PROPERTY* prop, bool* is_done);
OVK_API bool ovk_prop_register_get_size(OVK_PROPERTY* prop, uint64_t* pSize);
OVK_API bool ovk_prop_register_get_value(OVK_PROPERTY* prop, void* buffer, size_t buffer_size);
OVK_API bool ovk_prop_register_set_value(OVK_PROPERTY* prop, const void* buffer, size_t buffer_size);

OVK_API const char* ovk_prop_get_name(OVK_PROPERTY* prop);
OVK_API const char* ovk_prop_get_display_name(OVK_PROPERTY* prop);
OVK_API const char* ovk_prop_get_tooltip(OVK_PROPERTY* prop);
OVK_API const char* ovk_prop_get_description(OVK_PROPERTY* prop);
OVK_API const char* ovk_prop_integer_get_unit(OVK_PROPERTY* prop);
OVK_API const char* ovk_prop_float_get_unit(OVK_PROPERTY* prop);
OVK_API OVK_PROPERTY_TYPE ovk_prop_get_type(OVK_PROPERTY* prop);
OVK_API OVK_PROPERTY_VISIBILITY ovk_prop_get_visibility(OVK_PROPERTY* prop);
OVK_API OVK_PROPERTY_INT_REPRESENTATION ovk_prop_integer_get_representation(OVK_PROPERTY* prop);
OVK_API OVK_PROPERTY_FLOAT_REPRESENTATION ovk_prop_float_get_representation(OVK_PROPERTY* prop);
OVK_API OVK_PROPERTY_DISPLAY_NOTATION ovk_prop_float_get_display_notation(OVK_PROPERTY* prop);
OVK_API int64_t ovk_prop_float_get_display_precision(OVK_PROPERTY* prop);
OVK_API OVK_PROPERTY_INCREMENT_MODE ovk_prop_integer_get_inc_mode(OVK_PROPERTY* prop);
OVK_API OVK_PROPERTY_INCREMENT_MODE ovk_prop_float_get_inc_mode(OVK_PROPERTY* prop);
OVK_API bool ovk_prop_is_readonly(OVK_PROPERTY* prop);
OVK_API bool ovk_prop_is_locked(OVK_PROPERTY* prop);
OVK_API bool ovk_prop_is_available(OVK_PROPERTY* prop);
OVK_API bool ovk_prop_is_likely_locked_by_stream(OVK_PROPERTY* prop);

OVK_API bool ovk_prop_enum_set_value(OVK_PROPERTY* prop, const char* entry_name);
/* Valid until the next ovk_prop_enum_get_value on the same handle. */
OVK_API const char* ovk_prop_enum_get_value(OVK_PROPERTY* prop);
OVK_API bool ovk_prop_enum_set_int_value(OVK_PROPERTY* prop, int64_t value);
OVK_API bool ovk_prop_enum_get_int_value(OVK_PROPERTY* prop, int64_t* pValue);
OVK_API bool ovk_prop_enum_find_entry_by_name(OVK_PROPERTY* prop, const char* entry_name, OVK_PROPERTY** ppEntry);
OVK_API bool ovk_prop_enum_find_entry_by_value(OVK_PROPERTY* prop, int64_t value, OVK_PROPERTY** ppEntry);
OVK_API bool ovk_prop_enum_get_selected_entry(OVK_PROPERTY* prop, OVK_PROPERTY** ppEntry);
OVK_API bool ovk_prop_enum_set_selected_entry(OVK_PROPERTY* prop, OVK_PROPERTY* entry);
OVK_API bool ovk_prop_enumentry_get_int_value(OVK_PROPERTY* prop, int64_t* pValue);

OVK_API bool ovk_propmap_find(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty);
OVK_API bool ovk_propmap_find_integer(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty);
OVK_API bool ovk_propmap_find_float(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty);
OVK_API bool ovk_propmap_find_boolean(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty);
OVK_API bool ovk_propmap_find_enumeration(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty);
OVK_API bool ovk_propmap_find_string(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty);
OVK_API bool ovk_propmap_find_command(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty);
OVK_API bool ovk_propmap_find_register(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty);
OVK_API bool ovk_propmap_find_category(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty);
OVK_API bool ovk_propmap_execute_command(OVK_PROPERTY_MAP* map, const char* prop_name);

OVK_API bool ovk_propmap_get_value_int64(OVK_PROPERTY_MAP* map, const char* prop_name, int64_t* pValue);
OVK_API bool ovk_propmap_set_value_int64(OVK_PROPERTY_MAP* map, const char* prop_name, int64_t value);
OVK_API bool ovk_propmap_get_value_double(OVK_PROPERTY_MAP* map, const char* prop_name, double* pValue);
OVK_API bool ovk_propmap_set_value_double(OVK_PROPERTY_MAP* map, const char* prop_name, double value);
OVK_API bool ovk_propmap_get_value_bool(OVK_PROPERTY_MAP* map, const char* prop_name, bool* pValue);
OVK_API bool ovk_propmap_set_value_bool(OVK_PROPERTY_MAP* map, const char* prop_name, bool value);
OVK_API bool ovk_propmap_set_value_minimum(OVK_PROPERTY_MAP* map, const char* prop_name);
OVK_API bool ovk_propmap_set_value_maximum(OVK_PROPERTY_MAP* map, const char* prop_name);
OVK_API bool ovk_propmap_get_value_string(OVK_PROPERTY_MAP* map, const char* prop_name, char* buffer,
                                          size_t* buffer_size);
OVK_API bool ovk_propmap_set_value_string(OVK_PROPERTY_MAP* map, const char* prop_name, const char* value);

/* The writable features as a JSON property document, and back. */
OVK_API bool ovk_propmap_serialize_to_memory(OVK_PROPERTY_MAP* map, ovk_serialization_allocator alloc, void** ppData,
                                             size_t* data_size);
OVK_API bool ovk_propmap_serialize_to_file(OVK_PROPERTY_MAP* map, const char* path);
OVK_API bool ovk_propmap_deserialize_from_memory(OVK_PROPERTY_MAP* map, const void* pData, size_t size);
OVK_API bool ovk_propmap_deserialize_from_file(OVK_PROPERTY_MAP* map, const char* path);

/* ---- Device enumeration ------------------------------------------------------ */

/* The process-wide list of producers, interfaces and devices, seen through
 * snapshots that change only when the program asks for an update. Strings that
 * the getters return belong to the object and live as long as it. */
#ifdef __cplusplus
namespace ovk { namespace c_interface { struct OVK_DEVICE_ENUM; struct OVK_DEVICE_INFO; struct OVK_INTERFACE; } }
using ovk::c_interface::OVK_DEVICE_ENUM;
using ovk::c_interface::OVK_DEVICE_INFO;
using ovk::c_interface::OVK_INTERFACE;
#else
typedef struct OVK_DEVICE_ENUM OVK_DEVICE_ENUM;
typedef struct OVK_DEVICE_INFO OVK_DEVICE_INFO;
typedef struct OVK_INTERFACE OVK_INTERFACE;
#endif

typedef int32_t OVK_TL_TYPE;
enum
{
    OVK_TL_TYPE_UNKNOWN = 0,
    OVK_TL_TYPE_GIGEVISION = 1,
    OVK_TL_TYPE_USB3VISION = 2
};

/* Runs on the thread that noticed the change; the snapshot is not refreshed. */
typedef void (*ovk_devenum_device_list_change_handler)(OVK_DEVICE_ENUM* enumerator, void* user_ptr);
/* Called once when the registration ends (removal or the handle's end); may be NULL. */
typedef void (*ovk_devenum_device_list_change_deleter)(void* user_ptr);

OVK_API bool ovk_devenum_create(OVK_DEVICE_ENUM** ppEnumerator);
OVK_API OVK_DEVICE_ENUM* ovk_devenum_ref(OVK_DEVICE_ENUM* pEnumerator);
OVK_API void ovk_devenum_unref(OVK_DEVICE_ENUM* pEnumerator);
OVK_API bool ovk_devenum_update_device_list(OVK_DEVICE_ENUM* pEnumerator);
OVK_API int ovk_devenum_get_device_count(OVK_DEVICE_ENUM* pEnumerator);
OVK_API bool ovk_devenum_get_devinfo(OVK_DEVICE_ENUM* pEnumerator, int index, OVK_DEVICE_INFO** ppInfo);
OVK_API bool ovk_devenum_update_interface_list(OVK_DEVICE_ENUM* pEnumerator);
OVK_API int ovk_devenum_get_interface_count(OVK_DEVICE_ENUM* pEnumerator);
OVK_API bool ovk_devenum_get_devitf(OVK_DEVICE_ENUM* pEnumerator, int index, OVK_INTERFACE** ppInterface);
OVK_API bool ovk_devenum_event_add_device_list_changed(OVK_DEVICE_ENUM* pEnumerator,
                                                       ovk_devenum_device_list_change_handler handler, void* user_ptr,
                                                       ovk_devenum_device_list_change_deleter deleter);
OVK_API bool ovk_devenum_event_remove_device_list_changed(OVK_DEVICE_ENUM* pEnumerator,
                                                          ovk_devenum_device_list_change_handler handler,
                                                          void* user_ptr);

OVK_API OVK_DEVICE_INFO* ovk_devinfo_ref(OVK_DEVICE_INFO* pInfo);
OVK_API void ovk_devinfo_unref(OVK_DEVICE_INFO* pInfo);
/* Same device (producer, interface and device id); two NULLs are equal. */
OVK_API bool ovk_devinfo_equals(OVK_DEVICE_INFO* a, OVK_DEVICE_INFO* b);
OVK_API const char* ovk_devinfo_get_model_name(OVK_DEVICE_INFO* pInfo);
OVK_API const char* ovk_devinfo_get_serial(OVK_DEVICE_INFO* pInfo);
OVK_API const char* ovk_devinfo_get_version(OVK_DEVICE_INFO* pInfo);
/* NULL with code 1 when the device has no user-defined name. */
OVK_API const char* ovk_devinfo_get_user_id(OVK_DEVICE_INFO* pInfo);
OVK_API const char* ovk_devinfo_get_unique_name(OVK_DEVICE_INFO* pInfo);
OVK_API bool ovk_devinfo_get_devitf(OVK_DEVICE_INFO* pInfo, OVK_INTERFACE** ppInterface);

OVK_API OVK_INTERFACE* ovk_devitf_ref(OVK_INTERFACE* pInterface);
OVK_API void ovk_devitf_unref(OVK_INTERFACE* pInterface);
/* Same interface (producer and interface id); two NULLs are equal. */
OVK_API bool ovk_devitf_equals(OVK_INTERFACE* a, OVK_INTERFACE* b);
OVK_API const char* ovk_devitf_get_display_name(OVK_INTERFACE* pInterface);
OVK_API const char* ovk_devitf_get_tl_name(OVK_INTERFACE* pInterface);
OVK_API const char* ovk_devitf_get_tl_version(OVK_INTERFACE* pInterface);
OVK_API OVK_TL_TYPE ovk_devitf_get_tl_type(OVK_INTERFACE* pInterface);
OVK_API bool ovk_devitf_update_device_list(OVK_INTERFACE* pInterface);
OVK_API int ovk_devitf_get_device_count(OVK_INTERFACE* pInterface);
OVK_API bool ovk_devitf_get_devinfo(OVK_INTERFACE* pInterface, int index, OVK_DEVICE_INFO** ppInfo);
OVK_API bool ovk_devitf_get_property_map(OVK_INTERFACE* pInterface, OVK_PROPERTY_MAP** ppMap);

/* ---- Stream statistics ------------------------------------------------------ */

/* How a stream went: frames the producer delivered, lost or could not
   transmit, frames the conversion between camera and sink handed on or had to
   drop, and frames the sink passed on, dropped or ignored. */
typedef struct OVK_STREAM_STATS_V2
{
    uint64_t device_delivered;          /* frames the producer delivered */
    uint64_t device_transmission_error; /* frames with transmission errors (0 when the producer cannot tell) */
    uint64_t device_transform_underrun; /* the producer's own count of transform underruns */
    uint64_t device_underrun;           /* frames lost for lack of a queued buffer */
    uint64_t transform_delivered;       /* converted frames handed to the sink */
    uint64_t transform_underrun;        /* frames dropped for lack of a free output buffer */
    uint64_t sink_delivered;
    uint64_t sink_underrun;
    uint64_t sink_ignored;
} OVK_STREAM_STATS_V2;

/* The same counters without device_transform_underrun. */
typedef struct OVK_STREAM_STATS
{
    uint64_t device_delivered;
    uint64_t device_transmission_error;
    uint64_t device_underrun;
    uint64_t transform_delivered;
    uint64_t transform_underrun;
    uint64_t sink_delivered;
    uint64_t sink_underrun;
    uint64_t sink_ignored;
} OVK_STREAM_STATS;

/* Buffers a source holds at this moment (for diagnosis). */
typedef struct OVK_DBG_BUFFER_STATS
{
    uint64_t num_announced;      /* buffers announced to the source */
    uint64_t num_queued;         /* buffers ready to be filled */
    uint64_t num_await_delivery; /* filled buffers not yet delivered */
} OVK_DBG_BUFFER_STATS;

/* ---- Sinks ---------------------------------------------------------------------- */

/* Handle of a sink: the end of a stream that hands frames to the program. */
#ifdef __cplusplus
namespace ovk { namespace c_interface { struct OVK_SINK; } }
using ovk::c_interface::OVK_SINK;
#else
typedef struct OVK_SINK OVK_SINK;
#endif

typedef int32_t OVK_SINK_TYPE;
enum
{
    OVK_SINK_TYPE_QUEUESINK = 4,
    OVK_SINK_TYPE_SNAPSINK = 5,
    OVK_SINK_TYPE_INVALID = -1
};

typedef int32_t OVK_SINK_MODE;
enum
{
    OVK_SINK_MODE_RUN = 0,  /* buffers are accepted */
    OVK_SINK_MODE_PAUSE = 1 /* every arriving buffer goes back at once, counted as ignored */
};

OVK_API OVK_SINK* ovk_sink_ref(OVK_SINK* pSink);
OVK_API void ovk_sink_unref(OVK_SINK* pSink);
/* OVK_SINK_TYPE_INVALID (code 7) for NULL. */
OVK_API OVK_SINK_TYPE ovk_sink_get_type(OVK_SINK* pSink);
/* -1 (code 7) for NULL. */
OVK_API OVK_SINK_MODE ovk_sink_get_mode(OVK_SINK* pSink);
OVK_API bool ovk_sink_set_mode(OVK_SINK* pSink, OVK_SINK_MODE mode);
/* True while a grabber holds the sink as its stream sink. */
OVK_API bool ovk_sink_is_attached(OVK_SINK* pSink);

/* ---- Queue sink ----------------------------------------------------------------- */

/* Every callback may be NULL; context is the configuration's callback_context. */
typedef struct OVK_QUEUESINK_CALLBACKS
{
    /* Once, when the sink's implementation is destroyed. */
    void (*release)(void* context);
    /* At stream start; false refuses the stream. The handler may allocate the
       buffers itself (ovk_queuesink_alloc_and_queue_buffers), at least
       min_buffers_required of them; otherwise the sink allocates that many. */
    bool (*sink_connected)(OVK_SINK* sink, void* context, const OVK_IMAGE_TYPE* frame_type,
                           size_t min_buffers_required);
    /* At stream stop. */
    void (*sink_disconnected)(OVK_SINK* sink, void* context);
    /* On the sink's delivery thread, again and again while frames are queued. */
    void (*frames_queued)(OVK_SINK* sink, void* context);
} OVK_QUEUESINK_CALLBACKS;

typedef struct OVK_QUEUESINK_CONFIG
{
    OVK_QUEUESINK_CALLBACKS callbacks;
    void* callback_context;
    const OVK_PIXEL_FORMAT* output_pixel_formats; /* NULL or count 0: any format */
    size_t output_pixel_formats_count;
    OVK_ALLOCATOR_CALLBACKS allocator; /* allocate_buffers NULL: the source allocates */
    size_t max_output_buffers;         /* 0: no limit; else the oldest frame is dropped */
} OVK_QUEUESINK_CONFIG;

typedef struct OVK_QUEUESINK_QUEUE_SIZES
{
    size_t free_queue_length;   /* buffers queued at the source, waiting to be filled */
    size_t output_queue_length; /* filled buffers waiting to be popped */
} OVK_QUEUESINK_QUEUE_SIZES;

OVK_API bool ovk_queuesink_create(OVK_SINK** ppSink, const OVK_QUEUESINK_CONFIG* config);
OVK_API bool ovk_queuesink_get_queue_sizes(const OVK_SINK* pSink, OVK_QUEUESINK_QUEUE_SIZES* sizes);
/* Code 9 (not logged) when no frame is queued. */
OVK_API bool ovk_queuesink_pop_output_buffer(OVK_SINK* pSink, OVK_IMAGE_BUFFER** ppImageBuffer);
OVK_API bool ovk_queuesink_alloc_and_queue_buffers(OVK_SINK* pSink, size_t count);
OVK_API bool ovk_queuesink_get_output_image_type(const OVK_SINK* pSink, OVK_IMAGE_TYPE* image_type);
/* True while a stream stop waits for a running frames_queued callback. */
OVK_API bool ovk_queuesink_is_cancel_requested(const OVK_SINK* pSink, bool* cancel_requested);

/* ---- Snap sink ------------------------------------------------------------------ */

/* NULL configuration: all zeroes. */
typedef struct OVK_SNAPSINK_CONFIG
{
    int32_t strategy; /* 1: the four counts below apply; else the default strategy */
    size_t num_buffers_alloc_on_connect;     /* never fewer than the source's minimum */
    size_t num_buffers_allocation_threshold; /* spare buffers beyond what waiting snaps need */
    size_t num_buffers_free_threshold;       /* 0: none; else more returning buffers are freed */
    size_t num_buffers_max;                  /* 0: none; else snaps allocate no more beyond it */
    const OVK_PIXEL_FORMAT* output_pixel_formats; /* NULL or count 0: any format */
    size_t output_pixel_formats_count;
    OVK_ALLOCATOR_CALLBACKS allocator;
} OVK_SNAPSINK_CONFIG;

OVK_API bool ovk_snapsink_create(OVK_SINK** ppSink, const OVK_SNAPSINK_CONFIG* config);
/* A negative timeout waits until the frame arrives or the stream stops (code 53);
   code 27 when the timeout passes. */
OVK_API bool ovk_snapsink_snap_single(const OVK_SINK* pSink, OVK_IMAGE_BUFFER** ppImageBuffer, int64_t timeout_ms);
/* The number of frames stored; on a timeout (code 27) the frames that came,
   the rest of the list set to NULL. */
OVK_API size_t ovk_snapsink_snap_sequence(const OVK_SINK* pSink, OVK_IMAGE_BUFFER** pImageBufferList, size_t count,
                                          int64_t timeout_ms);
OVK_API bool ovk_snapsink_get_output_image_type(const OVK_SINK* pSink, OVK_IMAGE_TYPE* image_type);

/* ---- Display and video writer ------------------------------------------------ */

/* Handles of a display and of a video writer, both made by a plug-in found
   beside the library. */
#ifdef __cplusplus
namespace ovk { namespace c_interface { struct OVK_DISPLAY; struct OVK_VIDEO_WRITER; } }
using ovk::c_interface::OVK_DISPLAY;
using ovk::c_interface::OVK_VIDEO_WRITER;
#else
typedef struct OVK_DISPLAY OVK_DISPLAY;
typedef struct OVK_VIDEO_WRITER OVK_VIDEO_WRITER;
#endif

typedef struct OVK_DISPLAY_STATS
{
    uint64_t num_frames_displayed; /* frames the display has drawn */
    uint64_t num_frames_dropped;   /* frames replaced by a newer one before being drawn */
} OVK_DISPLAY_STATS;

/* Where the display places a frame in its window. */
typedef int32_t OVK_DISPLAY_RENDER_POSITION;
enum
{
    OVK_DISPLAY_RENDER_POSITION_TOPLEFT = 0,
    OVK_DISPLAY_RENDER_POSITION_CENTER = 1,
    OVK_DISPLAY_RENDER_POSITION_STRETCH_TOPLEFT = 2, /* scaled to fit, aspect ratio kept */
    OVK_DISPLAY_RENDER_POSITION_STRETCH_CENTER = 3,
    OVK_DISPLAY_RENDER_POSITION_CUSTOM = 4 /* the rectangle x, y, width, height */
};

typedef void (*ovk_display_window_closed_handler)(OVK_DISPLAY* display, void* user_ptr);
/* Runs once with user_ptr when the registration ends (removal, or the handle goes). */
typedef void (*ovk_display_window_closed_deleter)(void* user_ptr);

/* A display that draws into the application's OpenGL context. */
OVK_API bool ovk_display_create_external_opengl(OVK_DISPLAY** ppDisplay);
OVK_API OVK_DISPLAY* ovk_display_ref(OVK_DISPLAY* pDisplay);
OVK_API void ovk_display_unref(OVK_DISPLAY* pDisplay);
/* Shows the buffer (the display takes one use of it); NULL clears the display. */
OVK_API bool ovk_display_display_buffer(OVK_DISPLAY* pDisplay, const OVK_IMAGE_BUFFER* buffer);
OVK_API bool ovk_display_get_stats(OVK_DISPLAY* pDisplay, OVK_DISPLAY_STATS* stats);
OVK_API bool ovk_display_set_render_position(OVK_DISPLAY* pDisplay, OVK_DISPLAY_RENDER_POSITION position, int x, int y,
                                             int width, int height);
/* Succeeds when the display can draw frames of this type. */
OVK_API bool ovk_display_can_render(OVK_DISPLAY* pDisplay, const OVK_IMAGE_TYPE* image_type);
/* The three OpenGL calls run on the application's thread with its context current. */
OVK_API bool ovk_display_external_opengl_initialize(OVK_DISPLAY* pDisplay);
OVK_API bool ovk_display_external_opengl_render(OVK_DISPLAY* pDisplay, int width, int height);
OVK_API bool ovk_display_external_opengl_notify_window_closed(OVK_DISPLAY* pDisplay);
OVK_API bool ovk_display_event_add_window_closed(OVK_DISPLAY* pDisplay, ovk_display_window_closed_handler handler,
                                                 void* user_ptr, ovk_display_window_closed_deleter deleter);
OVK_API bool ovk_display_event_remove_window_closed(OVK_DISPLAY* pDisplay, ovk_display_window_closed_handler handler,
                                                    void* user_ptr);

typedef int32_t OVK_VIDEO_WRITER_TYPE;
enum
{
    OVK_VIDEO_WRITER_TYPE_H264 = 0,
    OVK_VIDEO_WRITER_TYPE_H265 = 1
};

OVK_API bool ovk_videowriter_create(OVK_VIDEO_WRITER_TYPE type, OVK_VIDEO_WRITER** ppVideoWriter);
OVK_API OVK_VIDEO_WRITER* ovk_videowriter_ref(OVK_VIDEO_WRITER* pVideoWriter);
OVK_API void ovk_videowriter_unref(OVK_VIDEO_WRITER* pVideoWriter);
/* frame_rate must be finite and above 0. */
OVK_API bool ovk_videowriter_begin_file(OVK_VIDEO_WRITER* pVideoWriter, const char* file_name,
                                        const OVK_IMAGE_TYPE* image_type, double frame_rate);
OVK_API bool ovk_videowriter_finish_file(OVK_VIDEO_WRITER* pVideoWriter);
/* The writer takes one use of the buffer and gives it back when done with it. */
OVK_API bool ovk_videowriter_add_frame(OVK_VIDEO_WRITER* pVideoWriter, OVK_IMAGE_BUFFER* buffer);
/* The pixels are copied before the call returns. */
OVK_API bool ovk_videowriter_add_frame_copy(OVK_VIDEO_WRITER* pVideoWriter, const OVK_IMAGE_BUFFER* buffer);
/* The encoder settings; the map handle does not keep the writer alive. */
OVK_API bool ovk_videowriter_get_property_map(OVK_VIDEO_WRITER* pVideoWriter, OVK_PROPERTY_MAP** ppPropertyMap);

#ifdef __cplusplus
}
#endif

#endif /* OVKCORE_H */
