// The GenTL entry points. Each one checks its handles, applies the scenario's
// faults, calls into the modules and turns a failure into the calling thread's
// last error. Build variants leave some entry points out (see CMakeLists.txt).
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "camera.h"
#include "data_stream.h"
#include "device.h"
#include "gc_error.h"
#include "interface.h"
#include "library.h"
#include "transport_layer.h"

using namespace GenTL;
using virtcam::Kind;

namespace {

virtcam::Library& lib() { return virtcam::Library::get(); }

// Resolves a handle of one expected kind. The entry points dereference the result without a null
// test, so the table must throw rather than return null for a bad handle. The returned reference
// also keeps the object alive until the call ends, even when another thread closes it meanwhile.
template <class T>
std::shared_ptr<T> get(const void* handle, Kind kind) {
  return virtcam::HandleTable::instance().get<T>(handle, kind);
}

// A Fail fault ends the call; the other kinds shape the answer.
std::optional<virtcam::Fault> info_fault(std::string_view entry, int64_t command, std::string_view module,
                                          bool has_buffer) {
  // The buffer flag tells match whether this call carries data. Take a size_change fault with
  // count 1: a size query with a NULL buffer gets the fault but leaves struck at 0, the read that
  // follows gets it again and raises struck to 1, and after that the fault is spent.
  auto f = lib().faults().match(entry, command, module, has_buffer);
  if (f && f->kind == virtcam::Fault::Kind::Fail) virtcam::fail(f->code, f->text);
  return f;
}

// The defaults serve calls that have no command or module to tell apart. A fault that names a
// module cannot match an empty one, so it passes over the entry points that supply none.
void check(std::string_view entry, int64_t command = -1, std::string_view module = {}) {
  lib().faults().check(entry, command, module);
}

// Holds a port together with the object it belongs to. The port pointer is raw and stays valid
// only while owner holds its reference; keeping the pointer alone would let a concurrent close
// free the object in the middle of a register access. The module string is what faults are matched
// against.
struct PortRef {
  std::shared_ptr<virtcam::Object> owner;
  virtcam::Port* port;
  std::string module;
};

// Accepts four kinds of handle. Each case casts to the concrete class first and lets the
// conversion to Port follow from its bases, so kind() must agree with the real type: static_cast
// checks nothing at run time. Interfaces and devices are known to faults by their ID, the
// transport layer and the camera by fixed names.
PortRef port_of(PORT_HANDLE h) {
  auto o = virtcam::HandleTable::instance().find(h);
  // find reports an unknown handle as null, so this test has to come before kind() is read.
  if (!o) virtcam::fail(GC_ERR_INVALID_HANDLE, "Invalid port handle");
  switch (o->kind()) {
    case Kind::TransportLayer: {
      auto* p = static_cast<virtcam::TransportLayer*>(o.get());
      return {o, p, "TL"};
    }
    case Kind::Interface: {
      auto* p = static_cast<virtcam::Interface*>(o.get());
      return {o, p, p->id()};
    }
    case Kind::Device: {
      auto* p = static_cast<virtcam::Device*>(o.get());
      return {o, p, p->id()};
    }
    // The handle given out by DevGetPort lands here. It belongs to the camera, whereas a device
    // handle selects the Device object's own port in the case above.
    case Kind::RemotePort: return {o, static_cast<virtcam::Camera*>(o.get()), "RemoteDevice"};
    default: virtcam::fail(GC_ERR_INVALID_HANDLE, "Handle is not a port");
  }
}

// The result is a raw pointer into o, so the caller must keep o alive while using it and must have
// ruled out null beforehand. As in port_of, the base class is reached through the concrete type
// that kind() names.
virtcam::EventSource* source_of(const std::shared_ptr<virtcam::Object>& o) {
  switch (o->kind()) {
    case Kind::TransportLayer: return static_cast<virtcam::TransportLayer*>(o.get());
    case Kind::Interface: return static_cast<virtcam::Interface*>(o.get());
    case Kind::Device: return static_cast<virtcam::Device*>(o.get());
    case Kind::DataStream: return static_cast<virtcam::DataStream*>(o.get());
    default: virtcam::fail(GC_ERR_INVALID_HANDLE, "Handle is not an event source");
  }
}

// Runs the body of an entry point and turns exceptions into GenTL codes, since none may cross the
// C interface. Success does not touch the stored last error, so the text of an earlier failure is
// still there after a later call that worked.
template <class Fn>
GC_ERROR guarded(Fn&& fn) noexcept {
  try {
    fn();
    return GC_ERR_SUCCESS;
  } catch (const virtcam::GCError& e) {
    // The code chosen where the failure was raised is passed on unchanged, together with its text.
    return virtcam::set_last_error(e.code(), e.text());
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so this handler has to stay above the general one or
    // its specific code would be lost.
    return virtcam::set_last_error(GC_ERR_OUT_OF_MEMORY, "Out of memory");
  } catch (const std::exception& e) {
    // Failures raised by libraries end here, for example a JSON parse error in VirtcamControl;
    // what() becomes the error text.
    return virtcam::set_last_error(GC_ERR_ERROR, e.what());
  } catch (...) {
    return virtcam::set_last_error(GC_ERR_ERROR, "Unknown failure");
  }
}

// Used for required input strings as well as for output pointers. The name goes into the error
// text, so a missing ID reads as "sIfaceID is NULL".
template <class T>
void out(T* p, const char* name) {
  if (!p) virtcam::fail(GC_ERR_INVALID_PARAMETER, std::string(name) + " is NULL");
}

}  // namespace

