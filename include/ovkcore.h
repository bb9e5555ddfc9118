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
/* The call that brings the count back to zero tears the library down. It first
 * waits for every close the library moved to a thread of its own (a device or
 * enumerator whose last reference went inside a callback), so the producers are
 * idle once it returns; called from inside a callback it cannot wait, and the
 * process exit waits instead. */
OVK_API void ovk_exit_library(void);
/* Always 0: object counting is not built in. */
OVK_API uint64_t ovk_dbg_count_objects(void);

/* Sections of the version report; 0 or 1 means 0x2 | 0x4 | 0x8. */
typedef uint32_t OVK_VERSION_INFO_FLAGS;
enum
{
    OVK_VERSION_INFO_DEFAULT = 0x0,
    OVK_VERSION_INFO_PLATFORM = 0x2,      /* build and runtime platform, library version */
    OVK_VERSION_INFO_DRIVERS = 0x4,       /* the GenTL producers found */
    OVK_VERSION_INFO_PLUGINS = 0x8,       /* the plug-ins found */
    OVK_VERSION_INFO_VERSION_ONLY = 0x10, /* only the version text */
    OVK_VERSION_INFO_HASH_ONLY = 0x20     /* only the build hash */
};
/* The report through buffer/size (size = text length + 1; NULL buffer: size only). */
OVK_API bool ovk_get_version_info(char* buffer, size_t* size, OVK_VERSION_INFO_FLAGS flags);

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

/* Pixel formats by name: every code that ovk_pixelformat_tostring names, with
   that name (a test holds the two together). Macros, since C enumerators
   cannot hold the codes above 0x7FFFFFFF. */
