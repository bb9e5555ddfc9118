/*
 * The GenTL C interface as producers and consumers of this project use it:
 * handle types, result codes, information commands, event and buffer records,
 * and the 65 entry points with their function-pointer types.
 *
 * Valid C and C++. In C++ every name lives in namespace GenTL; the entry points
 * have C linkage either way, so a producer defines them under their plain names
 * and a consumer resolves them with dlsym through the P-prefixed pointer types.
 */
#ifndef OVK_GENTL_GENTL_API_H
#define OVK_GENTL_GENTL_API_H

#include <stddef.h>
#include <stdint.h>

/* x86-64 Linux has one calling convention (System V); the marker stays for
 * readability of the declarations and for ports that need one. */
#ifndef GENTL_CALL
#define GENTL_CALL
#endif

/* Producers export the entry points; consumers never link against them. */
#ifndef GENTL_API
#if defined(__GNUC__)
#define GENTL_API __attribute__((visibility("default")))
#else
#define GENTL_API
#endif
#endif

#ifdef __cplusplus
namespace GenTL {
extern "C" {
#endif

/* ---- Basic types -------------------------------------------------------- */

typedef int32_t GC_ERROR;
/* One byte in C and C++ alike, so a flag has the same size on both sides of the library boundary.
   Treat any non-zero value as true. */
typedef uint8_t bool8_t;

/* All handle types are the same void pointer, so the compiler accepts a device handle where a
   stream handle is expected; keeping them apart is up to the caller. It also lets a module's
   handle be passed as a port or an event source without a cast. */
typedef void* TL_HANDLE;
typedef void* IF_HANDLE;
typedef void* DEV_HANDLE;
typedef void* DS_HANDLE;
typedef void* BUFFER_HANDLE;
typedef void* EVENT_HANDLE;
typedef void* PORT_HANDLE;
typedef void* EVENTSRC_HANDLE;

/* Null, so a handle variable can be set to this value and tested before it is passed on or closed. */
#define GENTL_INVALID_HANDLE ((void*)0)
/* Timeout and acquisition count meaning "no limit". */
#define GENTL_INFINITE 0xFFFFFFFFFFFFFFFFULL

/* ---- Result codes ------------------------------------------------------- */

enum GC_ERROR_LIST {
  /* The one success value. The failures listed are all negative, so a test against zero is enough
     to tell the two apart. */
  GC_ERR_SUCCESS = 0,
  GC_ERR_ERROR = -1001,
  GC_ERR_NOT_INITIALIZED = -1002,
  GC_ERR_NOT_IMPLEMENTED = -1003,
  GC_ERR_RESOURCE_IN_USE = -1004,
  GC_ERR_ACCESS_DENIED = -1005,
  GC_ERR_INVALID_HANDLE = -1006,
  GC_ERR_INVALID_ID = -1007,
  GC_ERR_NO_DATA = -1008,
  GC_ERR_INVALID_PARAMETER = -1009,
  GC_ERR_IO = -1010,
  /* For EventGetData this is an ordinary outcome, meaning that nothing arrived in time, and the
     wait can simply be repeated. */
  GC_ERR_TIMEOUT = -1011,
  /* Ends a wait that EventKill interrupted; a receiving thread normally takes it as the signal to
     leave its loop. */
  GC_ERR_ABORT = -1012,
  GC_ERR_INVALID_BUFFER = -1013,
  GC_ERR_NOT_AVAILABLE = -1014,
  GC_ERR_INVALID_ADDRESS = -1015,
  /* The caller's capacity was below what the answer needs. Ask for the size with a null buffer
     first, then read into memory of that size. */
  GC_ERR_BUFFER_TOO_SMALL = -1016,
  GC_ERR_INVALID_INDEX = -1017,
  GC_ERR_PARSING_CHUNK_DATA = -1018,
  GC_ERR_INVALID_VALUE = -1019,
  GC_ERR_RESOURCE_EXHAUSTED = -1020,
  GC_ERR_OUT_OF_MEMORY = -1021,
  GC_ERR_BUSY = -1022,
  GC_ERR_AMBIGUOUS = -1023,
  /* First producer-specific code; an error event with it means the device is lost. */
  GC_ERR_CUSTOM_ID = -10000
};

/* ---- Data types of information items ------------------------------------ */

typedef int32_t INFO_DATATYPE;
/* The callee reports one of these through piType. Check it together with the returned size before
   interpreting the bytes: reading a 4-byte UINT32 answer as a UINT64 would take in four bytes that
   were never written. */
enum INFO_DATATYPE_LIST {
  INFO_DATATYPE_UNKNOWN = 0,
  INFO_DATATYPE_STRING = 1,
  /* Several zero-terminated strings in a row, closed by one more zero byte. The strings a and b
     therefore take five bytes, and a plain string copy would stop after the first. */
  INFO_DATATYPE_STRINGLIST = 2,
  INFO_DATATYPE_INT16 = 3,
  INFO_DATATYPE_UINT16 = 4,
  INFO_DATATYPE_INT32 = 5,
  INFO_DATATYPE_UINT32 = 6,
  INFO_DATATYPE_INT64 = 7,
  INFO_DATATYPE_UINT64 = 8,
  INFO_DATATYPE_FLOAT64 = 9,
  INFO_DATATYPE_PTR = 10,
  INFO_DATATYPE_BOOL8 = 11,
  /* Follows the platform's size_t, 8 bytes on x86-64, whereas the integer types above have a fixed
     width. */
  INFO_DATATYPE_SIZET = 12,
  INFO_DATATYPE_BUFFER = 13,
  INFO_DATATYPE_PTRDIFF = 14,
  /* From this value on the numbers belong to the producer, so the same number can mean something
     else in another producer. */
  INFO_DATATYPE_CUSTOM_ID = 1000,
  /* GENTL_QUEUE_SIZES record below. */
  INFO_DATATYPE_CUSTOM_QUEUE_SIZES = 1001
};

/* ---- Transport layer ---------------------------------------------------- */

typedef int32_t TL_INFO_CMD;
/* Entry points take the int32_t typedef, not this enum: its width does not depend on the compiler,
   and producer-specific commands can be passed too. GCGetInfo and TLGetInfo share these commands;
   the first works without a transport layer handle. */
enum TL_INFO_CMD_LIST {
  TL_INFO_ID = 0,
  TL_INFO_VENDOR = 1,
  TL_INFO_MODEL = 2,
  TL_INFO_VERSION = 3,
  TL_INFO_TLTYPE = 4,
  TL_INFO_NAME = 5,
  TL_INFO_PATHNAME = 6,
  TL_INFO_DISPLAYNAME = 7,
  /* Answered with a TL_CHAR_ENCODING value, which tells how the strings of this producer are to be
     decoded. */
  TL_INFO_CHAR_ENCODING = 8,
  TL_INFO_GENTL_VER_MAJOR = 9,
  TL_INFO_GENTL_VER_MINOR = 10,
  TL_INFO_CUSTOM_ID = 1000
};

typedef int32_t TL_CHAR_ENCODING;
enum TL_CHAR_ENCODING_LIST {
  TL_CHAR_ENCODING_ASCII = 0,
  TL_CHAR_ENCODING_UTF8 = 1
};

/* ---- Interface ---------------------------------------------------------- */

typedef int32_t INTERFACE_INFO_CMD;
/* Used by IFGetInfo on an open interface and by TLGetInterfaceInfo, which names the interface by
   its identifier and so does not need it open. */
enum INTERFACE_INFO_CMD_LIST {
  INTERFACE_INFO_ID = 0,
  INTERFACE_INFO_DISPLAYNAME = 1,
  INTERFACE_INFO_TLTYPE = 2,
  INTERFACE_INFO_CUSTOM_ID = 1000
};

/* ---- Device ------------------------------------------------------------- */

typedef int32_t DEVICE_INFO_CMD;
/* Shared by DevGetInfo on an open device and by IFGetDeviceInfo, which takes an identifier and so
   can describe a device before it is opened. */
enum DEVICE_INFO_CMD_LIST {
  DEVICE_INFO_ID = 0,
  DEVICE_INFO_VENDOR = 1,
  DEVICE_INFO_MODEL = 2,
  DEVICE_INFO_TLTYPE = 3,
  DEVICE_INFO_DISPLAYNAME = 4,
  /* Answered with a DEVICE_ACCESS_STATUS value, not with the DEVICE_ACCESS_FLAGS given when
     opening. */
  DEVICE_INFO_ACCESS_STATUS = 5,
  DEVICE_INFO_USER_DEFINED_NAME = 6,
  DEVICE_INFO_SERIAL_NUMBER = 7,
  DEVICE_INFO_VERSION = 8,
  /* Ticks per second of the device clock. It is needed to convert BUFFER_INFO_TIMESTAMP, while
     BUFFER_INFO_TIMESTAMP_NS is already in nanoseconds. */
  DEVICE_INFO_TIMESTAMP_FREQUENCY = 9,
  DEVICE_INFO_CUSTOM_ID = 1000
};

typedef int32_t DEVICE_ACCESS_FLAGS;
/* The access a caller asks for in IFOpenDevice. The numbers must not be compared with
   DEVICE_ACCESS_STATUS_LIST: 2 is read-only in both, but 3 is control here and no access there. */
enum DEVICE_ACCESS_FLAGS_LIST {
  DEVICE_ACCESS_UNKNOWN = 0,
  DEVICE_ACCESS_NONE = 1,
  DEVICE_ACCESS_READONLY = 2,
  DEVICE_ACCESS_CONTROL = 3,
  DEVICE_ACCESS_EXCLUSIVE = 4
};

typedef int32_t DEVICE_ACCESS_STATUS;
/* Read-write and read-only each appear twice, as 1 and 2 and again as 5 and 6 for a device that is
   already open, so a test for one number alone misses the other state. */
enum DEVICE_ACCESS_STATUS_LIST {
  DEVICE_ACCESS_STATUS_UNKNOWN = 0,
  DEVICE_ACCESS_STATUS_READWRITE = 1,
  DEVICE_ACCESS_STATUS_READONLY = 2,
  DEVICE_ACCESS_STATUS_NOACCESS = 3,
  DEVICE_ACCESS_STATUS_BUSY = 4,
  DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5,
  DEVICE_ACCESS_STATUS_OPEN_READONLY = 6
};

/* ---- Data stream -------------------------------------------------------- */

typedef int32_t STREAM_INFO_CMD;
enum STREAM_INFO_CMD_LIST {
  STREAM_INFO_ID = 0,
  STREAM_INFO_NUM_DELIVERED = 1,
  /* Frames lost because no buffer was queued when their data arrived. A rising number means that
     buffers are not queued again fast enough. */
  STREAM_INFO_NUM_UNDERRUN = 2,
  STREAM_INFO_NUM_ANNOUNCED = 3,
  STREAM_INFO_NUM_QUEUED = 4,
  STREAM_INFO_NUM_AWAIT_DELIVERY = 5,
  STREAM_INFO_NUM_STARTED = 6,
  STREAM_INFO_PAYLOAD_SIZE = 7,
  STREAM_INFO_IS_GRABBING = 8,
  /* Tells who decides the payload size. When false, STREAM_INFO_PAYLOAD_SIZE is not the source to
     use, and the consumer reads the size from the remote device's features. */
  STREAM_INFO_DEFINES_PAYLOADSIZE = 9,
  STREAM_INFO_TLTYPE = 10,
  STREAM_INFO_NUM_CHUNKS_MAX = 11,
  /* The fewest buffers that have to be announced before acquisition can start. */
  STREAM_INFO_BUF_ANNOUNCE_MIN = 12,
  /* Has the same value as the first extension below, so a switch cannot have a case for both
     names. */
  STREAM_INFO_CUSTOM_ID = 1000,
  /* Producer extensions of this project. */
  STREAM_INFO_CUSTOM_NUM_TRANSMISSION_ERROR = 1000,
  /* Returns in one call the three counts that commands 3, 4 and 5 return singly. */
  STREAM_INFO_CUSTOM_QUEUE_SIZES = 1001,
  STREAM_INFO_CUSTOM_NUM_TRANSFORM_UNDERRUN = 1002
};

/* Answer to STREAM_INFO_CUSTOM_QUEUE_SIZES (data type INFO_DATATYPE_CUSTOM_QUEUE_SIZES):
 * 24 bytes, host byte order. */
typedef struct GENTL_QUEUE_SIZES {
  /* Three 64-bit fields leave no padding, which gives the 24 bytes. Adding or reordering fields
     changes what a separately built producer and consumer exchange. */
  uint64_t num_announced;
  uint64_t num_queued;
  uint64_t num_await_delivery;
} GENTL_QUEUE_SIZES;

typedef int32_t ACQ_QUEUE_TYPE;
/* Operations for DSFlushQueue. They move buffers between the input pool, the output queue and
   neither; the buffers stay announced until DSRevokeBuffer. */
enum ACQ_QUEUE_TYPE_LIST {
  ACQ_QUEUE_INPUT_TO_OUTPUT = 0,
  /* A discarded buffer is in no queue afterwards and receives no data until it is queued again. */
  ACQ_QUEUE_OUTPUT_DISCARD = 1,
  ACQ_QUEUE_ALL_TO_INPUT = 2,
  ACQ_QUEUE_UNQUEUED_TO_INPUT = 3,
  ACQ_QUEUE_ALL_DISCARD = 4
};

typedef int32_t ACQ_START_FLAGS;
enum ACQ_START_FLAGS_LIST {
  ACQ_START_FLAGS_DEFAULT = 0
};

typedef int32_t ACQ_STOP_FLAGS;
enum ACQ_STOP_FLAGS_LIST {
  ACQ_STOP_FLAGS_DEFAULT = 0,
  /* Stops at once and gives up the buffer being filled, where the default lets running work finish
     first. */
  ACQ_STOP_FLAGS_KILL = 1
};

/* ---- Buffers ------------------------------------------------------------ */

typedef int32_t BUFFER_INFO_CMD;
enum BUFFER_INFO_CMD_LIST {
  BUFFER_INFO_BASE = 0,
  BUFFER_INFO_SIZE = 1,
  BUFFER_INFO_USER_PTR = 2,
  /* In device ticks; see DEVICE_INFO_TIMESTAMP_FREQUENCY for the conversion. */
  BUFFER_INFO_TIMESTAMP = 3,
  BUFFER_INFO_NEW_DATA = 4,
  BUFFER_INFO_IS_QUEUED = 5,
  BUFFER_INFO_IS_ACQUIRING = 6,
  /* An incomplete buffer can still be delivered, so check this before treating the content as a
     whole image. */
  BUFFER_INFO_IS_INCOMPLETE = 7,
  BUFFER_INFO_TLTYPE = 8,
  /* The bytes actually written for this frame, which can be fewer than BUFFER_INFO_SIZE, the
     capacity of the buffer. */
  BUFFER_INFO_SIZE_FILLED = 9,
  BUFFER_INFO_WIDTH = 10,
  BUFFER_INFO_HEIGHT = 11,
  BUFFER_INFO_XOFFSET = 12,
  BUFFER_INFO_YOFFSET = 13,
  BUFFER_INFO_XPADDING = 14,
  BUFFER_INFO_YPADDING = 15,
  BUFFER_INFO_FRAMEID = 16,
  BUFFER_INFO_IMAGEPRESENT = 17,
  BUFFER_INFO_IMAGEOFFSET = 18,
  BUFFER_INFO_PAYLOADTYPE = 19,
  /* The number has a meaning only together with BUFFER_INFO_PIXELFORMAT_NAMESPACE, since the
     namespaces assign their values independently. */
  BUFFER_INFO_PIXELFORMAT = 20,
  BUFFER_INFO_PIXELFORMAT_NAMESPACE = 21,
  /* The lines that really arrived, which can be fewer than BUFFER_INFO_HEIGHT when the frame
     height varies. */
  BUFFER_INFO_DELIVERED_IMAGEHEIGHT = 22,
  BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE = 23,
  /* As long as this identifier stays the same between buffers, the chunk positions found earlier
     still apply and need not be parsed again. */
  BUFFER_INFO_CHUNKLAYOUTID = 24,
  /* The numbering goes from 24 to 27. These values are exchanged with separately built libraries,
     so the gap must not be closed by renumbering. */
  BUFFER_INFO_DATA_SIZE = 27,
  BUFFER_INFO_TIMESTAMP_NS = 28,
  BUFFER_INFO_DATA_LARGER_THAN_BUFFER = 29,
  BUFFER_INFO_CONTAINS_CHUNKDATA = 30,
  BUFFER_INFO_CUSTOM_ID = 1000
};

typedef int32_t PAYLOADTYPE_INFO_ID;
enum PAYLOADTYPE_INFO_ID_LIST {
  PAYLOAD_TYPE_UNKNOWN = 0,
  PAYLOAD_TYPE_IMAGE = 1,
  PAYLOAD_TYPE_RAW_DATA = 2,
  PAYLOAD_TYPE_FILE = 3,
  PAYLOAD_TYPE_CHUNK_DATA = 4
};

typedef int32_t PIXELFORMAT_NAMESPACE_ID;
/* Says which numbering a pixel format value comes from, so read it before looking the value up. */
enum PIXELFORMAT_NAMESPACE_ID_LIST {
  PIXELFORMAT_NAMESPACE_UNKNOWN = 0,
  PIXELFORMAT_NAMESPACE_GEV = 1,
  PIXELFORMAT_NAMESPACE_IIDC = 2,
  PIXELFORMAT_NAMESPACE_PFNC_16BIT = 3,
  PIXELFORMAT_NAMESPACE_PFNC_32BIT = 4
};

/* Multi-part, flow and segment items: the types exist for the entry points;
 * this project defines no commands for them. */
typedef int32_t BUFFER_PART_INFO_CMD;
typedef int32_t FLOW_INFO_CMD;
typedef int32_t SEGMENT_INFO_CMD;

/* One chunk of a buffer (DSGetBufferChunkData): 24 bytes. */
typedef struct S_SINGLE_CHUNK_DATA {
  uint64_t ChunkID;
  ptrdiff_t ChunkOffset; /* from the buffer base */
  /* Offset and length come from the producer, and the offset is signed. Before reading, make sure
     that the offset is not negative and that offset plus length stays within the buffer. */
  size_t ChunkLength;
} S_SINGLE_CHUNK_DATA;
typedef S_SINGLE_CHUNK_DATA SINGLE_CHUNK_DATA;

/* Stacked requests are exchanged packed: 28 and 32 bytes per entry. */
#pragma pack(push, 1)
typedef struct S_DS_BUFFER_INFO_STACKED {
  /* Packing drops the 4 bytes of padding that would make an entry 32 bytes long. In an array the
     second entry starts at offset 28, which puts its pBuffer at 36, so do not take ordinary
     pointers to these fields. */
  BUFFER_INFO_CMD iInfoCmd;
  INFO_DATATYPE iType;
  uint8_t* pBuffer;
  /* The capacity of pBuffer on entry and the size of the answer on return, so it has to be set
     again before the entry is reused. */
  size_t iSize;
  /* The result of this entry alone. A successful return of the stacked call does not mean that
     each entry was answered, so look here before using iType, pBuffer or iSize. */
  GC_ERROR iResult;
} S_DS_BUFFER_INFO_STACKED;
typedef S_DS_BUFFER_INFO_STACKED DS_BUFFER_INFO_STACKED;

typedef struct S_DS_BUFFER_PART_INFO_STACKED {
  /* Three 4-byte fields put pBuffer at offset 12. With natural alignment it would be at 16 and the
     entry would take 40 bytes instead of 32, so both sides need the same packing. */
  uint32_t iPartIndex;
  BUFFER_PART_INFO_CMD iInfoCmd;
  INFO_DATATYPE iType;
  uint8_t* pBuffer;
  size_t iSize;
  GC_ERROR iResult;
} S_DS_BUFFER_PART_INFO_STACKED;
typedef S_DS_BUFFER_PART_INFO_STACKED DS_BUFFER_PART_INFO_STACKED;
#pragma pack(pop)

/* ---- Ports -------------------------------------------------------------- */

typedef int32_t PORT_INFO_CMD;
enum PORT_INFO_CMD_LIST {
  PORT_INFO_ID = 0,
  PORT_INFO_VENDOR = 1,
  PORT_INFO_MODEL = 2,
  PORT_INFO_TLTYPE = 3,
  PORT_INFO_MODULE = 4,
  /* Byte order is given as two separate flags. Port reads deliver raw register bytes, so
     multi-byte integers need swapping when the port's order differs from the host's. */
  PORT_INFO_LITTLE_ENDIAN = 5,
  PORT_INFO_BIG_ENDIAN = 6,
  PORT_INFO_ACCESS_READ = 7,
  PORT_INFO_ACCESS_WRITE = 8,
  PORT_INFO_ACCESS_NA = 9,
  PORT_INFO_ACCESS_NI = 10,
  PORT_INFO_VERSION = 11,
  PORT_INFO_PORTNAME = 12,
  PORT_INFO_CUSTOM_ID = 1000
};

typedef int32_t URL_INFO_CMD;
enum URL_INFO_CMD_LIST {
  URL_INFO_URL = 0,
  URL_INFO_SCHEMA_VER_MAJOR = 1,
  URL_INFO_SCHEMA_VER_MINOR = 2,
  URL_INFO_FILE_VER_MAJOR = 3,
  URL_INFO_FILE_VER_MINOR = 4,
  URL_INFO_FILE_VER_SUBMINOR = 5,
  URL_INFO_SCHEME = 6,
  URL_INFO_FILENAME = 7,
  /* Applies to documents in the port's own register space: together with URL_INFO_FILE_SIZE it
     gives the range to fetch with GCReadPort. */
  URL_INFO_FILE_REGISTER_ADDRESS = 8,
  URL_INFO_FILE_SIZE = 9,
  URL_INFO_CUSTOM_ID = 1000
};

typedef int32_t URL_SCHEME_ID;
/* Tells how the document is obtained: from the port's registers, from a web server or from a file
   on the host. */
enum URL_SCHEME_ID_LIST {
  URL_SCHEME_LOCAL = 0,
  URL_SCHEME_HTTP = 1,
  URL_SCHEME_FILE = 2
};

/* One register of a stacked port access: 24 bytes. */
typedef struct S_PORT_REGISTER_STACK_ENTRY {
  uint64_t Address;
  /* The caller's memory, filled by GCReadPortStacked and read by GCWritePortStacked. It must hold
     at least Size bytes. */
  void* pBuffer;
  size_t Size;
} S_PORT_REGISTER_STACK_ENTRY;
typedef S_PORT_REGISTER_STACK_ENTRY PORT_REGISTER_STACK_ENTRY;

/* ---- Events ------------------------------------------------------------- */

typedef int32_t EVENT_TYPE;
/* The type chosen at registration decides the layout of what EventGetData returns;
   EVENT_NEW_BUFFER, for example, delivers an S_EVENT_NEW_BUFFER. */
enum EVENT_TYPE_LIST {
  EVENT_ERROR = 0,
  EVENT_NEW_BUFFER = 1,
  EVENT_FEATURE_INVALIDATE = 2,
  EVENT_FEATURE_CHANGE = 3,
  EVENT_REMOTE_DEVICE = 4,
  EVENT_MODULE = 5,
  EVENT_CUSTOM_ID = 1000
};

typedef int32_t EVENT_INFO_CMD;
enum EVENT_INFO_CMD_LIST {
  EVENT_EVENT_TYPE = 0,
  EVENT_NUM_IN_QUEUE = 1,
  EVENT_NUM_FIRED = 2,
  /* The largest data an event of this registration can deliver; ask for it once to size the buffer
     for EventGetData. */
  EVENT_SIZE_MAX = 3,
  EVENT_INFO_DATA_SIZE_MAX = 4,
  EVENT_INFO_CUSTOM_ID = 1000
};

typedef int32_t EVENT_DATA_INFO_CMD;
/* These pick values out of event data that EventGetData has already copied to the caller, so
   asking for them does not take another event from the queue. */
enum EVENT_DATA_INFO_CMD_LIST {
  EVENT_DATA_ID = 0,
  EVENT_DATA_VALUE = 1,
  EVENT_DATA_NUMID = 2,
  EVENT_DATA_CUSTOM_ID = 1000
};

/* Data of an EVENT_NEW_BUFFER event: 16 bytes. */
typedef struct S_EVENT_NEW_BUFFER {
  BUFFER_HANDLE BufferHandle;
  void* pUserPointer; /* as given when the buffer was announced */
} S_EVENT_NEW_BUFFER;
/* The alias ends in _DATA because EVENT_NEW_BUFFER is already an enumerator above, and a typedef
   of the same name in the same scope would clash with it. */
typedef S_EVENT_NEW_BUFFER EVENT_NEW_BUFFER_DATA;

/* ---- Entry points ------------------------------------------------------- */

/* Library */
GENTL_API GC_ERROR GENTL_CALL GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
/* Ask right after the failing call and on the same thread: the error is recorded per thread and a
   later failure replaces it. */
GENTL_API GC_ERROR GENTL_CALL GCGetLastError(GC_ERROR* piErrorCode, char* sErrorText, size_t* piSize);
/* Opens the period in which the module functions may be used, and GCCloseLib ends it; calls
   outside it are answered with GC_ERR_NOT_INITIALIZED. */
GENTL_API GC_ERROR GENTL_CALL GCInitLib(void);
GENTL_API GC_ERROR GENTL_CALL GCCloseLib(void);
GENTL_API GC_ERROR GENTL_CALL GCInitLibShared(void);

/* Ports */
GENTL_API GC_ERROR GENTL_CALL GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize);
/* As in GCReadPort, piSize carries the number of bytes wanted in and the number transferred out,
   so the variable must be set anew for each call. */
GENTL_API GC_ERROR GENTL_CALL GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize);
GENTL_API GC_ERROR GENTL_CALL GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize);
GENTL_API GC_ERROR GENTL_CALL GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                            void* pBuffer, size_t* piSize);
/* Gives the upper bound for iURLIndex in GCGetPortURLInfo; valid indexes run from 0 to one below
   this count. */