namespace {
// Performs a list of register accesses in order on one port. The fault check is made once for the
// whole list and without an address, under the stacked entry's own name, so a fault set on
// GCReadPort does not strike single entries here.
template <bool Write>
void stacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
  lib().require_init();
  auto p = port_of(hPort);
  check(Write ? "GCWritePortStacked" : "GCReadPortStacked", -1, p.module);
  out(piNumEntries, "piNumEntries");
  // An empty list may come with a NULL array: the loop then does not run and the count stays 0.
  if (*piNumEntries && !pEntries) virtcam::fail(GC_ERR_INVALID_PARAMETER, "pEntries is NULL");
  size_t done = 0;
  for (; done < *piNumEntries; ++done) {
    // The port works on a local copy of the size, so whatever it writes back does not reach the
    // caller's entry.
    size_t size = pEntries[done].Size;
    try {
      // Write is fixed at compile time, but this is a plain if, so both branches must compile in
      // both instantiations.
      if (Write) p.port->write(pEntries[done].Address, pEntries[done].pBuffer, &size);
      else p.port->read(pEntries[done].Address, pEntries[done].pBuffer, &size);
    } catch (...) {
      *piNumEntries = done;
      // The count now tells how many entries succeeded: with five entries and a failure at index 2
      // it becomes 2, and entries 3 and 4 are not attempted. Rethrowing keeps the original
      // exception, so guarded still returns the port's own error code.
      throw;
    }
  }
  *piNumEntries = done;
}
}  // namespace

namespace {
std::shared_ptr<virtcam::DataStream> stream(DS_HANDLE h) { return get<virtcam::DataStream>(h, Kind::DataStream); }
// Stream faults are addressed by the ID of the owning device. When that device is gone the name is
// empty, and then a fault matches only if it names no module.
std::string module_of(const virtcam::DataStream& ds) {
  auto dev = ds.parent();
  return dev ? dev->id() : std::string{};
}
// The fault check of a data-stream call; the module's name is made only when faults are set.
void check(std::string_view entry, int64_t command, const virtcam::DataStream& ds) {
  // The inner call passes a string and so reaches the general check, not this overload again. The
  // temporary string lives until that call returns, which is long enough for the string_view made
  // from it.
  if (lib().faults().armed()) check(entry, command, module_of(ds));
}
}  // namespace