#define OVK_PIXEL_FORMAT_InvalidPixelFormat            ((OVK_PIXEL_FORMAT)0x00000000u)
#define OVK_PIXEL_FORMAT_Mono1p                        ((OVK_PIXEL_FORMAT)0x01010037u)
#define OVK_PIXEL_FORMAT_Confidence1p                  ((OVK_PIXEL_FORMAT)0x010100C5u)
#define OVK_PIXEL_FORMAT_Mono2p                        ((OVK_PIXEL_FORMAT)0x01020038u)
#define OVK_PIXEL_FORMAT_Mono4p                        ((OVK_PIXEL_FORMAT)0x01040039u)
#define OVK_PIXEL_FORMAT_BayerGR4p                     ((OVK_PIXEL_FORMAT)0x0104010Du)
#define OVK_PIXEL_FORMAT_BayerRG4p                     ((OVK_PIXEL_FORMAT)0x0104010Eu)
#define OVK_PIXEL_FORMAT_BayerGB4p                     ((OVK_PIXEL_FORMAT)0x0104010Fu)
#define OVK_PIXEL_FORMAT_BayerBG4p                     ((OVK_PIXEL_FORMAT)0x01040110u)
#define OVK_PIXEL_FORMAT_Mono8                         ((OVK_PIXEL_FORMAT)0x01080001u)
#define OVK_PIXEL_FORMAT_Mono8s                        ((OVK_PIXEL_FORMAT)0x01080002u)
#define OVK_PIXEL_FORMAT_BayerGR8                      ((OVK_PIXEL_FORMAT)0x01080008u)
#define OVK_PIXEL_FORMAT_BayerRG8                      ((OVK_PIXEL_FORMAT)0x01080009u)
#define OVK_PIXEL_FORMAT_BayerGB8                      ((OVK_PIXEL_FORMAT)0x0108000Au)
#define OVK_PIXEL_FORMAT_BayerBG8                      ((OVK_PIXEL_FORMAT)0x0108000Bu)
#define OVK_PIXEL_FORMAT_SCF1WBWG8                     ((OVK_PIXEL_FORMAT)0x01080067u)
#define OVK_PIXEL_FORMAT_SCF1WGWB8                     ((OVK_PIXEL_FORMAT)0x0108006Eu)
#define OVK_PIXEL_FORMAT_SCF1WGWR8                     ((OVK_PIXEL_FORMAT)0x01080075u)
#define OVK_PIXEL_FORMAT_SCF1WRWG8                     ((OVK_PIXEL_FORMAT)0x0108007Cu)
#define OVK_PIXEL_FORMAT_Coord3D_A8                    ((OVK_PIXEL_FORMAT)0x010800AFu)
#define OVK_PIXEL_FORMAT_Coord3D_B8                    ((OVK_PIXEL_FORMAT)0x010800B0u)
#define OVK_PIXEL_FORMAT_Coord3D_C8                    ((OVK_PIXEL_FORMAT)0x010800B1u)
#define OVK_PIXEL_FORMAT_Confidence1                   ((OVK_PIXEL_FORMAT)0x010800C4u)
#define OVK_PIXEL_FORMAT_Confidence8                   ((OVK_PIXEL_FORMAT)0x010800C6u)
#define OVK_PIXEL_FORMAT_R8                            ((OVK_PIXEL_FORMAT)0x010800C9u)
#define OVK_PIXEL_FORMAT_G8                            ((OVK_PIXEL_FORMAT)0x010800CDu)
#define OVK_PIXEL_FORMAT_B8                            ((OVK_PIXEL_FORMAT)0x010800D1u)
#define OVK_PIXEL_FORMAT_Data8                         ((OVK_PIXEL_FORMAT)0x01080116u)
#define OVK_PIXEL_FORMAT_Data8s                        ((OVK_PIXEL_FORMAT)0x01080117u)
#define OVK_PIXEL_FORMAT_Mono10p                       ((OVK_PIXEL_FORMAT)0x010A0046u)
#define OVK_PIXEL_FORMAT_BayerBG10p                    ((OVK_PIXEL_FORMAT)0x010A0052u)
#define OVK_PIXEL_FORMAT_BayerGB10p                    ((OVK_PIXEL_FORMAT)0x010A0054u)
#define OVK_PIXEL_FORMAT_BayerGR10p                    ((OVK_PIXEL_FORMAT)0x010A0056u)
#define OVK_PIXEL_FORMAT_BayerRG10p                    ((OVK_PIXEL_FORMAT)0x010A0058u)
#define OVK_PIXEL_FORMAT_SCF1WBWG10p                   ((OVK_PIXEL_FORMAT)0x010A0069u)
#define OVK_PIXEL_FORMAT_SCF1WGWB10p                   ((OVK_PIXEL_FORMAT)0x010A0070u)
#define OVK_PIXEL_FORMAT_SCF1WGWR10p                   ((OVK_PIXEL_FORMAT)0x010A0077u)
#define OVK_PIXEL_FORMAT_SCF1WRWG10p                   ((OVK_PIXEL_FORMAT)0x010A007Eu)
#define OVK_PIXEL_FORMAT_R10_Deprecated                ((OVK_PIXEL_FORMAT)0x010A00CAu)
#define OVK_PIXEL_FORMAT_G10_Deprecated                ((OVK_PIXEL_FORMAT)0x010A00CEu)
#define OVK_PIXEL_FORMAT_B10_Deprecated                ((OVK_PIXEL_FORMAT)0x010A00D2u)
#define OVK_PIXEL_FORMAT_Coord3D_A10p                  ((OVK_PIXEL_FORMAT)0x010A00D5u)
#define OVK_PIXEL_FORMAT_Coord3D_B10p                  ((OVK_PIXEL_FORMAT)0x010A00D6u)
#define OVK_PIXEL_FORMAT_Coord3D_C10p                  ((OVK_PIXEL_FORMAT)0x010A00D7u)
#define OVK_PIXEL_FORMAT_Mono10Packed                  ((OVK_PIXEL_FORMAT)0x010C0004u)
#define OVK_PIXEL_FORMAT_Mono12Packed                  ((OVK_PIXEL_FORMAT)0x010C0006u)
#define OVK_PIXEL_FORMAT_BayerGR10Packed               ((OVK_PIXEL_FORMAT)0x010C0026u)
#define OVK_PIXEL_FORMAT_BayerRG10Packed               ((OVK_PIXEL_FORMAT)0x010C0027u)
#define OVK_PIXEL_FORMAT_BayerGB10Packed               ((OVK_PIXEL_FORMAT)0x010C0028u)
#define OVK_PIXEL_FORMAT_BayerBG10Packed               ((OVK_PIXEL_FORMAT)0x010C0029u)
#define OVK_PIXEL_FORMAT_BayerGR12Packed               ((OVK_PIXEL_FORMAT)0x010C002Au)
#define OVK_PIXEL_FORMAT_BayerRG12Packed               ((OVK_PIXEL_FORMAT)0x010C002Bu)
#define OVK_PIXEL_FORMAT_BayerGB12Packed               ((OVK_PIXEL_FORMAT)0x010C002Cu)
#define OVK_PIXEL_FORMAT_BayerBG12Packed               ((OVK_PIXEL_FORMAT)0x010C002Du)
#define OVK_PIXEL_FORMAT_Mono12p                       ((OVK_PIXEL_FORMAT)0x010C0047u)
#define OVK_PIXEL_FORMAT_BayerBG12p                    ((OVK_PIXEL_FORMAT)0x010C0053u)
#define OVK_PIXEL_FORMAT_BayerGB12p                    ((OVK_PIXEL_FORMAT)0x010C0055u)
#define OVK_PIXEL_FORMAT_BayerGR12p                    ((OVK_PIXEL_FORMAT)0x010C0057u)
#define OVK_PIXEL_FORMAT_BayerRG12p                    ((OVK_PIXEL_FORMAT)0x010C0059u)
#define OVK_PIXEL_FORMAT_SCF1WBWG12p                   ((OVK_PIXEL_FORMAT)0x010C006Bu)
#define OVK_PIXEL_FORMAT_SCF1WGWB12p                   ((OVK_PIXEL_FORMAT)0x010C0072u)
#define OVK_PIXEL_FORMAT_SCF1WGWR12p                   ((OVK_PIXEL_FORMAT)0x010C0079u)
#define OVK_PIXEL_FORMAT_SCF1WRWG12p                   ((OVK_PIXEL_FORMAT)0x010C0080u)
#define OVK_PIXEL_FORMAT_R12_Deprecated                ((OVK_PIXEL_FORMAT)0x010C00CBu)
#define OVK_PIXEL_FORMAT_G12_Deprecated                ((OVK_PIXEL_FORMAT)0x010C00CFu)
#define OVK_PIXEL_FORMAT_B12_Deprecated                ((OVK_PIXEL_FORMAT)0x010C00D3u)
#define OVK_PIXEL_FORMAT_Coord3D_A12p                  ((OVK_PIXEL_FORMAT)0x010C00D8u)
#define OVK_PIXEL_FORMAT_Coord3D_B12p                  ((OVK_PIXEL_FORMAT)0x010C00D9u)
#define OVK_PIXEL_FORMAT_Coord3D_C12p                  ((OVK_PIXEL_FORMAT)0x010C00DAu)
#define OVK_PIXEL_FORMAT_Mono14p                       ((OVK_PIXEL_FORMAT)0x010E0104u)
#define OVK_PIXEL_FORMAT_BayerGR14p                    ((OVK_PIXEL_FORMAT)0x010E0105u)
#define OVK_PIXEL_FORMAT_BayerRG14p                    ((OVK_PIXEL_FORMAT)0x010E0106u)
#define OVK_PIXEL_FORMAT_BayerGB14p                    ((OVK_PIXEL_FORMAT)0x010E0107u)
#define OVK_PIXEL_FORMAT_BayerBG14p                    ((OVK_PIXEL_FORMAT)0x010E0108u)
#define OVK_PIXEL_FORMAT_Mono10                        ((OVK_PIXEL_FORMAT)0x01100003u)
#define OVK_PIXEL_FORMAT_Mono12                        ((OVK_PIXEL_FORMAT)0x01100005u)
#define OVK_PIXEL_FORMAT_Mono16                        ((OVK_PIXEL_FORMAT)0x01100007u)
#define OVK_PIXEL_FORMAT_BayerGR10                     ((OVK_PIXEL_FORMAT)0x0110000Cu)
#define OVK_PIXEL_FORMAT_BayerRG10                     ((OVK_PIXEL_FORMAT)0x0110000Du)
#define OVK_PIXEL_FORMAT_BayerGB10                     ((OVK_PIXEL_FORMAT)0x0110000Eu)
#define OVK_PIXEL_FORMAT_BayerBG10                     ((OVK_PIXEL_FORMAT)0x0110000Fu)
#define OVK_PIXEL_FORMAT_BayerGR12                     ((OVK_PIXEL_FORMAT)0x01100010u)
#define OVK_PIXEL_FORMAT_BayerRG12                     ((OVK_PIXEL_FORMAT)0x01100011u)
#define OVK_PIXEL_FORMAT_BayerGB12                     ((OVK_PIXEL_FORMAT)0x01100012u)
#define OVK_PIXEL_FORMAT_BayerBG12                     ((OVK_PIXEL_FORMAT)0x01100013u)
#define OVK_PIXEL_FORMAT_Mono14                        ((OVK_PIXEL_FORMAT)0x01100025u)
#define OVK_PIXEL_FORMAT_BayerGR16                     ((OVK_PIXEL_FORMAT)0x0110002Eu)
#define OVK_PIXEL_FORMAT_BayerRG16                     ((OVK_PIXEL_FORMAT)0x0110002Fu)
#define OVK_PIXEL_FORMAT_BayerGB16                     ((OVK_PIXEL_FORMAT)0x01100030u)
#define OVK_PIXEL_FORMAT_BayerBG16                     ((OVK_PIXEL_FORMAT)0x01100031u)
#define OVK_PIXEL_FORMAT_SCF1WBWG10                    ((OVK_PIXEL_FORMAT)0x01100068u)
#define OVK_PIXEL_FORMAT_SCF1WBWG12                    ((OVK_PIXEL_FORMAT)0x0110006Au)
#define OVK_PIXEL_FORMAT_SCF1WBWG14                    ((OVK_PIXEL_FORMAT)0x0110006Cu)
#define OVK_PIXEL_FORMAT_SCF1WBWG16                    ((OVK_PIXEL_FORMAT)0x0110006Du)
#define OVK_PIXEL_FORMAT_SCF1WGWB10                    ((OVK_PIXEL_FORMAT)0x0110006Fu)
#define OVK_PIXEL_FORMAT_SCF1WGWB12                    ((OVK_PIXEL_FORMAT)0x01100071u)
#define OVK_PIXEL_FORMAT_SCF1WGWB14                    ((OVK_PIXEL_FORMAT)0x01100073u)
#define OVK_PIXEL_FORMAT_SCF1WGWB16                    ((OVK_PIXEL_FORMAT)0x01100074u)
#define OVK_PIXEL_FORMAT_SCF1WGWR10                    ((OVK_PIXEL_FORMAT)0x01100076u)
#define OVK_PIXEL_FORMAT_SCF1WGWR12                    ((OVK_PIXEL_FORMAT)0x01100078u)
#define OVK_PIXEL_FORMAT_SCF1WGWR14                    ((OVK_PIXEL_FORMAT)0x0110007Au)
#define OVK_PIXEL_FORMAT_SCF1WGWR16                    ((OVK_PIXEL_FORMAT)0x0110007Bu)
#define OVK_PIXEL_FORMAT_SCF1WRWG10                    ((OVK_PIXEL_FORMAT)0x0110007Du)
#define OVK_PIXEL_FORMAT_SCF1WRWG12                    ((OVK_PIXEL_FORMAT)0x0110007Fu)
#define OVK_PIXEL_FORMAT_SCF1WRWG14                    ((OVK_PIXEL_FORMAT)0x01100081u)
#define OVK_PIXEL_FORMAT_SCF1WRWG16                    ((OVK_PIXEL_FORMAT)0x01100082u)
#define OVK_PIXEL_FORMAT_Coord3D_A16                   ((OVK_PIXEL_FORMAT)0x011000B6u)
#define OVK_PIXEL_FORMAT_Coord3D_B16                   ((OVK_PIXEL_FORMAT)0x011000B7u)
#define OVK_PIXEL_FORMAT_Coord3D_C16                   ((OVK_PIXEL_FORMAT)0x011000B8u)
#define OVK_PIXEL_FORMAT_Confidence16                  ((OVK_PIXEL_FORMAT)0x011000C7u)
#define OVK_PIXEL_FORMAT_R16                           ((OVK_PIXEL_FORMAT)0x011000CCu)
#define OVK_PIXEL_FORMAT_G16                           ((OVK_PIXEL_FORMAT)0x011000D0u)
#define OVK_PIXEL_FORMAT_B16                           ((OVK_PIXEL_FORMAT)0x011000D4u)
#define OVK_PIXEL_FORMAT_BayerGR14                     ((OVK_PIXEL_FORMAT)0x01100109u)
#define OVK_PIXEL_FORMAT_BayerRG14                     ((OVK_PIXEL_FORMAT)0x0110010Au)
#define OVK_PIXEL_FORMAT_BayerGB14                     ((OVK_PIXEL_FORMAT)0x0110010Bu)
#define OVK_PIXEL_FORMAT_BayerBG14                     ((OVK_PIXEL_FORMAT)0x0110010Cu)
#define OVK_PIXEL_FORMAT_Data16                        ((OVK_PIXEL_FORMAT)0x01100118u)
#define OVK_PIXEL_FORMAT_Data16s                       ((OVK_PIXEL_FORMAT)0x01100119u)
#define OVK_PIXEL_FORMAT_R10                           ((OVK_PIXEL_FORMAT)0x01100127u)
#define OVK_PIXEL_FORMAT_R12                           ((OVK_PIXEL_FORMAT)0x01100128u)
#define OVK_PIXEL_FORMAT_G10                           ((OVK_PIXEL_FORMAT)0x01100129u)
#define OVK_PIXEL_FORMAT_G12                           ((OVK_PIXEL_FORMAT)0x0110012Au)
#define OVK_PIXEL_FORMAT_B10                           ((OVK_PIXEL_FORMAT)0x0110012Bu)
#define OVK_PIXEL_FORMAT_B12                           ((OVK_PIXEL_FORMAT)0x0110012Cu)
#define OVK_PIXEL_FORMAT_Coord3D_A32f                  ((OVK_PIXEL_FORMAT)0x012000BDu)
#define OVK_PIXEL_FORMAT_Coord3D_B32f                  ((OVK_PIXEL_FORMAT)0x012000BEu)
#define OVK_PIXEL_FORMAT_Coord3D_C32f                  ((OVK_PIXEL_FORMAT)0x012000BFu)
#define OVK_PIXEL_FORMAT_Confidence32f                 ((OVK_PIXEL_FORMAT)0x012000C8u)
#define OVK_PIXEL_FORMAT_Mono32                        ((OVK_PIXEL_FORMAT)0x01200111u)
#define OVK_PIXEL_FORMAT_Data32                        ((OVK_PIXEL_FORMAT)0x0120011Au)
#define OVK_PIXEL_FORMAT_Data32s                       ((OVK_PIXEL_FORMAT)0x0120011Bu)
#define OVK_PIXEL_FORMAT_Data32f                       ((OVK_PIXEL_FORMAT)0x0120011Cu)
#define OVK_PIXEL_FORMAT_Data64                        ((OVK_PIXEL_FORMAT)0x0140011Du)
#define OVK_PIXEL_FORMAT_Data64s                       ((OVK_PIXEL_FORMAT)0x0140011Eu)
#define OVK_PIXEL_FORMAT_Data64f                       ((OVK_PIXEL_FORMAT)0x0140011Fu)
#define OVK_PIXEL_FORMAT_Coord3D_A64f                  ((OVK_PIXEL_FORMAT)0x01400120u)
#define OVK_PIXEL_FORMAT_Coord3D_B64f                  ((OVK_PIXEL_FORMAT)0x01400121u)
#define OVK_PIXEL_FORMAT_Coord3D_C64f                  ((OVK_PIXEL_FORMAT)0x01400122u)
#define OVK_PIXEL_FORMAT_YUV411_8_UYYVYY               ((OVK_PIXEL_FORMAT)0x020C001Eu)
#define OVK_PIXEL_FORMAT_YCbCr411_8_CbYYCrYY           ((OVK_PIXEL_FORMAT)0x020C003Cu)
#define OVK_PIXEL_FORMAT_YCbCr601_411_8_CbYYCrYY       ((OVK_PIXEL_FORMAT)0x020C003Fu)
#define OVK_PIXEL_FORMAT_YCbCr709_411_8_CbYYCrYY       ((OVK_PIXEL_FORMAT)0x020C0042u)
#define OVK_PIXEL_FORMAT_YUV411_8_YYUYYV               ((OVK_PIXEL_FORMAT)0x020C005Au)
#define OVK_PIXEL_FORMAT_YCbCr2020_411_8_CbYYCrYY      ((OVK_PIXEL_FORMAT)0x020C00F9u)
#define OVK_PIXEL_FORMAT_YCbCr420_8_YY_CbCr_Semiplanar ((OVK_PIXEL_FORMAT)0x020C0112u)
#define OVK_PIXEL_FORMAT_YCbCr420_8_YY_CrCb_Semiplanar ((OVK_PIXEL_FORMAT)0x020C0114u)
#define OVK_PIXEL_FORMAT_YUV422_8_UYVY                 ((OVK_PIXEL_FORMAT)0x0210001Fu)
#define OVK_PIXEL_FORMAT_YUV422_8                      ((OVK_PIXEL_FORMAT)0x02100032u)
#define OVK_PIXEL_FORMAT_RGB565p                       ((OVK_PIXEL_FORMAT)0x02100035u)
#define OVK_PIXEL_FORMAT_BGR565p                       ((OVK_PIXEL_FORMAT)0x02100036u)
#define OVK_PIXEL_FORMAT_YCbCr422_8                    ((OVK_PIXEL_FORMAT)0x0210003Bu)
#define OVK_PIXEL_FORMAT_YCbCr601_422_8                ((OVK_PIXEL_FORMAT)0x0210003Eu)
#define OVK_PIXEL_FORMAT_YCbCr709_422_8                ((OVK_PIXEL_FORMAT)0x02100041u)
#define OVK_PIXEL_FORMAT_YCbCr422_8_CbYCrY             ((OVK_PIXEL_FORMAT)0x02100043u)
#define OVK_PIXEL_FORMAT_YCbCr601_422_8_CbYCrY         ((OVK_PIXEL_FORMAT)0x02100044u)
#define OVK_PIXEL_FORMAT_YCbCr709_422_8_CbYCrY         ((OVK_PIXEL_FORMAT)0x02100045u)
#define OVK_PIXEL_FORMAT_BiColorRGBG8                  ((OVK_PIXEL_FORMAT)0x021000A5u)
#define OVK_PIXEL_FORMAT_BiColorBGRG8                  ((OVK_PIXEL_FORMAT)0x021000A6u)
#define OVK_PIXEL_FORMAT_Coord3D_AC8                   ((OVK_PIXEL_FORMAT)0x021000B4u)
#define OVK_PIXEL_FORMAT_Coord3D_AC8_Planar            ((OVK_PIXEL_FORMAT)0x021000B5u)
#define OVK_PIXEL_FORMAT_YCbCr2020_422_8               ((OVK_PIXEL_FORMAT)0x021000FAu)
#define OVK_PIXEL_FORMAT_YCbCr2020_422_8_CbYCrY        ((OVK_PIXEL_FORMAT)0x021000FBu)
#define OVK_PIXEL_FORMAT_YCbCr422_8_YY_CbCr_Semiplanar ((OVK_PIXEL_FORMAT)0x02100113u)
#define OVK_PIXEL_FORMAT_YCbCr422_8_YY_CrCb_Semiplanar ((OVK_PIXEL_FORMAT)0x02100115u)
#define OVK_PIXEL_FORMAT_YCbCr422_10p                  ((OVK_PIXEL_FORMAT)0x02140087u)
#define OVK_PIXEL_FORMAT_YCbCr601_422_10p              ((OVK_PIXEL_FORMAT)0x0214008Eu)
#define OVK_PIXEL_FORMAT_YCbCr709_422_10p              ((OVK_PIXEL_FORMAT)0x02140096u)
#define OVK_PIXEL_FORMAT_YCbCr422_10p_CbYCrY           ((OVK_PIXEL_FORMAT)0x0214009Au)
#define OVK_PIXEL_FORMAT_YCbCr601_422_10p_CbYCrY       ((OVK_PIXEL_FORMAT)0x0214009Eu)
#define OVK_PIXEL_FORMAT_YCbCr709_422_10p_CbYCrY       ((OVK_PIXEL_FORMAT)0x021400A2u)
#define OVK_PIXEL_FORMAT_BiColorRGBG10p                ((OVK_PIXEL_FORMAT)0x021400A8u)
#define OVK_PIXEL_FORMAT_BiColorBGRG10p                ((OVK_PIXEL_FORMAT)0x021400AAu)
#define OVK_PIXEL_FORMAT_Coord3D_AC10p                 ((OVK_PIXEL_FORMAT)0x021400F0u)
#define OVK_PIXEL_FORMAT_Coord3D_AC10p_Planar          ((OVK_PIXEL_FORMAT)0x021400F1u)
#define OVK_PIXEL_FORMAT_YCbCr2020_422_10p             ((OVK_PIXEL_FORMAT)0x021400FEu)
#define OVK_PIXEL_FORMAT_YCbCr2020_422_10p_CbYCrY      ((OVK_PIXEL_FORMAT)0x021400FFu)
#define OVK_PIXEL_FORMAT_RGB8                          ((OVK_PIXEL_FORMAT)0x02180014u)
#define OVK_PIXEL_FORMAT_BGR8                          ((OVK_PIXEL_FORMAT)0x02180015u)
#define OVK_PIXEL_FORMAT_YUV8_UYV                      ((OVK_PIXEL_FORMAT)0x02180020u)
#define OVK_PIXEL_FORMAT_RGB8_Planar                   ((OVK_PIXEL_FORMAT)0x02180021u)
#define OVK_PIXEL_FORMAT_YCbCr8_CbYCr                  ((OVK_PIXEL_FORMAT)0x0218003Au)
#define OVK_PIXEL_FORMAT_YCbCr601_8_CbYCr              ((OVK_PIXEL_FORMAT)0x0218003Du)
#define OVK_PIXEL_FORMAT_YCbCr709_8_CbYCr              ((OVK_PIXEL_FORMAT)0x02180040u)
#define OVK_PIXEL_FORMAT_YCbCr8                        ((OVK_PIXEL_FORMAT)0x0218005Bu)
#define OVK_PIXEL_FORMAT_YCbCr422_12p                  ((OVK_PIXEL_FORMAT)0x02180088u)
#define OVK_PIXEL_FORMAT_YCbCr601_422_12p              ((OVK_PIXEL_FORMAT)0x02180090u)
#define OVK_PIXEL_FORMAT_YCbCr709_422_12p              ((OVK_PIXEL_FORMAT)0x02180098u)
#define OVK_PIXEL_FORMAT_YCbCr422_12p_CbYCrY           ((OVK_PIXEL_FORMAT)0x0218009Cu)
#define OVK_PIXEL_FORMAT_YCbCr601_422_12p_CbYCrY       ((OVK_PIXEL_FORMAT)0x021800A0u)
#define OVK_PIXEL_FORMAT_YCbCr709_422_12p_CbYCrY       ((OVK_PIXEL_FORMAT)0x021800A4u)
#define OVK_PIXEL_FORMAT_BiColorRGBG12p                ((OVK_PIXEL_FORMAT)0x021800ACu)
#define OVK_PIXEL_FORMAT_BiColorBGRG12p                ((OVK_PIXEL_FORMAT)0x021800AEu)
#define OVK_PIXEL_FORMAT_Coord3D_ABC8                  ((OVK_PIXEL_FORMAT)0x021800B2u)
#define OVK_PIXEL_FORMAT_Coord3D_ABC8_Planar           ((OVK_PIXEL_FORMAT)0x021800B3u)
#define OVK_PIXEL_FORMAT_Coord3D_AC12p                 ((OVK_PIXEL_FORMAT)0x021800F2u)
#define OVK_PIXEL_FORMAT_Coord3D_AC12p_Planar          ((OVK_PIXEL_FORMAT)0x021800F3u)
#define OVK_PIXEL_FORMAT_YCbCr2020_8_CbYCr             ((OVK_PIXEL_FORMAT)0x021800F4u)
#define OVK_PIXEL_FORMAT_YCbCr2020_422_12p             ((OVK_PIXEL_FORMAT)0x02180102u)
#define OVK_PIXEL_FORMAT_YCbCr2020_422_12p_CbYCrY      ((OVK_PIXEL_FORMAT)0x02180103u)
#define OVK_PIXEL_FORMAT_BGR10p                        ((OVK_PIXEL_FORMAT)0x021E0048u)
#define OVK_PIXEL_FORMAT_RGB10p                        ((OVK_PIXEL_FORMAT)0x021E005Cu)
#define OVK_PIXEL_FORMAT_YCbCr10p_CbYCr                ((OVK_PIXEL_FORMAT)0x021E0084u)
#define OVK_PIXEL_FORMAT_YCbCr601_10p_CbYCr            ((OVK_PIXEL_FORMAT)0x021E008Au)
#define OVK_PIXEL_FORMAT_YCbCr709_10p_CbYCr            ((OVK_PIXEL_FORMAT)0x021E0092u)
#define OVK_PIXEL_FORMAT_Coord3D_ABC10p                ((OVK_PIXEL_FORMAT)0x021E00DBu)
#define OVK_PIXEL_FORMAT_Coord3D_ABC10p_Planar         ((OVK_PIXEL_FORMAT)0x021E00DCu)
#define OVK_PIXEL_FORMAT_YCbCr2020_10p_CbYCr           ((OVK_PIXEL_FORMAT)0x021E00F6u)
#define OVK_PIXEL_FORMAT_RGBa8                         ((OVK_PIXEL_FORMAT)0x02200016u)
#define OVK_PIXEL_FORMAT_BGRa8                         ((OVK_PIXEL_FORMAT)0x02200017u)
#define OVK_PIXEL_FORMAT_RGB10V1Packed                 ((OVK_PIXEL_FORMAT)0x0220001Cu)
#define OVK_PIXEL_FORMAT_RGB10p32                      ((OVK_PIXEL_FORMAT)0x0220001Du)
#define OVK_PIXEL_FORMAT_YCbCr422_10                   ((OVK_PIXEL_FORMAT)0x02200065u)
#define OVK_PIXEL_FORMAT_YCbCr422_12                   ((OVK_PIXEL_FORMAT)0x02200066u)
#define OVK_PIXEL_FORMAT_YCbCr601_422_10               ((OVK_PIXEL_FORMAT)0x0220008Du)
#define OVK_PIXEL_FORMAT_YCbCr601_422_12               ((OVK_PIXEL_FORMAT)0x0220008Fu)
#define OVK_PIXEL_FORMAT_YCbCr709_422_10               ((OVK_PIXEL_FORMAT)0x02200095u)
#define OVK_PIXEL_FORMAT_YCbCr709_422_12               ((OVK_PIXEL_FORMAT)0x02200097u)
#define OVK_PIXEL_FORMAT_YCbCr422_10_CbYCrY            ((OVK_PIXEL_FORMAT)0x02200099u)
#define OVK_PIXEL_FORMAT_YCbCr422_12_CbYCrY            ((OVK_PIXEL_FORMAT)0x0220009Bu)
#define OVK_PIXEL_FORMAT_YCbCr601_422_10_CbYCrY        ((OVK_PIXEL_FORMAT)0x0220009Du)
#define OVK_PIXEL_FORMAT_YCbCr601_422_12_CbYCrY        ((OVK_PIXEL_FORMAT)0x0220009Fu)
#define OVK_PIXEL_FORMAT_YCbCr709_422_10_CbYCrY        ((OVK_PIXEL_FORMAT)0x022000A1u)
#define OVK_PIXEL_FORMAT_YCbCr709_422_12_CbYCrY        ((OVK_PIXEL_FORMAT)0x022000A3u)
#define OVK_PIXEL_FORMAT_BiColorRGBG10                 ((OVK_PIXEL_FORMAT)0x022000A7u)
#define OVK_PIXEL_FORMAT_BiColorBGRG10                 ((OVK_PIXEL_FORMAT)0x022000A9u)
#define OVK_PIXEL_FORMAT_BiColorRGBG12                 ((OVK_PIXEL_FORMAT)0x022000ABu)
#define OVK_PIXEL_FORMAT_BiColorBGRG12                 ((OVK_PIXEL_FORMAT)0x022000ADu)
#define OVK_PIXEL_FORMAT_Coord3D_AC16                  ((OVK_PIXEL_FORMAT)0x022000BBu)
#define OVK_PIXEL_FORMAT_Coord3D_AC16_Planar           ((OVK_PIXEL_FORMAT)0x022000BCu)
#define OVK_PIXEL_FORMAT_YCbCr2020_422_10              ((OVK_PIXEL_FORMAT)0x022000FCu)
#define OVK_PIXEL_FORMAT_YCbCr2020_422_10_CbYCrY       ((OVK_PIXEL_FORMAT)0x022000FDu)
#define OVK_PIXEL_FORMAT_YCbCr2020_422_12              ((OVK_PIXEL_FORMAT)0x02200100u)
#define OVK_PIXEL_FORMAT_YCbCr2020_422_12_CbYCrY       ((OVK_PIXEL_FORMAT)0x02200101u)
#define OVK_PIXEL_FORMAT_RGB12V1Packed                 ((OVK_PIXEL_FORMAT)0x02240034u)
#define OVK_PIXEL_FORMAT_BGR12p                        ((OVK_PIXEL_FORMAT)0x02240049u)
#define OVK_PIXEL_FORMAT_RGB12p                        ((OVK_PIXEL_FORMAT)0x0224005Du)
#define OVK_PIXEL_FORMAT_YCbCr12p_CbYCr                ((OVK_PIXEL_FORMAT)0x02240086u)
#define OVK_PIXEL_FORMAT_YCbCr601_12p_CbYCr            ((OVK_PIXEL_FORMAT)0x0224008Cu)
#define OVK_PIXEL_FORMAT_YCbCr709_12p_CbYCr            ((OVK_PIXEL_FORMAT)0x02240094u)
#define OVK_PIXEL_FORMAT_Coord3D_ABC12p                ((OVK_PIXEL_FORMAT)0x022400DEu)
#define OVK_PIXEL_FORMAT_Coord3D_ABC12p_Planar         ((OVK_PIXEL_FORMAT)0x022400DFu)
#define OVK_PIXEL_FORMAT_YCbCr2020_12p_CbYCr           ((OVK_PIXEL_FORMAT)0x022400F8u)
#define OVK_PIXEL_FORMAT_BGRa10p                       ((OVK_PIXEL_FORMAT)0x0228004Du)
#define OVK_PIXEL_FORMAT_RGBa10p                       ((OVK_PIXEL_FORMAT)0x02280060u)
#define OVK_PIXEL_FORMAT_RGB10                         ((OVK_PIXEL_FORMAT)0x02300018u)
#define OVK_PIXEL_FORMAT_BGR10                         ((OVK_PIXEL_FORMAT)0x02300019u)
#define OVK_PIXEL_FORMAT_RGB12                         ((OVK_PIXEL_FORMAT)0x0230001Au)
#define OVK_PIXEL_FORMAT_BGR12                         ((OVK_PIXEL_FORMAT)0x0230001Bu)
#define OVK_PIXEL_FORMAT_RGB10_Planar                  ((OVK_PIXEL_FORMAT)0x02300022u)
#define OVK_PIXEL_FORMAT_RGB12_Planar                  ((OVK_PIXEL_FORMAT)0x02300023u)
#define OVK_PIXEL_FORMAT_RGB16_Planar                  ((OVK_PIXEL_FORMAT)0x02300024u)
#define OVK_PIXEL_FORMAT_RGB16                         ((OVK_PIXEL_FORMAT)0x02300033u)
#define OVK_PIXEL_FORMAT_BGR14                         ((OVK_PIXEL_FORMAT)0x0230004Au)
#define OVK_PIXEL_FORMAT_BGR16                         ((OVK_PIXEL_FORMAT)0x0230004Bu)
#define OVK_PIXEL_FORMAT_BGRa12p                       ((OVK_PIXEL_FORMAT)0x0230004Fu)
#define OVK_PIXEL_FORMAT_RGB14                         ((OVK_PIXEL_FORMAT)0x0230005Eu)
#define OVK_PIXEL_FORMAT_RGBa12p                       ((OVK_PIXEL_FORMAT)0x02300062u)
#define OVK_PIXEL_FORMAT_YCbCr10_CbYCr                 ((OVK_PIXEL_FORMAT)0x02300083u)
#define OVK_PIXEL_FORMAT_YCbCr12_CbYCr                 ((OVK_PIXEL_FORMAT)0x02300085u)
#define OVK_PIXEL_FORMAT_YCbCr601_10_CbYCr             ((OVK_PIXEL_FORMAT)0x02300089u)
#define OVK_PIXEL_FORMAT_YCbCr601_12_CbYCr             ((OVK_PIXEL_FORMAT)0x0230008Bu)
#define OVK_PIXEL_FORMAT_YCbCr709_10_CbYCr             ((OVK_PIXEL_FORMAT)0x02300091u)
#define OVK_PIXEL_FORMAT_YCbCr709_12_CbYCr             ((OVK_PIXEL_FORMAT)0x02300093u)
#define OVK_PIXEL_FORMAT_Coord3D_ABC16                 ((OVK_PIXEL_FORMAT)0x023000B9u)
#define OVK_PIXEL_FORMAT_Coord3D_ABC16_Planar          ((OVK_PIXEL_FORMAT)0x023000BAu)
#define OVK_PIXEL_FORMAT_YCbCr2020_10_CbYCr            ((OVK_PIXEL_FORMAT)0x023000F5u)
#define OVK_PIXEL_FORMAT_YCbCr2020_12_CbYCr            ((OVK_PIXEL_FORMAT)0x023000F7u)
#define OVK_PIXEL_FORMAT_BGRa10                        ((OVK_PIXEL_FORMAT)0x0240004Cu)
#define OVK_PIXEL_FORMAT_BGRa12                        ((OVK_PIXEL_FORMAT)0x0240004Eu)
#define OVK_PIXEL_FORMAT_BGRa14                        ((OVK_PIXEL_FORMAT)0x02400050u)
#define OVK_PIXEL_FORMAT_BGRa16                        ((OVK_PIXEL_FORMAT)0x02400051u)
#define OVK_PIXEL_FORMAT_RGBa10                        ((OVK_PIXEL_FORMAT)0x0240005Fu)
#define OVK_PIXEL_FORMAT_RGBa12                        ((OVK_PIXEL_FORMAT)0x02400061u)
#define OVK_PIXEL_FORMAT_RGBa14                        ((OVK_PIXEL_FORMAT)0x02400063u)
#define OVK_PIXEL_FORMAT_RGBa16                        ((OVK_PIXEL_FORMAT)0x02400064u)
#define OVK_PIXEL_FORMAT_Coord3D_AC32f                 ((OVK_PIXEL_FORMAT)0x024000C2u)
#define OVK_PIXEL_FORMAT_Coord3D_AC32f_Planar          ((OVK_PIXEL_FORMAT)0x024000C3u)
#define OVK_PIXEL_FORMAT_Coord3D_ABC32f                ((OVK_PIXEL_FORMAT)0x026000C0u)
#define OVK_PIXEL_FORMAT_Coord3D_ABC32f_Planar         ((OVK_PIXEL_FORMAT)0x026000C1u)
#define OVK_PIXEL_FORMAT_Coord3D_AC64f                 ((OVK_PIXEL_FORMAT)0x02800125u)
#define OVK_PIXEL_FORMAT_Coord3D_AC64f_Planar          ((OVK_PIXEL_FORMAT)0x02800126u)
#define OVK_PIXEL_FORMAT_Coord3D_ABC64f                ((OVK_PIXEL_FORMAT)0x02C00123u)
#define OVK_PIXEL_FORMAT_Coord3D_ABC64f_Planar         ((OVK_PIXEL_FORMAT)0x02C00124u)
#define OVK_PIXEL_FORMAT_PolarizedMono8                ((OVK_PIXEL_FORMAT)0x8108000Au)
#define OVK_PIXEL_FORMAT_PolarizedBayerBG8             ((OVK_PIXEL_FORMAT)0x8108000Du)
#define OVK_PIXEL_FORMAT_RzMono10g                     ((OVK_PIXEL_FORMAT)0x810A0110u)
#define OVK_PIXEL_FORMAT_RzBayerBG10g                  ((OVK_PIXEL_FORMAT)0x810A0114u)
#define OVK_PIXEL_FORMAT_RzBayerGB10g                  ((OVK_PIXEL_FORMAT)0x810A0115u)
#define OVK_PIXEL_FORMAT_RzBayerGR10g                  ((OVK_PIXEL_FORMAT)0x810A0116u)
#define OVK_PIXEL_FORMAT_RzBayerRG10g                  ((OVK_PIXEL_FORMAT)0x810A0117u)
#define OVK_PIXEL_FORMAT_PolarizedMono12p              ((OVK_PIXEL_FORMAT)0x810C000Bu)
#define OVK_PIXEL_FORMAT_PolarizedBayerBG12p           ((OVK_PIXEL_FORMAT)0x810C000Eu)
#define OVK_PIXEL_FORMAT_PolarizedMono12Packed         ((OVK_PIXEL_FORMAT)0x810C0010u)
#define OVK_PIXEL_FORMAT_PolarizedBayerBG12Packed      ((OVK_PIXEL_FORMAT)0x810C0011u)
#define OVK_PIXEL_FORMAT_RzMono12g                     ((OVK_PIXEL_FORMAT)0x810C0111u)
#define OVK_PIXEL_FORMAT_RzBayerBG12g                  ((OVK_PIXEL_FORMAT)0x810C0118u)
#define OVK_PIXEL_FORMAT_RzBayerGB12g                  ((OVK_PIXEL_FORMAT)0x810C0119u)
#define OVK_PIXEL_FORMAT_RzBayerGR12g                  ((OVK_PIXEL_FORMAT)0x810C011Au)
#define OVK_PIXEL_FORMAT_RzBayerRG12g                  ((OVK_PIXEL_FORMAT)0x810C011Bu)
#define OVK_PIXEL_FORMAT_PolarizedMono16               ((OVK_PIXEL_FORMAT)0x8110000Cu)
#define OVK_PIXEL_FORMAT_PolarizedBayerBG16            ((OVK_PIXEL_FORMAT)0x8110000Fu)
#define OVK_PIXEL_FORMAT_RzYUV420_8_YUV_Planar         ((OVK_PIXEL_FORMAT)0x820C0120u)
#define OVK_PIXEL_FORMAT_RzYUV420_8_YVU_Planar         ((OVK_PIXEL_FORMAT)0x820C0121u)
#define OVK_PIXEL_FORMAT_PolarizedADIMono8             ((OVK_PIXEL_FORMAT)0x82200100u)
#define OVK_PIXEL_FORMAT_PolarizedQuadMono8            ((OVK_PIXEL_FORMAT)0x82200104u)
#define OVK_PIXEL_FORMAT_PolarizedQuadBG8              ((OVK_PIXEL_FORMAT)0x82200106u)
#define OVK_PIXEL_FORMAT_PolarizedADIMono16            ((OVK_PIXEL_FORMAT)0x82400101u)
#define OVK_PIXEL_FORMAT_PolarizedADIRGB8              ((OVK_PIXEL_FORMAT)0x82400102u)
#define OVK_PIXEL_FORMAT_PolarizedQuadMono16           ((OVK_PIXEL_FORMAT)0x82400105u)
#define OVK_PIXEL_FORMAT_PolarizedQuadBG16             ((OVK_PIXEL_FORMAT)0x82400107u)
#define OVK_PIXEL_FORMAT_PolarizedADIRGB16             ((OVK_PIXEL_FORMAT)0x82800103u)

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
/* Whether the library converts images of source into destination: a question
   about the formats alone. Images smaller than the pair's minimum size (a Bayer
   image narrower than 4 pixels into BGRa8, for example) fail when they are
   converted, with code 8, and nothing is written. */
