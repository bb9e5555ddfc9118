// C API of grabbers: life cycle, device, stream, statistics and device-lost handlers.
#include <new>

#include "common/property_map.h"
#include "mervandl/device_enum_handles.h"
#include "mervandl/device_instance.h"
#include "mervandl/grabber.h"
#include "mervandl/impl_c/imagebuffer_errors.h"
#include "mervandl/last_error.h"
#include "mervandl/logging.h"
#include "ovkcore.h"

using namespace ovk::impl;

namespace {

// The open device, or null with code 3 "No device opened".
std::shared_ptr<DeviceInstance> open_device_of(OVK_GRABBER* grabber, const std::source_location& where)
{
    // The returned shared pointer keeps the device object alive while the caller works with it,
    // even if another thread closes the grabber's device meanwhile. The location comes from the
    // caller so that the error names the exported function.
    auto device = grabber->device();
    if (!device)
        set_last_error(3, "No device opened", where);
    return device;
}

// A new handle that refers weakly to one of the open device's maps.
template <class MapOf>
bool new_map_handle(OVK_GRABBER* grabber, OVK_PROPERTY_MAP** out, MapOf map_of, const std::source_location& where)
{
    auto device = open_device_of(grabber, where);
    // The error is already recorded by open_device_of, so nothing is added here.
    if (!device)
        return false;
    // Allocating the handle may throw, and out is assigned only once it exists, so a failure
    // leaves the caller's pointer unchanged. The local device pointer keeps the object alive while
    // map_of reads from it.
    try {
        *out = new OVK_PROPERTY_MAP(map_of(*device));
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory(where);
    }
    clear_last_error();
    return true;
}

} // namespace

namespace ovk::c_interface {

extern "C" {

// Constructing the grabber also starts its device-lost thread, hence the second handler:
// std::system_error from the thread start becomes error 2. In either failure ppGrabber is not
// written.
OVK_API bool ovk_grabber_create(OVK_GRABBER** ppGrabber)
{
    OVK_CHECK_LIBRARY_INITIALIZED(false);
    OVK_CHECK_ARG_NOT_NULL(ppGrabber, false);
    try {
        *ppGrabber = new OVK_GRABBER();
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    } catch (const std::system_error&) {
        return set_last_error(2, "Unable to start the device-lost thread");
    }
    clear_last_error();
    return true;
}

// Accepts NULL and returns its argument; every reference taken must be matched by one
// ovk_grabber_unref.
OVK_API OVK_GRABBER* ovk_grabber_ref(OVK_GRABBER* pGrabber)
{
    if (pGrabber)
        pGrabber->ref();
    return pGrabber;
}

OVK_API void ovk_grabber_unref(OVK_GRABBER* pGrabber)
{
    if (pGrabber)
        pGrabber->unref();
}

OVK_API bool ovk_grabber_device_open(OVK_GRABBER* pGrabber, OVK_DEVICE_INFO* dev)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(dev, false);
    // An open device is not replaced silently: the caller has to close it first or gets error 3.
    if (pGrabber->device())
        return set_last_error(3, "The grabber already has a device opened");
    try {
        return set_last_error_from(pGrabber->open_device_internal(dev->info));
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
}

// Unlike ovk_grabber_device_open, this call has no test of its own for a device that is already
// open; that case is left to open_device_by_identifier.
OVK_API bool ovk_grabber_device_open_by_identifier(OVK_GRABBER* pGrabber, const char* identifier)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(identifier, false);
    // An empty identifier is refused before any device lookup. Reading the first character relies
    // on the null check above.
    OVK_CHECK_ARG(identifier[0] != '\0', "identifier == \"\"", false);
    try {
        return set_last_error_from(pGrabber->open_device_by_identifier(identifier));
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
}

// Whether closing without an open device counts as an error is decided by device_close, not here.
OVK_API bool ovk_grabber_device_close(OVK_GRABBER* pGrabber)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    return set_last_error_from(pGrabber->device_close());
}

// A NULL grabber simply counts as not open, and no argument error is recorded. The other yes-or-no
// queries on a grabber treat NULL the same way.
OVK_API bool ovk_grabber_is_device_open(OVK_GRABBER* pGrabber)
{
    return pGrabber && pGrabber->device();
}

// A lost device stays open until it is closed, so ovk_grabber_is_device_open can return true while
// this returns false.
OVK_API bool ovk_grabber_is_device_valid(OVK_GRABBER* pGrabber)
{
    if (!pGrabber)
        return false;
    // The pointer is fetched once and both tests use it. Fetching it twice could find null the
    // second time if another thread closed the device in between.
    auto device = pGrabber->device();
    return device && !device->is_device_lost();
}

OVK_API bool ovk_grabber_get_device(OVK_GRABBER* pGrabber, OVK_DEVICE_INFO** ppDev)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(ppDev, false);
    auto device = open_device_of(pGrabber, std::source_location::current());
    if (!device)
        return false;
    try {
        // A device without info still gives a valid handle, filled from a default DeviceInfo, and
        // the call succeeds.
        const DeviceInfo* info = device->info();
        *ppDev = new OVK_DEVICE_INFO(info ? *info : DeviceInfo{}, pGrabber->enumerator());
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
    clear_last_error();
    return true;
}

// Gives the map of the device itself; ovk_grabber_driver_get_property_map gives the separate
// driver map. The two differ only in the lambda passed to new_map_handle.
OVK_API bool ovk_grabber_device_get_property_map(OVK_GRABBER* pGrabber, OVK_PROPERTY_MAP** ppPropertyMap)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(ppPropertyMap, false);
    // The location is evaluated here, in the exported function, so errors raised inside
    // new_map_handle carry this function's name.
    return new_map_handle(pGrabber, ppPropertyMap, [](DeviceInstance& d) { return d.get_weak_ref(); },
                          std::source_location::current());
}