namespace GenTL {
extern "C" {

// ---- Library --------------------------------------------------------------

GC_ERROR GENTL_CALL GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return guarded([&] {
    // There is no require_init in this body, so a consumer can identify the library before
    // starting it. Faults still apply, with the info command as the value to match.
    auto f = info_fault("GCGetInfo", iInfoCmd, {}, pBuffer != nullptr);
    virtcam::TransportLayerConfig cfg;  // before initialisation the built-in identity answers
    virtcam::write_info(virtcam::TransportLayer::library_info(lib().initialised() ? lib().tl_config() : cfg, iInfoCmd),
                        piType, pBuffer, piSize, f);
  });
}

// Works outside guarded, so its own failures are returned without replacing the stored error. A
// caller whose buffer was too small can therefore call again and still get the same code and text.
GC_ERROR GENTL_CALL GCGetLastError(GC_ERROR* piErrorCode, char* sErrorText, size_t* piSize) {
  if (!piErrorCode || !piSize) return GC_ERR_INVALID_PARAMETER;
  const auto e = virtcam::last_error();
  *piErrorCode = e.code;
  // The size includes the terminator: the 16 characters of "pEntries is NULL" need 17 bytes.
  const size_t required = e.text.size() + 1;
  // Without a text buffer the call is a size query. The error code has already been delivered by
  // then, so a caller who wants just the code can stop here.
  if (!sErrorText) {
    *piSize = required;
    return GC_ERR_SUCCESS;
  }
  // A short buffer is left untouched rather than filled with a cut text, and the size needed is
  // handed back for the retry.
  if (*piSize < required) {
    *piSize = required;
    return GC_ERR_BUFFER_TOO_SMALL;
  }
  // c_str() ends in a NUL, so copying the required number of bytes brings the terminator along.
  std::memcpy(sErrorText, e.text.c_str(), required);
  *piSize = required;
  return GC_ERR_SUCCESS;
}

#ifndef VIRTCAM_NO_GCINITLIB
// Differs from GCInitLibShared in the flag given to init. The fault check comes first, so a
// scripted failure is reported before init has changed anything.
GC_ERROR GENTL_CALL GCInitLib(void) {
  return guarded([] {
    check("GCInitLib");
    lib().init(false);
  });
}
#endif

#ifndef VIRTCAM_NO_GCINITLIBSHARED
GC_ERROR GENTL_CALL GCInitLibShared(void) {
  return guarded([] {
#ifdef VIRTCAM_GCINITLIBSHARED_FAILS
    // In this build variant the entry point exists but refuses each call, so the fault check and
    // the init below are not reached.
    virtcam::fail(GC_ERR_RESOURCE_IN_USE, "Shared initialisation refused by this build");
#endif
    check("GCInitLibShared");
    lib().init(true);
  });
}
#endif

// require_init is not called, so how to answer a close without a preceding init is left to close()
// itself.
GC_ERROR GENTL_CALL GCCloseLib(void) {
  return guarded([] {
    check("GCCloseLib");
    lib().close();
  });
}

// ---- Ports ----------------------------------------------------------------

GC_ERROR GENTL_CALL GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto p = port_of(hPort);
    // The register address serves as the command, so a fault can target one register. The value
    // becomes signed on the way: an address with the top bit set must be written as a negative
    // number in the scenario.
    check("GCReadPort", static_cast<int64_t>(iAddress), p.module);
    // Neither the buffer nor the size pointer is tested in this body; the port receives them as
    // the caller gave them.
    p.port->read(iAddress, pBuffer, piSize);
  });
}

GC_ERROR GENTL_CALL GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto p = port_of(hPort);
    // Reads and writes are separate entry names, so a scenario can let a register be read and
    // still make writing it fail.
    check("GCWritePort", static_cast<int64_t>(iAddress), p.module);
    p.port->write(iAddress, pBuffer, piSize);
  });
}

GC_ERROR GENTL_CALL GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto p = port_of(hPort);
    auto f = info_fault("GCGetPortURL", -1, p.module, sURL != nullptr);
    // The list must not be empty, because pop_back on an empty string is undefined.
    std::string list = p.port->url_list();
    // The list carries its own terminators; write it as raw bytes.
    list.pop_back();
    virtcam::write_id(list, sURL, piSize, f);
  });
}

GC_ERROR GENTL_CALL GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                  size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto p = port_of(hPort);
    // The fault is looked up before the value is computed, so a scripted failure takes precedence
    // over an error that the port would raise for the command.
    auto f = info_fault("GCGetPortInfo", iInfoCmd, p.module, pBuffer != nullptr);
    virtcam::write_info(p.port->port_info(iInfoCmd), piType, pBuffer, piSize, f);
  });
}

GC_ERROR GENTL_CALL GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
  return guarded([&] {
    lib().require_init();
    auto p = port_of(hPort);
    // The check precedes the pointer test: when a fault is set for this call, its code is returned
    // even if piNumURLs is NULL.
    check("GCGetNumPortURLs", -1, p.module);
    out(piNumURLs, "piNumURLs");
    *piNumURLs = p.port->num_urls();
  });
}

GC_ERROR GENTL_CALL GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                                     INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto p = port_of(hPort);
    // The info command is matched, not the URL index, so a fault on one command strikes it for
    // whichever URL is asked about.
    auto f = info_fault("GCGetPortURLInfo", iInfoCmd, p.module, pBuffer != nullptr);
    virtcam::write_info(p.port->url_info(iURLIndex, iInfoCmd), piType, pBuffer, piSize, f);
  });
}


GC_ERROR GENTL_CALL GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
  // The template argument selects reading, and with it the entry name that faults are matched
  // under.
  return guarded([&] { stacked<false>(hPort, pEntries, piNumEntries); });
}

GC_ERROR GENTL_CALL GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
  return guarded([&] { stacked<true>(hPort, pEntries, piNumEntries); });
}

// ---- Events ---------------------------------------------------------------

GC_ERROR GENTL_CALL GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
  return guarded([&] {
    lib().require_init();
    // The handle is looked up without an expected kind because several kinds of module can be
    // event sources; source_of sorts out the others later.
    auto o = virtcam::HandleTable::instance().find(hEventSrc);
    if (!o) virtcam::fail(GC_ERR_INVALID_HANDLE, "Invalid event source handle");
    check("GCRegisterEvent", iEventID);
    // Tested before the registration, so that a NULL pointer cannot leave an event registered
    // whose handle the caller did not receive.
    out(phEvent, "phEvent");
    *phEvent = source_of(o)->register_event(iEventID)->handle();
  });
}