OVK_API bool ovk_pixelformat_can_transform(OVK_PIXEL_FORMAT source, OVK_PIXEL_FORMAT destination);
/* The pixel formats source converts into, through a caller array of
   *dest_length elements (NULL: only the count). *dest_length is set on success
   and on code 50; a source without conversions (code 7) leaves it unchanged. */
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
   writable destination of the same size. A conversion that cannot be made at
   this size fails with code 8 before anything of the destination is written. */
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

/* On failure the allocator's context stays with the caller: release is not called. */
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

/* Called when a property may have changed; add a reference to keep prop.
   It runs on the thread that made the change known: the program's, or one of
   the device's (its events, its polling). Each call holds the device: it may be
   closed and let go meanwhile without waiting for the call, which then holds
   its last reference, and the device closes once the callback has returned.
   After the close no further notification comes unless something else (a
   buffer the program holds) still keeps the device open. */
typedef void (*ovk_prop_notification)(OVK_PROPERTY* prop, void* user_data);
/* Called once with the user data when a registration goes away; never for a
   registration that failed (the user data stays with the caller). */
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
/* Removal: from another thread while this handler runs, waits until that call has
   returned, so what the handler uses may be freed afterwards; from inside the handler
   itself, returns at once (the handler is not called again). */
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
/* Called once when the registration ends (removal or the handle's end); may be NULL.
   Never called for a registration that failed. */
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
/* Removal: from another thread while this handler runs, waits until that call has
   returned, so what the handler uses may be freed afterwards; from inside the handler
   itself, returns at once (the handler is not called again). */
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
       min_buffers_required of them; otherwise the sink allocates only that
       minimum, often a single buffer. A frame that arrives while every buffer
       waits to be popped or is held by the program is lost (at 100 frames/s a
       callback that stalls 100 ms on one buffer loses 9): allocate room for
       the frames the program holds at once and for those that arrive during
       its longest stall, 8 to 16 for most programs. */
    bool (*sink_connected)(OVK_SINK* sink, void* context, const OVK_IMAGE_TYPE* frame_type,
                           size_t min_buffers_required);
    /* At stream stop. */
    void (*sink_disconnected)(OVK_SINK* sink, void* context);
    /* On the sink's own delivery thread, called again at once while frames stay
       queued, so pop them: all per call or some (max_output_buffers drops the
       oldest when the program falls behind). Frames still queued at stream stop
       go back unseen; popped ones stay valid. Stopping the stream or closing the
       device from here fails. */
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