GENTL_API GC_ERROR GENTL_CALL GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs);
GENTL_API GC_ERROR GENTL_CALL GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                                               INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
/* piNumEntries carries the number of entries in and the number handled successfully out, so after
   a failure it shows where the sequence stopped. */
GENTL_API GC_ERROR GENTL_CALL GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                                                size_t* piNumEntries);
GENTL_API GC_ERROR GENTL_CALL GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                                                 size_t* piNumEntries);

/* Events */
GENTL_API GC_ERROR GENTL_CALL GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent);
/* Identifies the registration by source and type, not by the event handle. That handle must not be
   used afterwards. */
GENTL_API GC_ERROR GENTL_CALL GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID);
/* Waits up to iTimeout milliseconds, or without limit for GENTL_INFINITE, and takes one event from
   the queue. On entry piSize is the capacity of pBuffer, on return the size of the event data. */
GENTL_API GC_ERROR GENTL_CALL EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout);
/* Works on the bytes an earlier EventGetData returned: pass that buffer and its size as pInBuffer
   and iInSize. */
GENTL_API GC_ERROR GENTL_CALL EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                                               EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                               void* pOutBuffer, size_t* piOutSize);
GENTL_API GC_ERROR GENTL_CALL EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                           void* pBuffer, size_t* piSize);
GENTL_API GC_ERROR GENTL_CALL EventFlush(EVENT_HANDLE hEvent);
/* Wakes a thread blocked in EventGetData, which then returns GC_ERR_ABORT. A wait without limit
   needs this before its event can be unregistered in an orderly way. */