GC_ERROR GENTL_CALL GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
  return guarded([&] {
    lib().require_init();
    auto o = virtcam::HandleTable::instance().find(hEventSrc);
    if (!o) virtcam::fail(GC_ERR_INVALID_HANDLE, "Invalid event source handle");
    check("GCUnregisterEvent", iEventID);
    // o is a local reference and holds the source alive through this call, which the raw pointer
    // from source_of relies on.
    source_of(o)->unregister_event(iEventID);
  });
}

GC_ERROR GENTL_CALL EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout) {
  return guarded([&] {
    lib().require_init();
    auto e = get<virtcam::Event>(hEvent, Kind::Event);
    // The event type is the command, so a scenario can fail the waits for one type and leave the
    // other types working.
    check("EventGetData", e->type());
    // The delay is read once, so the test and the sleep see the same value even if it is changed
    // meanwhile. The sleep is not taken off iTimeout: with a delay of 50 ms and a timeout of 100
    // ms the call can last about 150 ms.
    if (const int delay = lib().get_data_delay_ms.load(); delay > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    e->get_data(pBuffer, piSize, iTimeout);
  });
}

GC_ERROR GENTL_CALL EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                                     EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer,
                                     size_t* piOutSize) {
  return guarded([&] {
    lib().require_init();
    auto e = get<virtcam::Event>(hEvent, Kind::Event);
    // Event queries pass no module name, so a fault meant for them must leave its module empty to
    // match.
    auto f = info_fault("EventGetDataInfo", iInfoCmd, {}, pOutBuffer != nullptr);
    virtcam::write_info(e->data_info(pInBuffer, iInSize, iInfoCmd), piType, pOutBuffer, piOutSize, f);
  });
}

GC_ERROR GENTL_CALL EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                 size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto e = get<virtcam::Event>(hEvent, Kind::Event);
    auto f = info_fault("EventGetInfo", iInfoCmd, {}, pBuffer != nullptr);
    virtcam::write_info(e->info(iInfoCmd), piType, pBuffer, piSize, f);
  });
}

GC_ERROR GENTL_CALL EventFlush(EVENT_HANDLE hEvent) {
  return guarded([&] {
    lib().require_init();
    auto e = get<virtcam::Event>(hEvent, Kind::Event);
    check("EventFlush");
    e->flush();
  });
}

GC_ERROR GENTL_CALL EventKill(EVENT_HANDLE hEvent) {
  return guarded([&] {
    lib().require_init();
    auto e = get<virtcam::Event>(hEvent, Kind::Event);
    // No command is passed, so a fault cannot single out the event type here as it can in
    // EventGetData.
    check("EventKill");
    e->kill();
  });
}

// ---- Transport layer ------------------------------------------------------

GC_ERROR GENTL_CALL TLOpen(TL_HANDLE* phTL) {
  return guarded([&] {
    lib().require_init();
    check("TLOpen");
    // Checked before opening, since a transport layer opened for a NULL pointer would leave the
    // caller without a handle to close it by.
    out(phTL, "phTL");
    *phTL = lib().open_transport_layer()->handle();
  });
}

GC_ERROR GENTL_CALL TLClose(TL_HANDLE hTL) {
  return guarded([&] {
    lib().require_init();
    // This lookup rejects a handle of the wrong kind, and the reference keeps the layer alive
    // until the body ends. The closing itself goes through the library, which also opened the
    // layer.
    auto tl = get<virtcam::TransportLayer>(hTL, Kind::TransportLayer);
    check("TLClose");
    lib().transport_layer_closed();
  });
}

GC_ERROR GENTL_CALL TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                              size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto tl = get<virtcam::TransportLayer>(hTL, Kind::TransportLayer);
    auto f = info_fault("TLGetInfo", iInfoCmd, {}, pBuffer != nullptr);
    virtcam::write_info(tl->info(iInfoCmd), piType, pBuffer, piSize, f);
  });
}

GC_ERROR GENTL_CALL TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces) {
  return guarded([&] {
    lib().require_init();
    auto tl = get<virtcam::TransportLayer>(hTL, Kind::TransportLayer);
    check("TLGetNumInterfaces");
    out(piNumIfaces, "piNumIfaces");
    *piNumIfaces = tl->num_interfaces();
  });
}