/* On success the sink owns callback_context and the allocator's context and
   releases each through its release callback when it goes. On failure both
   stay with the caller: no callback is called, release included. */
OVK_API bool ovk_queuesink_create(OVK_SINK** ppSink, const OVK_QUEUESINK_CONFIG* config);
OVK_API bool ovk_queuesink_get_queue_sizes(const OVK_SINK* pSink, OVK_QUEUESINK_QUEUE_SIZES* sizes);
/* Code 9 (not logged) when no frame is queued. The popped buffer is the caller's
   reference: release it with ovk_imagebuffer_unref; while held, a frame as the
   camera sent it keeps its device open; a converted frame (the sink asked for
   another format) is the library's own copy and does not. */
OVK_API bool ovk_queuesink_pop_output_buffer(OVK_SINK* pSink, OVK_IMAGE_BUFFER** ppImageBuffer);
/* Announces count more buffers at the stream's source and queues them for
   filling: from sink_connected (see there), or at any time while streaming to
   take more. Code 38 outside a stream (before it starts, after it stops). */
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

/* On failure the allocator's context stays with the caller: release is not called. */
OVK_API bool ovk_snapsink_create(OVK_SINK** ppSink, const OVK_SNAPSINK_CONFIG* config);
/* A negative timeout waits until the frame arrives or the stream stops (code 53);
   code 27 when the timeout passes. When the camera is lost, waiting calls end at
   once with code 13, and later calls fail so until the stream stops. The buffer
   is the caller's reference: release it with ovk_imagebuffer_unref; while held, a
   frame as the camera sent it keeps its device open (a converted frame does not,
   see the queue sink). */
