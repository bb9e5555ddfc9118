/*
 * A scripted GenTL producer for the consumer's tests. Every entry point forwards
 * to a hook that the test installs through fake_producer_hooks(); an entry whose
 * hook is empty answers GC_ERR_NOT_IMPLEMENTED. Variants of the library leave
 * exports out (OMIT_<name>) to show how the consumer treats missing entries.
 * Generated once from the GenTL declarations; kept in C so that no test glob
 * compiles it into a test binary.
 */
#include "fake_producer.h"

/* The only state of the library, so each loaded variant has a table of its own. Static storage
   starts zeroed, which leaves all hooks empty at load. An entry tests its pointer and then reads
   it again for the call, without a lock, so hooks must not be cleared while another thread is
   inside the consumer. */
static fake_hooks hooks;

/* Gives out the live table, not a copy: a hook written through the pointer is used from the next
   call on. The pointer is valid only while the library stays loaded. No OMIT guard surrounds this
   export, since the fixture looks it up in whichever variant it opens. */
GENTL_API fake_hooks* fake_producer_hooks(void) { return &hooks; }

#ifndef OMIT_GCGetInfo
/* There is no handle argument, so a hook can tell queries apart only by iInfoCmd. With an empty
   hook *piType and *piSize stay as the caller set them. */