GENTL_API GC_ERROR GENTL_CALL EventKill(EVENT_HANDLE hEvent);

/* Transport layer */
GENTL_API GC_ERROR GENTL_CALL TLOpen(TL_HANDLE* phTL);
GENTL_API GC_ERROR GENTL_CALL TLClose(TL_HANDLE hTL);
GENTL_API GC_ERROR GENTL_CALL TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                        size_t* piSize);
/* Counts the list built by the last TLUpdateInterfaceList, so the usual order is update, count,
   identifier for each index, then open by identifier. */
GENTL_API GC_ERROR GENTL_CALL TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces);
GENTL_API GC_ERROR GENTL_CALL TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize);
GENTL_API GC_ERROR GENTL_CALL TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                                                 INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
GENTL_API GC_ERROR GENTL_CALL TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface);
/* A new update can reorder or shrink the list, so indexes from before it must not be used again;
   identifiers are what to keep. */
GENTL_API GC_ERROR GENTL_CALL TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout);

/* Interface */
GENTL_API GC_ERROR GENTL_CALL IFClose(IF_HANDLE hIface);
GENTL_API GC_ERROR GENTL_CALL IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                        void* pBuffer, size_t* piSize);
GENTL_API GC_ERROR GENTL_CALL IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices);
/* Indexes refer to the list from the last IFUpdateDeviceList, in the same order of calls as for
   interfaces. */