GC_ERROR GENTL_CALL TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto tl = get<virtcam::TransportLayer>(hTL, Kind::TransportLayer);
    // The index is the command here: a fault with command 1 strikes the second interface and
    // leaves index 0 alone.
    auto f = info_fault("TLGetInterfaceID", iIndex, {}, sID != nullptr);
    virtcam::write_id(tl->interface_id(iIndex), sID, piSize, f);
  });
}

GC_ERROR GENTL_CALL TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                                       INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto tl = get<virtcam::TransportLayer>(hTL, Kind::TransportLayer);
    // Has to come before the fault lookup, because the ID is turned into a string_view there and
    // building one from NULL is undefined.
    out(sIfaceID, "sIfaceID");
    auto f = info_fault("TLGetInterfaceInfo", iInfoCmd, sIfaceID, pBuffer != nullptr);
    virtcam::write_info(tl->interface_info(sIfaceID, iInfoCmd), piType, pBuffer, piSize, f);
  });
}

GC_ERROR GENTL_CALL TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface) {
  return guarded([&] {
    lib().require_init();
    auto tl = get<virtcam::TransportLayer>(hTL, Kind::TransportLayer);
    out(sIfaceID, "sIfaceID");
    out(phIface, "phIface");
    // The module is the ID that was asked for, so the opening of one particular interface can be
    // made to fail before any object for it is requested.
    check("TLOpenInterface", -1, sIfaceID);
    *phIface = tl->open_interface(sIfaceID)->handle();
  });
}

GC_ERROR GENTL_CALL TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout) {
  return guarded([&] {
    lib().require_init();
    auto tl = get<virtcam::TransportLayer>(hTL, Kind::TransportLayer);
    check("TLUpdateInterfaceList");
    (void)iTimeout;
    // The timeout is not passed on, so it does not influence the update.
    const bool changed = tl->update_interface_list();
    // pbChanged is optional: with NULL the list is still updated and just the answer is dropped.
    if (pbChanged) *pbChanged = changed ? 1 : 0;
  });
}

// ---- Interface ------------------------------------------------------------

GC_ERROR GENTL_CALL IFClose(IF_HANDLE hIface) {
  return guarded([&] {
    lib().require_init();
    auto itf = get<virtcam::Interface>(hIface, Kind::Interface);
    check("IFClose", -1, itf->id());
    // The parent is told first and the interface closes afterwards. The local reference keeps the
    // object valid for that second step even if the parent lets go of its own. Without a parent
    // there is nobody to tell, and the interface still closes.
    if (auto tl = itf->parent()) tl->interface_closed(itf->id());
    itf->close();
  });
}

GC_ERROR GENTL_CALL IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                              size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto itf = get<virtcam::Interface>(hIface, Kind::Interface);
    auto f = info_fault("IFGetInfo", iInfoCmd, itf->id(), pBuffer != nullptr);
    virtcam::write_info(itf->info(iInfoCmd), piType, pBuffer, piSize, f);
  });
}

GC_ERROR GENTL_CALL IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
  return guarded([&] {
    lib().require_init();
    auto itf = get<virtcam::Interface>(hIface, Kind::Interface);
    check("IFGetNumDevices", -1, itf->id());
    out(piNumDevices, "piNumDevices");
    *piNumDevices = itf->num_devices();
  });
}

GC_ERROR GENTL_CALL IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto itf = get<virtcam::Interface>(hIface, Kind::Interface);
    // The index selects the device within this interface, and the module is the interface's ID, so
    // a fault can be narrowed to one position on one interface.
    auto f = info_fault("IFGetDeviceID", iIndex, itf->id(), sIDeviceID != nullptr);
    virtcam::write_id(itf->device_id(iIndex), sIDeviceID, piSize, f);
  });
}

GC_ERROR GENTL_CALL IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout) {
  return guarded([&] {
    lib().require_init();
    auto itf = get<virtcam::Interface>(hIface, Kind::Interface);
    check("IFUpdateDeviceList", -1, itf->id());
    (void)iTimeout;
    // As with the interface list, the timeout has no effect on the update.
    const bool changed = itf->update_device_list();
    if (pbChanged) *pbChanged = changed ? 1 : 0;
  });
}

GC_ERROR GENTL_CALL IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                                    INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto itf = get<virtcam::Interface>(hIface, Kind::Interface);
    out(sDeviceID, "sDeviceID");
    // The module is the ID of the device asked about, not that of the interface, so one device's
    // answers can be altered without touching its neighbours. The NULL test above must stay ahead
    // of this conversion.
    auto f = info_fault("IFGetDeviceInfo", iInfoCmd, sDeviceID, pBuffer != nullptr);
    virtcam::write_info(itf->device_info(sDeviceID, iInfoCmd), piType, pBuffer, piSize, f);
  });
}