OVK_API bool ovk_snapsink_snap_single(const OVK_SINK* pSink, OVK_IMAGE_BUFFER** ppImageBuffer, int64_t timeout_ms);
/* The number of frames stored; on a timeout (code 27) the frames that came,
   the rest of the list set to NULL. A lost camera (code 13) gives 0, and the
   frames that came for an incomplete sequence go back. Each stored buffer is
   the caller's reference (ovk_imagebuffer_unref each); while held, one as the
   camera sent it keeps its device open (a converted one does not). */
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
/* Runs once with user_ptr when the registration ends (removal, or the handle goes);
   never for a registration that failed. */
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
/* Removal: from another thread while this handler runs, waits until that call has
   returned, so what the handler uses may be freed afterwards; from inside the handler
   itself, returns at once (the handler is not called again). */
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

/* ---- Grabber -------------------------------------------------------------------- */

/* The object through which a program uses one camera: it opens a device, binds
   a sink and/or a display to its stream, and starts and stops it. */
#ifdef __cplusplus
namespace ovk { namespace c_interface { struct OVK_GRABBER; } }
using ovk::c_interface::OVK_GRABBER;
#else
typedef struct OVK_GRABBER OVK_GRABBER;
#endif

/* Runs on the grabber's own device-lost thread; it may call back into the grabber
   (closing the device included) but must not release the last reference to it. */