GENTL_API GC_ERROR GENTL_CALL IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize);
GENTL_API GC_ERROR GENTL_CALL IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout);
GENTL_API GC_ERROR GENTL_CALL IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                                              INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
GENTL_API GC_ERROR GENTL_CALL IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags,
                                           DEV_HANDLE* phDevice);
/* With DSGetParentDev and DevGetParentIF this leads from a stream handle back up to the transport
   layer. */
GENTL_API GC_ERROR GENTL_CALL IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem);

/* Device */
GENTL_API GC_ERROR GENTL_CALL DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice);
GENTL_API GC_ERROR GENTL_CALL DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams);
GENTL_API GC_ERROR GENTL_CALL DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID,
                                                 size_t* piSize);
GENTL_API GC_ERROR GENTL_CALL DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID,
                                                DS_HANDLE* phDataStream);
GENTL_API GC_ERROR GENTL_CALL DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                         void* pBuffer, size_t* piSize);
GENTL_API GC_ERROR GENTL_CALL DevClose(DEV_HANDLE hDevice);
GENTL_API GC_ERROR GENTL_CALL DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface);

/* Data stream */
GENTL_API GC_ERROR GENTL_CALL DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                                               BUFFER_HANDLE* phBuffer);
/* The producer supplies the memory here; with DSAnnounceBuffer it is the caller's and has to stay
   valid until the buffer is revoked. pPrivate comes back as pUserPointer in the new-buffer event. */