// Needs an open device just like the device map, because the driver map is reached through the
// DeviceInstance.
OVK_API bool ovk_grabber_driver_get_property_map(OVK_GRABBER* pGrabber, OVK_PROPERTY_MAP** ppPropertyMap)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(ppPropertyMap, false);
    return new_map_handle(pGrabber, ppPropertyMap, [](DeviceInstance& d) { return d.driver_map().get_weak_ref(); },
                          std::source_location::current());
}

// A sink alone, a display alone or both together are accepted; only the case with neither is
// refused, as the stream would have no receiver.
OVK_API bool ovk_grabber_stream_setup(OVK_GRABBER* pGrabber, OVK_SINK* sink, OVK_DISPLAY* display,
                                      bool start_acquisition)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG(sink || display, "sink == NULL && display == NULL", false);
    try {
        return set_last_error_from(pGrabber->stream_setup(sink, display, start_acquisition));
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
}

// Goes through stop_live, while ovk_grabber_acquisition_stop uses suspend_live; the two calls are
// not interchangeable.
OVK_API bool ovk_grabber_stream_stop(OVK_GRABBER* pGrabber)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    return set_last_error_from(pGrabber->stop_live(true));
}

// There is no check for a prepared stream here; start_live judges the state and its result becomes
// the last error.
OVK_API bool ovk_grabber_acquisition_start(OVK_GRABBER* pGrabber)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    return set_last_error_from(pGrabber->start_live());
}

OVK_API bool ovk_grabber_acquisition_stop(OVK_GRABBER* pGrabber)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    return set_last_error_from(pGrabber->suspend_live());
}

OVK_API bool ovk_grabber_is_streaming(OVK_GRABBER* pGrabber)
{
    return pGrabber && pGrabber->is_streaming();
}

OVK_API bool ovk_grabber_is_acquisition_active(OVK_GRABBER* pGrabber)
{
    return pGrabber && pGrabber->is_acquisition_active();
}

// release() passes the reference on to the caller, who must drop it when done. A grabber without a
// sink is no error: the call succeeds and the caller must be ready for NULL.
OVK_API bool ovk_grabber_get_sink(OVK_GRABBER* pGrabber, OVK_SINK** ppSink)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(ppSink, false);
    *ppSink = pGrabber->sink().release();
    clear_last_error();
    return true;
}

// The same transfer as for the sink: the caller owns the returned reference and ends it with
// ovk_display_unref.
OVK_API bool ovk_grabber_get_display(OVK_GRABBER* pGrabber, OVK_DISPLAY** ppDisplay)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(ppDisplay, false);
    *ppDisplay = pGrabber->display().release();
    clear_last_error();
    return true;
}

OVK_API bool ovk_grabber_get_stream_stats(OVK_GRABBER* pGrabber, OVK_STREAM_STATS* stats)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(stats, false);
    auto device = open_device_of(pGrabber, std::source_location::current());
    // The short circuit matters: without a device, open_device_of has already recorded error 3,
    // and the right side must not run since it would both dereference null and replace that
    // record.
    return device && set_last_error_from(device->stream_stats(*stats));
}

OVK_API bool ovk_grabber_get_stream_stats_v2(OVK_GRABBER* pGrabber, OVK_STREAM_STATS_V2* stats)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(stats, false);
    auto device = open_device_of(pGrabber, std::source_location::current());
    return device && set_last_error_from(device->stream_stats_v2(*stats));
}

// Only the three counters named in the call are handed to the device; other fields of the caller's
// struct are not touched here.
OVK_API bool ovk_dbg_grabber_device_buffer_stats(OVK_GRABBER* pGrabber, OVK_DBG_BUFFER_STATS* stats)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(stats, false);
    auto device = open_device_of(pGrabber, std::source_location::current());
    return device && set_last_error_from(
                         device->buffer_stats(stats->num_announced, stats->num_queued, stats->num_await_delivery));
}

// Reports the same three counters as the device variant, but from transform_buffer_stats, so the
// two results must not be mixed up although they share one struct.
OVK_API bool ovk_dbg_grabber_transform_buffer_stats(OVK_GRABBER* pGrabber, OVK_DBG_BUFFER_STATS* stats)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(stats, false);
    auto device = open_device_of(pGrabber, std::source_location::current());
    return device && set_last_error_from(device->transform_buffer_stats(stats->num_announced, stats->num_queued,
                                                                        stats->num_await_delivery));
}

// deleter is not checked, so NULL is passed on. Registering can run out of memory, which is caught
// here and reported like other failures.
OVK_API bool ovk_grabber_event_add_device_lost(OVK_GRABBER* pGrabber, ovk_grabber_device_lost_handler handler,
                                               void* user_ptr, ovk_grabber_device_lost_deleter deleter)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(handler, false);
    try {
        return set_last_error_from(pGrabber->event_register_device_lost(handler, user_ptr, deleter));
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
}

// The registration is identified by handler and user_ptr together, so both must equal the values
// given when it was added.
OVK_API bool ovk_grabber_event_remove_device_lost(OVK_GRABBER* pGrabber, ovk_grabber_device_lost_handler handler,
                                                  void* user_ptr)
{
    OVK_CHECK_ARG_NOT_NULL(pGrabber, false);
    OVK_CHECK_ARG_NOT_NULL(handler, false);
    return set_last_error_from(pGrabber->event_remove_device_lost(handler, user_ptr));
}

} // extern "C"

} // namespace ovk::c_interface