typedef void (*ovk_grabber_device_lost_handler)(OVK_GRABBER* grabber, void* user_ptr);
/* Runs once with user_ptr when a registration ends; may be NULL. Never called
   for a registration that failed. */
typedef void (*ovk_grabber_device_lost_deleter)(void* user_ptr);
/* Supplies the memory of a saved device state; the program owns and frees it. */
typedef void* (*ovk_device_state_allocator)(size_t size);

OVK_API bool ovk_grabber_create(OVK_GRABBER** ppGrabber);
OVK_API OVK_GRABBER* ovk_grabber_ref(OVK_GRABBER* pGrabber);
OVK_API void ovk_grabber_unref(OVK_GRABBER* pGrabber);

/* A close of the same camera that still runs on a thread of the library's own is
   waited for first (at most 5 s), so that a camera closed from a callback opens
   again as soon as that callback has returned. */
OVK_API bool ovk_grabber_device_open(OVK_GRABBER* pGrabber, OVK_DEVICE_INFO* dev);
/* The identifier is a model name, unique name, serial number, user-defined name,
   IPv4 address or MAC address that names exactly one connected device. */
OVK_API bool ovk_grabber_device_open_by_identifier(OVK_GRABBER* pGrabber, const char* identifier);
/* Opens the device a saved state names and restores its features. */
OVK_API bool ovk_grabber_device_open_from_state(OVK_GRABBER* pGrabber, const void* data, size_t data_size);
OVK_API bool ovk_grabber_device_open_from_state_file(OVK_GRABBER* pGrabber, const char* file_path);
/* The open device and all its features as a JSON document (no terminating zero). */
OVK_API bool ovk_grabber_device_save_state(OVK_GRABBER* pGrabber, ovk_device_state_allocator alloc, void** ppData,
                                           size_t* data_size);