GC_ERROR GENTL_CALL IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags,
                                 DEV_HANDLE* phDevice) {
  return guarded([&] {
    lib().require_init();
    auto itf = get<virtcam::Interface>(hIface, Kind::Interface);
    out(sDeviceID, "sDeviceID");
    out(phDevice, "phDevice");
    // The access flags serve as the command, so a fault can refuse one way of opening a device,
    // such as exclusive access, and let the others through.
    check("IFOpenDevice", iOpenFlags, sDeviceID);
    *phDevice = itf->open_device(sDeviceID, iOpenFlags)->handle();
  });
}

GC_ERROR GENTL_CALL IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
  return guarded([&] {
    lib().require_init();
    auto itf = get<virtcam::Interface>(hIface, Kind::Interface);
    check("IFGetParentTL");
    out(phSystem, "phSystem");
    auto tl = itf->parent();
    // The link to the parent can outlast the parent, so a missing one is reported as an error
    // instead of being dereferenced.
    if (!tl) virtcam::fail(GC_ERR_INVALID_HANDLE, "Transport layer is closed");
    *phSystem = tl->handle();
  });
}

// ---- Device ---------------------------------------------------------------

GC_ERROR GENTL_CALL DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
  return guarded([&] {
    lib().require_init();
    auto dev = get<virtcam::Device>(hDevice, Kind::Device);
    check("DevGetPort", -1, dev->id());
    out(phRemoteDevice, "phRemoteDevice");
    // Done before camera() is used, so a device that fails this test does not give out a port
    // handle.
    dev->check_alive();
    *phRemoteDevice = dev->camera()->handle();
  });
}

GC_ERROR GENTL_CALL DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
  return guarded([&] {
    lib().require_init();
    auto dev = get<virtcam::Device>(hDevice, Kind::Device);
    check("DevGetNumDataStreams", -1, dev->id());
    // A NULL pointer is caught before the count is fetched and stored through it.
    out(piNumDataStreams, "piNumDataStreams");
    *piNumDataStreams = dev->num_data_streams();
  });
}

GC_ERROR GENTL_CALL DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto dev = get<virtcam::Device>(hDevice, Kind::Device);
    auto f = info_fault("DevGetDataStreamID", iIndex, dev->id(), sDataStreamID != nullptr);
    virtcam::write_id(dev->data_stream_id(iIndex), sDataStreamID, piSize, f);
  });
}

GC_ERROR GENTL_CALL DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream) {
  return guarded([&] {
    lib().require_init();
    auto dev = get<virtcam::Device>(hDevice, Kind::Device);
    out(sDataStreamID, "sDataStreamID");
    out(phDataStream, "phDataStream");
    // The module is the device, not the stream ID asked for, so a fault here strikes each stream
    // opened on that device.
    check("DevOpenDataStream", -1, dev->id());
    *phDataStream = dev->open_data_stream(sDataStreamID)->handle();
  });
}

GC_ERROR GENTL_CALL DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                               size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto dev = get<virtcam::Device>(hDevice, Kind::Device);
    auto f = info_fault("DevGetInfo", iInfoCmd, dev->id(), pBuffer != nullptr);
    virtcam::write_info(dev->info(iInfoCmd), piType, pBuffer, piSize, f);
  });
}

GC_ERROR GENTL_CALL DevClose(DEV_HANDLE hDevice) {
  return guarded([&] {
    lib().require_init();
    auto dev = get<virtcam::Device>(hDevice, Kind::Device);
    check("DevClose", -1, dev->id());
    // Same order as in IFClose: the parent interface hears of it first, while dev keeps the object
    // valid for its own close().
    if (auto itf = dev->parent()) itf->device_closed(dev->id());
    dev->close();
  });
}

GC_ERROR GENTL_CALL DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
  return guarded([&] {
    lib().require_init();
    auto dev = get<virtcam::Device>(hDevice, Kind::Device);
    check("DevGetParentIF");
    out(phIface, "phIface");
    auto itf = dev->parent();
    // A device whose interface is gone can still be looked up, but it has no parent handle to
    // return.
    if (!itf) virtcam::fail(GC_ERR_INVALID_HANDLE, "Interface is closed");
    *phIface = itf->handle();
  });
}

// ---- Data stream ----------------------------------------------------------


GC_ERROR GENTL_CALL DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                                     BUFFER_HANDLE* phBuffer) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    // Tested before the buffer is announced, so that a NULL pointer cannot leave an announced
    // buffer whose handle the caller does not know.
    out(phBuffer, "phBuffer");
    check("DSAnnounceBuffer", -1, *ds);
    *phBuffer = ds->announce(pBuffer, iSize, pPrivate);
  });
}