GENTL_API GC_ERROR GENTL_CALL DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                                                       BUFFER_HANDLE* phBuffer);
GENTL_API GC_ERROR GENTL_CALL DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation);
/* iNumToAcquire limits the number of frames; with GENTL_INFINITE acquisition runs until
   DSStopAcquisition. */
GENTL_API GC_ERROR GENTL_CALL DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags,
                                                 uint64_t iNumToAcquire);
GENTL_API GC_ERROR GENTL_CALL DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags);
GENTL_API GC_ERROR GENTL_CALL DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                        void* pBuffer, size_t* piSize);
GENTL_API GC_ERROR GENTL_CALL DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer);
GENTL_API GC_ERROR GENTL_CALL DSClose(DS_HANDLE hDataStream);
/* Returns the memory and the user pointer given at announcement, so that the caller can free what
   it owns. The buffer handle is invalid afterwards. */
GENTL_API GC_ERROR GENTL_CALL DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer,
                                             void** pPrivate);
/* Passes the buffer to the producer for filling. After delivery the consumer has to queue it
   again, or the stream runs out of buffers. */
GENTL_API GC_ERROR GENTL_CALL DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer);
GENTL_API GC_ERROR GENTL_CALL DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                                              INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
/* With a null pChunkData only the number of chunks is returned. Otherwise piNumChunks says on
   entry how many records fit, counted in records and not in bytes. */