OVK_API bool ovk_grabber_device_save_state_to_file(OVK_GRABBER* pGrabber, const char* file_path);
/* True also when no device was open. An image buffer of the device that the
   program still holds (a frame as the camera sent it; a converted frame is a
   copy and does not count), or a snap call on its stream that has not returned
   yet, keeps the device open until it is let go; only then can it be opened
   again. So does a callback that is running meanwhile on one of the device's
   threads (a property notification, which holds the device for its call, or a
   sink's callback holding a buffer): the close does not wait for it, and the
   device closes on a thread of the library's own shortly after that callback
   has returned; an open of the camera meanwhile waits for that close. */
OVK_API bool ovk_grabber_device_close(OVK_GRABBER* pGrabber);
OVK_API bool ovk_grabber_is_device_open(OVK_GRABBER* pGrabber);
/* Open and not lost. */
OVK_API bool ovk_grabber_is_device_valid(OVK_GRABBER* pGrabber);
OVK_API bool ovk_grabber_get_device(OVK_GRABBER* pGrabber, OVK_DEVICE_INFO** ppDev);
/* The camera's own features; the handle does not keep the device open. */
OVK_API bool ovk_grabber_device_get_property_map(OVK_GRABBER* pGrabber, OVK_PROPERTY_MAP** ppPropertyMap);
/* The producer's device-module features; the handle does not keep the device open. */
OVK_API bool ovk_grabber_driver_get_property_map(OVK_GRABBER* pGrabber, OVK_PROPERTY_MAP** ppPropertyMap);