GC_ERROR GENTL_CALL DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                                             BUFFER_HANDLE* phBuffer) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    // Matters as much as in DSAnnounceBuffer: the memory is obtained in the call below, and the
    // handle is the caller's way to refer to it.
    out(phBuffer, "phBuffer");
    check("DSAllocAndAnnounceBuffer", -1, *ds);
    *phBuffer = ds->alloc_and_announce(iSize, pPrivate);
  });
}

GC_ERROR GENTL_CALL DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    // The queue operation is the command, so a scenario can fail one kind of flush alone.
    check("DSFlushQueue", iOperation, *ds);
    ds->flush(iOperation);
  });
}

GC_ERROR GENTL_CALL DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    // The start flags and the frame count are not offered for matching; a fault applies to any
    // start on this device's streams.
    check("DSStartAcquisition", -1, *ds);
    ds->start(iStartFlags, iNumToAcquire);
  });
}

GC_ERROR GENTL_CALL DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    check("DSStopAcquisition", -1, *ds);
    ds->stop(iStopFlags);
  });
}

GC_ERROR GENTL_CALL DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                              size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    // info_fault has no stream overload, so the module name is built here even when no fault is
    // set. The temporary outlives the lookup, and the returned fault is a copy that does not refer
    // to it.
    auto f = info_fault("DSGetInfo", iInfoCmd, module_of(*ds), pBuffer != nullptr);
    virtcam::write_info(ds->info(iInfoCmd), piType, pBuffer, piSize, f);
  });
}

GC_ERROR GENTL_CALL DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    check("DSGetBufferID", iIndex, *ds);
    out(phBuffer, "phBuffer");
    *phBuffer = ds->buffer_id(iIndex);
  });
}

GC_ERROR GENTL_CALL DSClose(DS_HANDLE hDataStream) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    check("DSClose", -1, *ds);
    // The device is told before the stream closes, by stream ID, and ds keeps the stream alive in
    // between.
    if (auto dev = ds->parent()) dev->data_stream_closed(ds->id());
    ds->close();
  });
}

GC_ERROR GENTL_CALL DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    check("DSRevokeBuffer", -1, *ds);
    // Both output pointers are handed on untested, so this layer does not itself demand either of
    // them.
    ds->revoke(hBuffer, pBuffer, pPrivate);
  });
}

GC_ERROR GENTL_CALL DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    check("DSQueueBuffer", -1, *ds);
    ds->queue(hBuffer);
  });
}

GC_ERROR GENTL_CALL DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                                    INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    // The buffer handle is not part of the match. To strike a later query than the first, a
    // scenario has to use the fault's skip value.
    auto f = info_fault("DSGetBufferInfo", iInfoCmd, module_of(*ds), pBuffer != nullptr);
    virtcam::write_info(ds->buffer_info(hBuffer, iInfoCmd), piType, pBuffer, piSize, f);
  });
}

GC_ERROR GENTL_CALL DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData,
                                         size_t* piNumChunks) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    check("DSGetBufferChunkData", -1, *ds);
    ds->chunk_data(hBuffer, pChunkData, piNumChunks);
  });
}

GC_ERROR GENTL_CALL DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    check("DSGetParentDev");
    out(phDevice, "phDevice");
    auto dev = ds->parent();
    // The stream holds no guarantee that its device still exists, hence the test before the handle
    // is taken.
    if (!dev) virtcam::fail(GC_ERR_INVALID_HANDLE, "Device is closed");
    *phDevice = dev->handle();
  });
}

#ifndef VIRTCAM_NO_STACKED
GC_ERROR GENTL_CALL DSGetBufferInfoStacked(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                           DS_BUFFER_INFO_STACKED* pInfoStacked, size_t iNumInfos) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    // One check covers the whole stack, so a fault fails the entire call and not a single query in
    // it.
    check("DSGetBufferInfoStacked", -1, *ds);
    ds->buffer_info_stacked(hBuffer, pInfoStacked, iNumInfos);
  });
}
#endif

// Single-part buffers only: multi-part, composite, flow and segment queries are not offered.

GC_ERROR GENTL_CALL DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    // The answer is discarded; the query runs so that a failure on the buffer handle surfaces
    // before a count of 0 is reported. Neither this call nor the part, composite, flow and segment
    // calls below consult the fault table, so scenarios cannot alter them.
    ds->buffer_info(hBuffer, BUFFER_INFO_SIZE);
    out(piNumParts, "piNumParts");
    *piNumParts = 0;
  });
}

GC_ERROR GENTL_CALL DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                                        BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                        size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    ds->buffer_info(hBuffer, BUFFER_INFO_SIZE);
    (void)iPartIndex, (void)iInfoCmd, (void)piType, (void)pBuffer, (void)piSize;
    // The part count is 0, so no index can be in range. The handles are looked at first, which
    // lets their errors take precedence over this one.
    virtcam::fail(GC_ERR_INVALID_INDEX, "Buffers of this producer have no parts");
  });
}