GENTL_API GC_ERROR GENTL_CALL DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                   SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks);
GENTL_API GC_ERROR GENTL_CALL DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice);
GENTL_API GC_ERROR GENTL_CALL DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts);
GENTL_API GC_ERROR GENTL_CALL DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                                                  BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                  void* pBuffer, size_t* piSize);
/* ppSegments and piSizes are parallel arrays with iNumSegments elements each; together they form
   one buffer with one handle. */
GENTL_API GC_ERROR GENTL_CALL DSAnnounceCompositeBuffer(DS_HANDLE hDataStream, size_t iNumSegments,
                                                        void** ppSegments, size_t* piSizes, void* pPrivate,
                                                        BUFFER_HANDLE* phBuffer);
/* iNumInfos is passed by value, so the call cannot report how many entries were answered; that is
   seen from each entry's iResult. */
GENTL_API GC_ERROR GENTL_CALL DSGetBufferInfoStacked(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                     DS_BUFFER_INFO_STACKED* pInfoStacked, size_t iNumInfos);
GENTL_API GC_ERROR GENTL_CALL DSGetBufferPartInfoStacked(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                         DS_BUFFER_PART_INFO_STACKED* pInfoStacked,
                                                         size_t iNumInfos);
GENTL_API GC_ERROR GENTL_CALL DSGetNumFlows(DS_HANDLE hDataStream, uint32_t* piNumFlows);
GENTL_API GC_ERROR GENTL_CALL DSGetFlowInfo(DS_HANDLE hDataStream, uint32_t iFlowIndex, FLOW_INFO_CMD iInfoCmd,
                                            INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
GENTL_API GC_ERROR GENTL_CALL DSGetNumBufferSegments(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                     uint32_t* piNumSegments);
GENTL_API GC_ERROR GENTL_CALL DSGetBufferSegmentInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                     uint32_t iSegmentIndex, SEGMENT_INFO_CMD iInfoCmd,
                                                     INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

/* Producer-specific debug exports: objects and handles the producer still holds. */
GENTL_API uint64_t GENTL_CALL ObjectTrackerCount(void);
GENTL_API uint64_t GENTL_CALL HandleMapCount(void);
/* Buffer bookkeeping of every data stream since the producer was loaded:
   announcements, queue calls, revokes, queue calls for a buffer the producer
   already held, and buffers still announced when their stream was closed. */
typedef struct VIRTCAM_BUFFER_COUNTS
{
  /* The counters span all streams and do not start at zero for a new one, so compare two readings
     to judge a single run. */
  uint64_t announced;
  uint64_t queued;
  uint64_t returned;
  uint64_t queued_twice;
  uint64_t leaked;
} VIRTCAM_BUFFER_COUNTS;
/* This export and the two counters above are not part of GENTL_FOR_EACH_ENTRY_POINT, so they have
   to be resolved separately, and other producers need not have them. */
GENTL_API void GENTL_CALL BufferCounts(VIRTCAM_BUFFER_COUNTS* counts);

/* ---- Function-pointer types for dynamic resolution ----------------------- */

typedef GC_ERROR(GENTL_CALL* PGCGetInfo)(TL_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
/* Each parameter list has to match its declaration above exactly. dlsym returns an untyped
   address, so a difference compiles and shows up only as wrong arguments at run time. */
typedef GC_ERROR(GENTL_CALL* PGCGetLastError)(GC_ERROR*, char*, size_t*);
typedef GC_ERROR(GENTL_CALL* PGCInitLib)(void);
typedef GC_ERROR(GENTL_CALL* PGCCloseLib)(void);
typedef GC_ERROR(GENTL_CALL* PGCInitLibShared)(void);
typedef GC_ERROR(GENTL_CALL* PGCReadPort)(PORT_HANDLE, uint64_t, void*, size_t*);
typedef GC_ERROR(GENTL_CALL* PGCWritePort)(PORT_HANDLE, uint64_t, const void*, size_t*);
typedef GC_ERROR(GENTL_CALL* PGCGetPortURL)(PORT_HANDLE, char*, size_t*);
typedef GC_ERROR(GENTL_CALL* PGCGetPortInfo)(PORT_HANDLE, PORT_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GENTL_CALL* PGCRegisterEvent)(EVENTSRC_HANDLE, EVENT_TYPE, EVENT_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PGCUnregisterEvent)(EVENTSRC_HANDLE, EVENT_TYPE);
typedef GC_ERROR(GENTL_CALL* PEventGetData)(EVENT_HANDLE, void*, size_t*, uint64_t);
typedef GC_ERROR(GENTL_CALL* PEventGetDataInfo)(EVENT_HANDLE, const void*, size_t, EVENT_DATA_INFO_CMD,
                                                INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GENTL_CALL* PEventGetInfo)(EVENT_HANDLE, EVENT_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GENTL_CALL* PEventFlush)(EVENT_HANDLE);
typedef GC_ERROR(GENTL_CALL* PEventKill)(EVENT_HANDLE);
typedef GC_ERROR(GENTL_CALL* PTLOpen)(TL_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PTLClose)(TL_HANDLE);
typedef GC_ERROR(GENTL_CALL* PTLGetInfo)(TL_HANDLE, TL_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GENTL_CALL* PTLGetNumInterfaces)(TL_HANDLE, uint32_t*);
typedef GC_ERROR(GENTL_CALL* PTLGetInterfaceID)(TL_HANDLE, uint32_t, char*, size_t*);
typedef GC_ERROR(GENTL_CALL* PTLGetInterfaceInfo)(TL_HANDLE, const char*, INTERFACE_INFO_CMD, INFO_DATATYPE*, void*,
                                                  size_t*);
typedef GC_ERROR(GENTL_CALL* PTLOpenInterface)(TL_HANDLE, const char*, IF_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PTLUpdateInterfaceList)(TL_HANDLE, bool8_t*, uint64_t);
typedef GC_ERROR(GENTL_CALL* PIFClose)(IF_HANDLE);
typedef GC_ERROR(GENTL_CALL* PIFGetInfo)(IF_HANDLE, INTERFACE_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GENTL_CALL* PIFGetNumDevices)(IF_HANDLE, uint32_t*);
typedef GC_ERROR(GENTL_CALL* PIFGetDeviceID)(IF_HANDLE, uint32_t, char*, size_t*);
typedef GC_ERROR(GENTL_CALL* PIFUpdateDeviceList)(IF_HANDLE, bool8_t*, uint64_t);
typedef GC_ERROR(GENTL_CALL* PIFGetDeviceInfo)(IF_HANDLE, const char*, DEVICE_INFO_CMD, INFO_DATATYPE*, void*,
                                               size_t*);
typedef GC_ERROR(GENTL_CALL* PIFOpenDevice)(IF_HANDLE, const char*, DEVICE_ACCESS_FLAGS, DEV_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PDevGetPort)(DEV_HANDLE, PORT_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PDevGetNumDataStreams)(DEV_HANDLE, uint32_t*);
typedef GC_ERROR(GENTL_CALL* PDevGetDataStreamID)(DEV_HANDLE, uint32_t, char*, size_t*);
typedef GC_ERROR(GENTL_CALL* PDevOpenDataStream)(DEV_HANDLE, const char*, DS_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PDevGetInfo)(DEV_HANDLE, DEVICE_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GENTL_CALL* PDevClose)(DEV_HANDLE);
/* The first void pointer is the buffer memory and the second the user pointer; swapping them
   compiles without complaint. */
typedef GC_ERROR(GENTL_CALL* PDSAnnounceBuffer)(DS_HANDLE, void*, size_t, void*, BUFFER_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PDSAllocAndAnnounceBuffer)(DS_HANDLE, size_t, void*, BUFFER_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PDSFlushQueue)(DS_HANDLE, ACQ_QUEUE_TYPE);
typedef GC_ERROR(GENTL_CALL* PDSStartAcquisition)(DS_HANDLE, ACQ_START_FLAGS, uint64_t);
typedef GC_ERROR(GENTL_CALL* PDSStopAcquisition)(DS_HANDLE, ACQ_STOP_FLAGS);
typedef GC_ERROR(GENTL_CALL* PDSGetInfo)(DS_HANDLE, STREAM_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GENTL_CALL* PDSGetBufferID)(DS_HANDLE, uint32_t, BUFFER_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PDSClose)(DS_HANDLE);
/* The two outputs are the memory first, then the user pointer. */
typedef GC_ERROR(GENTL_CALL* PDSRevokeBuffer)(DS_HANDLE, BUFFER_HANDLE, void**, void**);
typedef GC_ERROR(GENTL_CALL* PDSQueueBuffer)(DS_HANDLE, BUFFER_HANDLE);
typedef GC_ERROR(GENTL_CALL* PDSGetBufferInfo)(DS_HANDLE, BUFFER_HANDLE, BUFFER_INFO_CMD, INFO_DATATYPE*, void*,
                                               size_t*);
typedef GC_ERROR(GENTL_CALL* PGCGetNumPortURLs)(PORT_HANDLE, uint32_t*);
typedef GC_ERROR(GENTL_CALL* PGCGetPortURLInfo)(PORT_HANDLE, uint32_t, URL_INFO_CMD, INFO_DATATYPE*, void*,
                                                size_t*);
typedef GC_ERROR(GENTL_CALL* PGCReadPortStacked)(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY*, size_t*);
typedef GC_ERROR(GENTL_CALL* PGCWritePortStacked)(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY*, size_t*);
typedef GC_ERROR(GENTL_CALL* PDSGetBufferChunkData)(DS_HANDLE, BUFFER_HANDLE, SINGLE_CHUNK_DATA*, size_t*);
typedef GC_ERROR(GENTL_CALL* PIFGetParentTL)(IF_HANDLE, TL_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PDevGetParentIF)(DEV_HANDLE, IF_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PDSGetParentDev)(DS_HANDLE, DEV_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PDSGetNumBufferParts)(DS_HANDLE, BUFFER_HANDLE, uint32_t*);
typedef GC_ERROR(GENTL_CALL* PDSGetBufferPartInfo)(DS_HANDLE, BUFFER_HANDLE, uint32_t, BUFFER_PART_INFO_CMD,
                                                   INFO_DATATYPE*, void*, size_t*);
/* The size_t is the number of segments, the size_t pointer their sizes, and the last void pointer
   the user pointer. */
typedef GC_ERROR(GENTL_CALL* PDSAnnounceCompositeBuffer)(DS_HANDLE, size_t, void**, size_t*, void*, BUFFER_HANDLE*);
typedef GC_ERROR(GENTL_CALL* PDSGetBufferInfoStacked)(DS_HANDLE, BUFFER_HANDLE, DS_BUFFER_INFO_STACKED*, size_t);
typedef GC_ERROR(GENTL_CALL* PDSGetBufferPartInfoStacked)(DS_HANDLE, BUFFER_HANDLE, DS_BUFFER_PART_INFO_STACKED*,
                                                          size_t);
typedef GC_ERROR(GENTL_CALL* PDSGetNumFlows)(DS_HANDLE, uint32_t*);
typedef GC_ERROR(GENTL_CALL* PDSGetFlowInfo)(DS_HANDLE, uint32_t, FLOW_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GENTL_CALL* PDSGetNumBufferSegments)(DS_HANDLE, BUFFER_HANDLE, uint32_t*);
typedef GC_ERROR(GENTL_CALL* PDSGetBufferSegmentInfo)(DS_HANDLE, BUFFER_HANDLE, uint32_t, SEGMENT_INFO_CMD,
                                                      INFO_DATATYPE*, void*, size_t*);
/* The debug exports do not return a GC_ERROR, so a result here is a count and must not be tested
   as a code. */
typedef uint64_t(GENTL_CALL* PObjectTrackerCount)(void);
typedef uint64_t(GENTL_CALL* PHandleMapCount)(void);
typedef void(GENTL_CALL* PBufferCounts)(VIRTCAM_BUFFER_COUNTS*);

/* The 65 entry points in the order of a consumer's resolution table. */
#define GENTL_ENTRY_POINT_COUNT 65
/* Expands X once for each entry point, so pointer tables and name lists can be generated from one
   place. For TLOpen, pasting a P in front gives the type PTLOpen, and turning the name into a
   string gives the symbol for dlsym. A new entry point needs a declaration, a P-prefixed type, an
   X item here and a higher GENTL_ENTRY_POINT_COUNT; GCInitLibShared stands last although it is
   declared with the library calls. */
#define GENTL_FOR_EACH_ENTRY_POINT(X)                                                              \
  X(GCGetInfo) X(GCGetLastError) X(GCInitLib) X(GCCloseLib) X(GCReadPort) X(GCWritePort)           \
  X(GCGetPortURL) X(GCGetPortInfo) X(GCRegisterEvent) X(GCUnregisterEvent) X(EventGetData)         \
  X(EventGetDataInfo) X(EventGetInfo) X(EventFlush) X(EventKill) X(TLOpen) X(TLClose) X(TLGetInfo) \
  X(TLGetNumInterfaces) X(TLGetInterfaceID) X(TLGetInterfaceInfo) X(TLOpenInterface)               \
  X(TLUpdateInterfaceList) X(IFClose) X(IFGetInfo) X(IFGetNumDevices) X(IFGetDeviceID)             \
  X(IFUpdateDeviceList) X(IFGetDeviceInfo) X(IFOpenDevice) X(DevGetPort) X(DevGetNumDataStreams)   \
  X(DevGetDataStreamID) X(DevOpenDataStream) X(DevGetInfo) X(DevClose) X(DSAnnounceBuffer)         \
  X(DSAllocAndAnnounceBuffer) X(DSFlushQueue) X(DSStartAcquisition) X(DSStopAcquisition)           \
  X(DSGetInfo) X(DSGetBufferID) X(DSClose) X(DSRevokeBuffer) X(DSQueueBuffer) X(DSGetBufferInfo)   \
  X(GCGetNumPortURLs) X(GCGetPortURLInfo) X(GCReadPortStacked) X(GCWritePortStacked)               \
  X(DSGetBufferChunkData) X(IFGetParentTL) X(DevGetParentIF) X(DSGetParentDev)                     \
  X(DSGetNumBufferParts) X(DSGetBufferPartInfo) X(DSAnnounceCompositeBuffer)                       \
  X(DSGetBufferInfoStacked) X(DSGetBufferPartInfoStacked) X(DSGetNumFlows) X(DSGetFlowInfo)        \
  X(DSGetNumBufferSegments) X(DSGetBufferSegmentInfo) X(GCInitLibShared)

#ifdef __cplusplus
} /* extern "C" */
} /* namespace GenTL */
#endif

#endif /* OVK_GENTL_GENTL_API_H */