/* Sink and display may not both be NULL; a sink serves one grabber at a time.
   start_acquisition true also executes AcquisitionStart on the camera; false
   leaves the stream ready (buffers queued) and the start to the program
   (ovk_grabber_acquisition_start, e.g. after setting up triggers). */
OVK_API bool ovk_grabber_stream_setup(OVK_GRABBER* pGrabber, OVK_SINK* sink, OVK_DISPLAY* display,
                                      bool start_acquisition);
/* Stops acquisition and the stream and lets the sink go (frames it still queues
   go back). Safe teardown: stream_stop, device_close, then unref the buffers,
   sinks and grabber in any order. Close stops a running stream itself and the
   last grabber unref closes the device, so both may be skipped (but not from a
   sink callback or device-lost handler); a camera's buffer still held only
   delays the device's real close until its unref (a converted one does not). */
OVK_API bool ovk_grabber_stream_stop(OVK_GRABBER* pGrabber);
OVK_API bool ovk_grabber_acquisition_start(OVK_GRABBER* pGrabber);
OVK_API bool ovk_grabber_acquisition_stop(OVK_GRABBER* pGrabber);
OVK_API bool ovk_grabber_is_streaming(OVK_GRABBER* pGrabber);
OVK_API bool ovk_grabber_is_acquisition_active(OVK_GRABBER* pGrabber);
/* *ppSink is NULL when no sink is bound. */
OVK_API bool ovk_grabber_get_sink(OVK_GRABBER* pGrabber, OVK_SINK** ppSink);
OVK_API bool ovk_grabber_get_display(OVK_GRABBER* pGrabber, OVK_DISPLAY** ppDisplay);

OVK_API bool ovk_grabber_get_stream_stats(OVK_GRABBER* pGrabber, OVK_STREAM_STATS* stats);
OVK_API bool ovk_grabber_get_stream_stats_v2(OVK_GRABBER* pGrabber, OVK_STREAM_STATS_V2* stats);
OVK_API bool ovk_dbg_grabber_device_buffer_stats(OVK_GRABBER* pGrabber, OVK_DBG_BUFFER_STATS* stats);
OVK_API bool ovk_dbg_grabber_transform_buffer_stats(OVK_GRABBER* pGrabber, OVK_DBG_BUFFER_STATS* stats);

OVK_API bool ovk_grabber_event_add_device_lost(OVK_GRABBER* pGrabber, ovk_grabber_device_lost_handler handler,
                                               void* user_ptr, ovk_grabber_device_lost_deleter deleter);
/* Removal: from another thread while this handler runs, waits until that call has
   returned, so what the handler uses may be freed afterwards; from inside the handler
   itself, returns at once (the handler is not called again). */
OVK_API bool ovk_grabber_event_remove_device_lost(OVK_GRABBER* pGrabber, ovk_grabber_device_lost_handler handler,
                                                  void* user_ptr);

#ifdef __cplusplus
}
#endif

#endif /* OVKCORE_H */