GENTL_API GC_ERROR GENTL_CALL GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.GCGetInfo ? hooks.GCGetInfo(iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCGetLastError
/* The fixture installs fake_last_error here when it opens a library. The fallback answers of this
   file do not pass through fail(), so after GC_ERR_NOT_IMPLEMENTED from an empty hook the recorded
   code is still the earlier one, 0 right after open(). */
GENTL_API GC_ERROR GENTL_CALL GCGetLastError(GC_ERROR* piErrorCode, char* sErrorText, size_t* piSize)
{
  return hooks.GCGetLastError ? hooks.GCGetLastError(piErrorCode, sErrorText, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCInitLib
/* Empty means an error, not success: a test that needs initialisation to work must install a hook
   returning GC_ERR_SUCCESS. No count is kept, so repeated calls all reach the hook. */
GENTL_API GC_ERROR GENTL_CALL GCInitLib(void)
{
  return hooks.GCInitLib ? hooks.GCInitLib() : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCCloseLib
/* Closing leaves the table alone, so the hooks stay in place for a later load while the fixture
   holds the library. */
GENTL_API GC_ERROR GENTL_CALL GCCloseLib(void)
{
  return hooks.GCCloseLib ? hooks.GCCloseLib() : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCInitLibShared
/* Separate from GCInitLib: a hook set for one does not answer for the other. */
GENTL_API GC_ERROR GENTL_CALL GCInitLibShared(void)
{
  return hooks.GCInitLibShared ? hooks.GCInitLibShared() : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCReadPort
/* The hook fills the buffer and may write a smaller count to *piSize to imitate a short read. */
GENTL_API GC_ERROR GENTL_CALL GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize)
{
  return hooks.GCReadPort ? hooks.GCReadPort(hPort, iAddress, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCWritePort
/* The data is only lent for the call; a hook that wants to compare it afterwards must copy it. */
GENTL_API GC_ERROR GENTL_CALL GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize)
{
  return hooks.GCWritePort ? hooks.GCWritePort(hPort, iAddress, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCGetPortURL
/* There is no type argument here, so a hook built on answer() passes null for piType. NULs between
   several URLs must be part of the bytes it hands over, because answer() adds none. */
GENTL_API GC_ERROR GENTL_CALL GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize)
{
  return hooks.GCGetPortURL ? hooks.GCGetPortURL(hPort, sURL, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCGetPortInfo
/* One hook serves all port handles; it must look at hPort if modules are to answer differently. */
GENTL_API GC_ERROR GENTL_CALL GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.GCGetPortInfo ? hooks.GCGetPortInfo(hPort, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCGetNumPortURLs
/* The count and the per-URL answers are separate hooks, and nothing here keeps them in step. */
GENTL_API GC_ERROR GENTL_CALL GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs)
{
  return hooks.GCGetNumPortURLs ? hooks.GCGetNumPortURLs(hPort, piNumURLs) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCGetPortURLInfo
/* iURLIndex is not checked against the count, so the hook decides what an index out of range
   returns. */
GENTL_API GC_ERROR GENTL_CALL GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.GCGetPortURLInfo ? hooks.GCGetPortURLInfo(hPort, iURLIndex, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCReadPortStacked
/* Does not fall back on GCReadPort: a test that scripts only the single read still gets
   GC_ERR_NOT_IMPLEMENTED here. */
GENTL_API GC_ERROR GENTL_CALL GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries)
{
  return hooks.GCReadPortStacked ? hooks.GCReadPortStacked(hPort, pEntries, piNumEntries) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCWritePortStacked
/* The hook receives the caller's own entry array and count, so anything it writes there is seen by
   the consumer. */
GENTL_API GC_ERROR GENTL_CALL GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries)
{
  return hooks.GCWritePortStacked ? hooks.GCWritePortStacked(hPort, pEntries, piNumEntries) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCRegisterEvent
/* The hook must set *phEvent before it reports success, because no event object is created here. */
GENTL_API GC_ERROR GENTL_CALL GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent)
{
  return hooks.GCRegisterEvent ? hooks.GCRegisterEvent(hEventSrc, iEventID, phEvent) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_GCUnregisterEvent
/* The registration is named by source and event type, not by event handle, so a hook that tracks
   registrations needs the pair as its key. */
GENTL_API GC_ERROR GENTL_CALL GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID)
{
  return hooks.GCUnregisterEvent ? hooks.GCUnregisterEvent(hEventSrc, iEventID) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_EventGetData
/* Nothing here waits for iTimeout. A hook that should imitate a wait has to block by itself or
   return its timeout code at once. */
GENTL_API GC_ERROR GENTL_CALL EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout)
{
  return hooks.EventGetData ? hooks.EventGetData(hEvent, pBuffer, piSize, iTimeout) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_EventGetDataInfo
/* The input size goes by value and the output size by pointer: the hook may change only the latter
   for the caller. */
GENTL_API GC_ERROR GENTL_CALL EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize)
{
  return hooks.EventGetDataInfo ? hooks.EventGetDataInfo(hEvent, pInBuffer, iInSize, iInfoCmd, piType, pOutBuffer, piOutSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_EventGetInfo
/* Describes the event object itself; data already fetched is interpreted through the
   EventGetDataInfo hook. */
GENTL_API GC_ERROR GENTL_CALL EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.EventGetInfo ? hooks.EventGetInfo(hEvent, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_EventFlush
/* No queue exists in this library, so a flush has an effect only if its hook shares state with the
   EventGetData hook. */
GENTL_API GC_ERROR GENTL_CALL EventFlush(EVENT_HANDLE hEvent)
{
  return hooks.EventFlush ? hooks.EventFlush(hEvent) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_EventKill
/* Does not wake a hook that is blocked in EventGetData; the two hooks must share a signal to model
   that. */
GENTL_API GC_ERROR GENTL_CALL EventKill(EVENT_HANDLE hEvent)
{
  return hooks.EventKill ? hooks.EventKill(hEvent) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_TLOpen
/* A successful hook has to store a handle, for which any distinct non-null value will do, such as
   handle_value(1). */
GENTL_API GC_ERROR GENTL_CALL TLOpen(TL_HANDLE* phTL)
{
  return hooks.TLOpen ? hooks.TLOpen(phTL) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_TLClose
/* Handles are not validated, so a second close reaches the hook again and a test can count the
   calls. */
GENTL_API GC_ERROR GENTL_CALL TLClose(TL_HANDLE hTL)
{
  return hooks.TLClose ? hooks.TLClose(hTL) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_TLGetInfo
/* Uses the same command type as GCGetInfo but has its own hook, so the answers with and without a
   handle can differ. */
GENTL_API GC_ERROR GENTL_CALL TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.TLGetInfo ? hooks.TLGetInfo(hTL, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_TLGetNumInterfaces
/* The order of update and count is not enforced; a hook must track it if the test depends on it. */
GENTL_API GC_ERROR GENTL_CALL TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces)
{
  return hooks.TLGetNumInterfaces ? hooks.TLGetNumInterfaces(hTL, piNumIfaces) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_TLGetInterfaceID
/* For an id "if0" the bytes given to answer() need a NUL of their own, 4 in all. A null buffer
   then yields size 4, and a buffer of 3 yields GC_ERR_BUFFER_TOO_SMALL. */
GENTL_API GC_ERROR GENTL_CALL TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize)
{
  return hooks.TLGetInterfaceID ? hooks.TLGetInterfaceID(hTL, iIndex, sID, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_TLGetInterfaceInfo
/* Works from the id string, so it can be scripted without any open interface. */
GENTL_API GC_ERROR GENTL_CALL TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.TLGetInterfaceInfo ? hooks.TLGetInterfaceInfo(hTL, sIfaceID, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_TLOpenInterface
/* sIfaceID is passed through as received, which lets a hook check which id the consumer chose. */
GENTL_API GC_ERROR GENTL_CALL TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface)
{
  return hooks.TLOpenInterface ? hooks.TLOpenInterface(hTL, sIfaceID, phIface) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_TLUpdateInterfaceList
/* With an empty hook *pbChanged is not written, so the caller's initial value remains. */
GENTL_API GC_ERROR GENTL_CALL TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout)
{
  return hooks.TLUpdateInterfaceList ? hooks.TLUpdateInterfaceList(hTL, pbChanged, iTimeout) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_IFClose
/* Closing an interface does not touch devices opened from it; the library knows no parent and
   child relations. */
GENTL_API GC_ERROR GENTL_CALL IFClose(IF_HANDLE hIface)
{
  return hooks.IFClose ? hooks.IFClose(hIface) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_IFGetInfo
/* Takes the same commands as TLGetInterfaceInfo, but by handle and through a separate hook. Both
   need scripting if a test uses both ways. */
GENTL_API GC_ERROR GENTL_CALL IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.IFGetInfo ? hooks.IFGetInfo(hIface, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_IFGetNumDevices
/* The number is whatever the hook writes; it is not derived from the ids that IFGetDeviceID
   returns. */
GENTL_API GC_ERROR GENTL_CALL IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices)
{
  return hooks.IFGetNumDevices ? hooks.IFGetNumDevices(hIface, piNumDevices) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_IFGetDeviceID
/* A caller that asks for the size first reaches the hook twice for one id, which matters to hooks
   that count calls. */
GENTL_API GC_ERROR GENTL_CALL IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize)
{
  return hooks.IFGetDeviceID ? hooks.IFGetDeviceID(hIface, iIndex, sIDeviceID, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_IFUpdateDeviceList
/* The timeout is handed on unchanged, so a hook can record which value the consumer uses. */
GENTL_API GC_ERROR GENTL_CALL IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout)
{
  return hooks.IFUpdateDeviceList ? hooks.IFUpdateDeviceList(hIface, pbChanged, iTimeout) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_IFGetDeviceInfo
/* The id alone selects the device, so a hook can describe one that cannot be opened. */
GENTL_API GC_ERROR GENTL_CALL IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.IFGetDeviceInfo ? hooks.IFGetDeviceInfo(hIface, sDeviceID, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_IFOpenDevice
/* The access flags are not interpreted: refusing an access mode is up to the hook. */
GENTL_API GC_ERROR GENTL_CALL IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice)
{
  return hooks.IFOpenDevice ? hooks.IFOpenDevice(hIface, sDeviceID, iOpenFlags, phDevice) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_IFGetParentTL
/* The hook should return the value the TLOpen hook gave out if the test compares the two handles. */
GENTL_API GC_ERROR GENTL_CALL IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem)
{
  return hooks.IFGetParentTL ? hooks.IFGetParentTL(hIface, phSystem) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DevGetPort
/* The port handle is separate from the device handle; giving it a different value lets port hooks
   tell the remote device from the local module. */
GENTL_API GC_ERROR GENTL_CALL DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice)
{
  return hooks.DevGetPort ? hooks.DevGetPort(hDevice, phRemoteDevice) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DevGetNumDataStreams
/* A hook that writes 0 and returns success models a device without streams, which differs from the
   error an empty hook gives. */
GENTL_API GC_ERROR GENTL_CALL DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams)
{
  return hooks.DevGetNumDataStreams ? hooks.DevGetNumDataStreams(hDevice, piNumDataStreams) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DevGetDataStreamID
/* Not bounded by DevGetNumDataStreams; a hook can fail for one index to test how the consumer
   handles a gap. */
GENTL_API GC_ERROR GENTL_CALL DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize)
{
  return hooks.DevGetDataStreamID ? hooks.DevGetDataStreamID(hDevice, iIndex, sDataStreamID, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DevOpenDataStream
/* On failure the hook's code is returned as it is, and *phDataStream holds only what the hook
   wrote. */
GENTL_API GC_ERROR GENTL_CALL DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream)
{
  return hooks.DevOpenDataStream ? hooks.DevOpenDataStream(hDevice, sDataStreamID, phDataStream) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DevGetInfo
/* The hook must set *piType to match its bytes, as answer() does, because the type is not checked
   here. */
GENTL_API GC_ERROR GENTL_CALL DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.DevGetInfo ? hooks.DevGetInfo(hDevice, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DevClose
/* Streams opened from the device are not closed along with it; the order of closing can be
   recorded by the hooks. */
GENTL_API GC_ERROR GENTL_CALL DevClose(DEV_HANDLE hDevice)
{
  return hooks.DevClose ? hooks.DevClose(hDevice) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DevGetParentIF
/* Answers from the hook alone; no link to the interface is remembered when IFOpenDevice succeeds. */
GENTL_API GC_ERROR GENTL_CALL DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface)
{
  return hooks.DevGetParentIF ? hooks.DevGetParentIF(hDevice, phIface) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSAnnounceBuffer
/* The memory is the caller's and is not kept here. A hook that fills it later must store the
   pointer and the size. */
GENTL_API GC_ERROR GENTL_CALL DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer)
{
  return hooks.DSAnnounceBuffer ? hooks.DSAnnounceBuffer(hDataStream, pBuffer, iSize, pPrivate, phBuffer) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSAllocAndAnnounceBuffer
/* Allocates nothing itself: the hook has to provide memory, and free it, if the consumer is to see
   a buffer address. */
GENTL_API GC_ERROR GENTL_CALL DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer)
{
  return hooks.DSAllocAndAnnounceBuffer ? hooks.DSAllocAndAnnounceBuffer(hDataStream, iSize, pPrivate, phBuffer) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSFlushQueue
/* iOperation reaches the hook unchanged, and moving buffers between queues is left to it. */
GENTL_API GC_ERROR GENTL_CALL DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation)
{
  return hooks.DSFlushQueue ? hooks.DSFlushQueue(hDataStream, iOperation) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSStartAcquisition
/* Starts no thread, so buffers arrive only through what the event hooks deliver. */
GENTL_API GC_ERROR GENTL_CALL DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire)
{
  return hooks.DSStartAcquisition ? hooks.DSStartAcquisition(hDataStream, iStartFlags, iNumToAcquire) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSStopAcquisition
/* Does not end a pending EventGetData hook; a test that needs this must connect the two. */
GENTL_API GC_ERROR GENTL_CALL DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags)
{
  return hooks.DSStopAcquisition ? hooks.DSStopAcquisition(hDataStream, iStopFlags) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetInfo
/* Stream state is not tracked, so values such as counters have to be kept by the hooks that change
   them. */
GENTL_API GC_ERROR GENTL_CALL DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.DSGetInfo ? hooks.DSGetInfo(hDataStream, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetBufferID
/* Returns a handle and not text, so the two-step size protocol does not apply here. */
GENTL_API GC_ERROR GENTL_CALL DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer)
{
  return hooks.DSGetBufferID ? hooks.DSGetBufferID(hDataStream, iIndex, phBuffer) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSClose
/* Announced buffers are not revoked on close, and memory supplied by a hook stays the test's to
   free. */
GENTL_API GC_ERROR GENTL_CALL DSClose(DS_HANDLE hDataStream)
{
  return hooks.DSClose ? hooks.DSClose(hDataStream) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSRevokeBuffer
/* Both pointers are outputs for the hook to write; with an empty hook they keep the caller's
   values. */
GENTL_API GC_ERROR GENTL_CALL DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate)
{
  return hooks.DSRevokeBuffer ? hooks.DSRevokeBuffer(hDataStream, hBuffer, pBuffer, pPrivate) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSQueueBuffer
/* The buffer is not checked against earlier announcements, so an unknown handle is refused only if
   the hook does so. */
GENTL_API GC_ERROR GENTL_CALL DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer)
{
  return hooks.DSQueueBuffer ? hooks.DSQueueBuffer(hDataStream, hBuffer) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetBufferInfo
/* One hook covers all buffers and commands; a command it does not know needs an explicit error
   from it. */
GENTL_API GC_ERROR GENTL_CALL DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.DSGetBufferInfo ? hooks.DSGetBufferInfo(hDataStream, hBuffer, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetBufferChunkData
/* piNumChunks is a pointer, so a hook can report a count different from the one the caller passed. */
GENTL_API GC_ERROR GENTL_CALL DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks)
{
  return hooks.DSGetBufferChunkData ? hooks.DSGetBufferChunkData(hDataStream, hBuffer, pChunkData, piNumChunks) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetParentDev
/* Like the other parent queries, this needs the hook to repeat the handle given out at opening. */
GENTL_API GC_ERROR GENTL_CALL DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice)
{
  return hooks.DSGetParentDev ? hooks.DSGetParentDev(hDataStream, phDevice) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetNumBufferParts
/* The part count is separate from the part information below, and the test keeps the two
   consistent. */
GENTL_API GC_ERROR GENTL_CALL DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts)
{
  return hooks.DSGetNumBufferParts ? hooks.DSGetNumBufferParts(hDataStream, hBuffer, piNumParts) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetBufferPartInfo
/* Buffer and part index both select the answer; neither is checked before the hook runs. */
GENTL_API GC_ERROR GENTL_CALL DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex, BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.DSGetBufferPartInfo ? hooks.DSGetBufferPartInfo(hDataStream, hBuffer, iPartIndex, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSAnnounceCompositeBuffer
/* ppSegments and piSizes are parallel arrays of iNumSegments elements, so a hook must not read
   beyond that number in either. */
GENTL_API GC_ERROR GENTL_CALL DSAnnounceCompositeBuffer(DS_HANDLE hDataStream, size_t iNumSegments, void** ppSegments, size_t* piSizes, void* pPrivate, BUFFER_HANDLE* phBuffer)
{
  return hooks.DSAnnounceCompositeBuffer ? hooks.DSAnnounceCompositeBuffer(hDataStream, iNumSegments, ppSegments, piSizes, pPrivate, phBuffer) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetBufferInfoStacked
/* The number of entries goes by value, unlike in the stacked port calls, so the hook cannot return
   a changed count through it. */
GENTL_API GC_ERROR GENTL_CALL DSGetBufferInfoStacked(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, DS_BUFFER_INFO_STACKED* pInfoStacked, size_t iNumInfos)
{
  return hooks.DSGetBufferInfoStacked ? hooks.DSGetBufferInfoStacked(hDataStream, hBuffer, pInfoStacked, iNumInfos) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetBufferPartInfoStacked
/* Is not broken up into DSGetBufferPartInfo calls; the stacked form needs a hook of its own. */
GENTL_API GC_ERROR GENTL_CALL DSGetBufferPartInfoStacked(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, DS_BUFFER_PART_INFO_STACKED* pInfoStacked, size_t iNumInfos)
{
  return hooks.DSGetBufferPartInfoStacked ? hooks.DSGetBufferPartInfoStacked(hDataStream, hBuffer, pInfoStacked, iNumInfos) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetNumFlows
/* With an empty hook the error code is returned and the count is left unwritten, which is not the
   same as zero flows. */
GENTL_API GC_ERROR GENTL_CALL DSGetNumFlows(DS_HANDLE hDataStream, uint32_t* piNumFlows)
{
  return hooks.DSGetNumFlows ? hooks.DSGetNumFlows(hDataStream, piNumFlows) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetFlowInfo
/* The flow index is forwarded as given, and a hook has to reject one beyond its scripted count. */
GENTL_API GC_ERROR GENTL_CALL DSGetFlowInfo(DS_HANDLE hDataStream, uint32_t iFlowIndex, FLOW_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.DSGetFlowInfo ? hooks.DSGetFlowInfo(hDataStream, iFlowIndex, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetNumBufferSegments
/* Not tied to the segment number given to DSAnnounceCompositeBuffer; a hook must remember it if it
   is to be reported. */
GENTL_API GC_ERROR GENTL_CALL DSGetNumBufferSegments(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumSegments)
{
  return hooks.DSGetNumBufferSegments ? hooks.DSGetNumBufferSegments(hDataStream, hBuffer, piNumSegments) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#ifndef OMIT_DSGetBufferSegmentInfo
/* The segment index is separate from the part index of DSGetBufferPartInfo, and each has its own
   hook. */
GENTL_API GC_ERROR GENTL_CALL DSGetBufferSegmentInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iSegmentIndex, SEGMENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
  return hooks.DSGetBufferSegmentInfo ? hooks.DSGetBufferSegmentInfo(hDataStream, hBuffer, iSegmentIndex, iInfoCmd, piType, pBuffer, piSize) : GC_ERR_NOT_IMPLEMENTED;
}
#endif

#if defined(WITH_DEBUG_COUNT) && !defined(OMIT_ObjectTrackerCount)
/* Returns a number and not an error code, so the empty hook gives 0 and cannot be told from a
   scripted count of 0. The export exists only in builds with WITH_DEBUG_COUNT. */
GENTL_API uint64_t GENTL_CALL ObjectTrackerCount(void)
{
  return hooks.ObjectTrackerCount ? hooks.ObjectTrackerCount() : 0;
}
#endif

#if defined(WITH_DEBUG_COUNT) && !defined(OMIT_HandleMapCount)
/* Follows the same rule as ObjectTrackerCount but has its own OMIT switch, so a variant can export
   one counter without the other. */
GENTL_API uint64_t GENTL_CALL HandleMapCount(void)
{
  return hooks.HandleMapCount ? hooks.HandleMapCount() : 0;
}
#endif