GC_ERROR GENTL_CALL DSAnnounceCompositeBuffer(DS_HANDLE hDataStream, size_t iNumSegments, void** ppSegments,
                                              size_t* piSizes, void* pPrivate, BUFFER_HANDLE* phBuffer) {
  return guarded([&] {
    lib().require_init();
    // The returned stream is not needed; the lookup makes a wrong handle fail as such before the
    // missing feature is reported.
    stream(hDataStream);
    (void)iNumSegments, (void)ppSegments, (void)piSizes, (void)pPrivate, (void)phBuffer;
    virtcam::fail(GC_ERR_NOT_IMPLEMENTED, "Composite buffers are not supported");
  });
}

GC_ERROR GENTL_CALL DSGetBufferPartInfoStacked(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                               DS_BUFFER_PART_INFO_STACKED* pInfoStacked, size_t iNumInfos) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    ds->buffer_info(hBuffer, BUFFER_INFO_SIZE);
    // Errors go into the entries while the call itself succeeds: with iNumInfos 3, three iResult
    // fields are set and GC_ERR_SUCCESS is returned. A NULL array skips the loop and succeeds too.
    for (size_t i = 0; i < iNumInfos && pInfoStacked; ++i) {
      GC_ERROR r = GC_ERR_INVALID_INDEX;
      // Copying bytes to the member's offset works whatever the alignment of the entry. The other
      // fields keep the caller's values.
      std::memcpy(reinterpret_cast<char*>(&pInfoStacked[i]) + offsetof(DS_BUFFER_PART_INFO_STACKED, iResult), &r,
                  sizeof r);
    }
  });
}

GC_ERROR GENTL_CALL DSGetNumFlows(DS_HANDLE hDataStream, uint32_t* piNumFlows) {
  return guarded([&] {
    lib().require_init();
    // Only the handle matters here, as the count of 0 is the same for each stream.
    stream(hDataStream);
    out(piNumFlows, "piNumFlows");
    *piNumFlows = 0;
  });
}

GC_ERROR GENTL_CALL DSGetFlowInfo(DS_HANDLE hDataStream, uint32_t iFlowIndex, FLOW_INFO_CMD iInfoCmd,
                                  INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    stream(hDataStream);
    (void)iFlowIndex, (void)iInfoCmd, (void)piType, (void)pBuffer, (void)piSize;
    // With no flows to choose from, index 0 is already out of range.
    virtcam::fail(GC_ERR_INVALID_INDEX, "This data stream has no flows");
  });
}

GC_ERROR GENTL_CALL DSGetNumBufferSegments(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumSegments) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    ds->buffer_info(hBuffer, BUFFER_INFO_SIZE);
    out(piNumSegments, "piNumSegments");
    *piNumSegments = 0;
  });
}

GC_ERROR GENTL_CALL DSGetBufferSegmentInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iSegmentIndex,
                                           SEGMENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                           size_t* piSize) {
  return guarded([&] {
    lib().require_init();
    auto ds = stream(hDataStream);
    // Lets a failure on the buffer handle come before the index error below.
    ds->buffer_info(hBuffer, BUFFER_INFO_SIZE);
    (void)iSegmentIndex, (void)iInfoCmd, (void)piType, (void)pBuffer, (void)piSize;
    virtcam::fail(GC_ERR_INVALID_INDEX, "Buffers of this producer have no segments");
  });
}

// ---- Debug exports --------------------------------------------------------

#ifndef VIRTCAM_NO_DEBUG_EXPORTS
uint64_t GENTL_CALL ObjectTrackerCount(void) { return virtcam::Object::live_count(); }
// Like the other counters here, this needs no initialised library, so tests can also read it after
// GCCloseLib to see what is left over.
uint64_t GENTL_CALL HandleMapCount(void) { return virtcam::HandleTable::instance().size(); }
// Has no error code to return, so a NULL pointer is silently ignored and the last error stays as
// it was.
void GENTL_CALL BufferCounts(VIRTCAM_BUFFER_COUNTS* counts) {
  if (counts) *counts = virtcam::DataStream::buffer_counts();
}
#endif

// The tests' control of a running producer: one JSON command (see control.cpp).
GENTL_API GC_ERROR GENTL_CALL VirtcamControl(const char* command);
GC_ERROR GENTL_CALL VirtcamControl(const char* command) {
  return guarded([&] {
    // Must precede the parsing, which reads the text through this pointer. The library need not be
    // initialised for a command to get this far.
    out(command, "command");
    lib().control(nlohmann::json::parse(command));
  });
}

}  // extern "C"
}  // namespace GenTL
