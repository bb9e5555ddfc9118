// C API of device enumeration.
#include <new>

#include <fmt/format.h>

#include "common/property_map.h"
#include "mervandl/device_enum_handles.h"
#include "mervandl/last_error.h"
#include "mervandl/logging.h"
#include "mervandl/util/deferred_teardown.h"
#include "ovkcore.h"

using namespace ovk::impl;

namespace ovk::c_interface {

// The registered callback captures a bare this pointer, so the registration must not outlive the
// handle; the destructor removes it.
OVK_DEVICE_ENUM::OVK_DEVICE_ENUM(std::shared_ptr<VideoCaptureDeviceEnum> e)
    : RefCounted("OVK_DEVICE_ENUM"), enumerator(std::move(e))
{
    registration = enumerator->add_list_changed_handler([this] { notify(); });
}

// Runs the program's handlers for a list change. The thread id stored around the dispatch lets
// release() recognise a handler that drops the handle from inside its own notification.
void OVK_DEVICE_ENUM::notify()
{
    notifying_thread_.store(std::this_thread::get_id());
    device_list_changed.dispatch(this);
    // Cleared while the object is sure to exist, since the releases below may destroy it.
    notifying_thread_.store(std::thread::id{});
    // Releases the handlers asked for, last of all: this may destroy the handle
    // (and the enumerator, whose teardown then goes to the teardown owner).
    const DeferredTeardown::Hold held = std::move(release_hold_);
    // The count moves into a local variable first, so the loop reads no member after the handle
    // may be gone. Two releases asked for by handlers become two unref calls here. The hold is a
    // local too and outlasts the loop, so it still covers a teardown that the last unref starts.
    for (int n = std::exchange(deferred_releases_, 0); n > 0; --n)
        unref();
}

// Gives back one reference, either at once or after the running notification. An immediate unref
// from inside a handler could destroy the handle while dispatch is still working on its handler
// list.
void OVK_DEVICE_ENUM::release() noexcept
{
    // True just on the thread that is running notify(), so the counter and the hold are used by
    // that one thread and need no lock.
    if (notifying_thread_.load() == std::this_thread::get_id()) {
        // The library's exit waits from here on for what this release tears down.
        if (deferred_releases_++ == 0)
            release_hold_ = DeferredTeardown::instance().hold("device enumerator handle", true);
        return;
    }
    // From another thread, a running notification is waited for by the
    // destructor's removal of the registration.
    unref();
}

// The registration goes first, so that no list change can reach this object while its handler list
// is being cleared and its members are destroyed.
OVK_DEVICE_ENUM::~OVK_DEVICE_ENUM()
{
    if (registration)
        (void)enumerator->remove_list_changed_handler(registration);
    device_list_changed.clear();
}

namespace {

// Hands back the result of setting the error, so a caller can report and return in one statement.
// The source location is passed through to name the API function instead of this helper.
bool out_of_range(int index, size_t count, const char* what, const std::source_location& where)
{
    return set_last_error_from(
        make_error(7, fmt::format("Invalid index ({}), only {} {} found", index, count, what)), where);
}

template <class Handle, class Entry, class Make>
bool get_by_index(std::mutex& mutex, const std::vector<Entry>& entries, int index, Handle** out, const char* what,
                  Make make, const std::source_location& where)
{
    // The lock covers the range check and the making of the handle, so an update on another thread
    // cannot swap the list in between. On a bad index the output pointer is left unwritten: with 3
    // entries, index 3 gives code 7 and "only 3 devices found".
    std::lock_guard lock(mutex);
    if (static_cast<size_t>(index) >= entries.size())
        return out_of_range(index, entries.size(), what, where);
    *out = make(entries[static_cast<size_t>(index)]);
    clear_last_error();
    return true;
}

// Installs a listing unless a newer one is already in place; the list that
// goes is freed after the lock.
template <class Entry>
void replace_if_newer(std::mutex& mutex, std::vector<Entry>& snapshot, uint64_t& snapshot_listing,
                      std::vector<Entry> listed, uint64_t listing)
{
    std::lock_guard lock(mutex);
    // If one thread gets listing 5 and another gets 6, and 6 is installed first, the later arrival
    // of 5 is dropped. An equal number is dropped as well.
    if (listing <= snapshot_listing)
        return;
    snapshot.swap(listed);
    snapshot_listing = listing;
}

// The returned pointer refers to the string inside the handle, so it is valid as long as that
// handle lives and its string is unchanged, and the caller must not free it. The argument must
// therefore be a member of the handle, not a temporary.
const char* text_of(const std::string& s)
{
    clear_last_error();
    return s.c_str();
}

} // namespace

extern "C" {

OVK_API bool ovk_devenum_create(OVK_DEVICE_ENUM** ppEnumerator)
{
    // An allocation failure is turned into code 4 here, because an exception must not cross the C
    // interface.
    try {
        OVK_CHECK_LIBRARY_INITIALIZED(false);
        OVK_CHECK_ARG_NOT_NULL(ppEnumerator, false);
        *ppEnumerator = new OVK_DEVICE_ENUM(VideoCaptureDeviceEnum::instance());
        clear_last_error();
        return true;
    } catch (const std::bad_alloc&) {
        return set_last_error_default(4);
    }
}

OVK_API OVK_DEVICE_ENUM* ovk_devenum_ref(OVK_DEVICE_ENUM* pEnumerator)
{
    if (pEnumerator)
        pEnumerator->ref();
    return pEnumerator;
}

OVK_API void ovk_devenum_unref(OVK_DEVICE_ENUM* pEnumerator)
{
    // Goes through release() instead of unref(), since a list-change handler may drop the handle
    // it was called for.
    if (pEnumerator)
        pEnumerator->release();
}

OVK_API bool ovk_devenum_update_device_list(OVK_DEVICE_ENUM* pEnumerator)
{
    OVK_CHECK_ARG_NOT_NULL(pEnumerator, false);
    // Listed without the snapshot's lock: a list-change handler running on an
    // interface's thread may itself update this handle while the listing
    // retires that interface. Updates that listed at once may come back in
    // either order: only a newer listing replaces the snapshot.
    uint64_t listing = 0;
    auto devices = pEnumerator->enumerator->enum_devices(&listing);
    replace_if_newer(pEnumerator->devices_mutex, pEnumerator->devices, pEnumerator->devices_listing,
                     std::move(devices), listing);
    clear_last_error();
    return true;
}

// Counts the snapshot stored by the latest accepted update; it does not look for devices itself. A
// null handle also gives 0, and the last error tells that apart from an empty list.
OVK_API int ovk_devenum_get_device_count(OVK_DEVICE_ENUM* pEnumerator)
{
    OVK_CHECK_ARG_NOT_NULL(pEnumerator, 0);
    std::lock_guard lock(pEnumerator->devices_mutex);
    clear_last_error();
    return static_cast<int>(pEnumerator->devices.size());
}

OVK_API bool ovk_devenum_get_devinfo(OVK_DEVICE_ENUM* pEnumerator, int index, OVK_DEVICE_INFO** ppInfo)
{
    OVK_CHECK_ARG_NOT_NULL(pEnumerator, false);
    // Negative values are refused before get_by_index converts the index to an unsigned type.
    OVK_CHECK_ARG(index >= 0, fmt::format("Invalid index ({})", index), false);
    OVK_CHECK_ARG_NOT_NULL(ppInfo, false);
    return get_by_index(pEnumerator->devices_mutex, pEnumerator->devices, index, ppInfo, "devices",
                        [&](const DeviceInfo& d) { return new OVK_DEVICE_INFO(d, pEnumerator->enumerator); },
                        std::source_location::current());
}

// Works like the device list update, but with its own mutex and listing number, so neither list's
// snapshot holds up or outdates the other.
OVK_API bool ovk_devenum_update_interface_list(OVK_DEVICE_ENUM* pEnumerator)
{
    OVK_CHECK_ARG_NOT_NULL(pEnumerator, false);
    uint64_t listing = 0;
    auto interfaces = pEnumerator->enumerator->enum_interfaces(&listing);
    replace_if_newer(pEnumerator->interfaces_mutex, pEnumerator->interfaces, pEnumerator->interfaces_listing,
                     std::move(interfaces), listing);
    clear_last_error();
    return true;
}

OVK_API int ovk_devenum_get_interface_count(OVK_DEVICE_ENUM* pEnumerator)
{
    OVK_CHECK_ARG_NOT_NULL(pEnumerator, 0);
    std::lock_guard lock(pEnumerator->interfaces_mutex);
    clear_last_error();
    return static_cast<int>(pEnumerator->interfaces.size());
}

OVK_API bool ovk_devenum_get_devitf(OVK_DEVICE_ENUM* pEnumerator, int index, OVK_INTERFACE** ppInterface)
{
    OVK_CHECK_ARG_NOT_NULL(pEnumerator, false);
    OVK_CHECK_ARG(index >= 0, fmt::format("Invalid index ({})", index), false);
    OVK_CHECK_ARG_NOT_NULL(ppInterface, false);
    return get_by_index(pEnumerator->interfaces_mutex, pEnumerator->interfaces, index, ppInterface, "interfaces",
                        [&](const InterfaceInfo& i) { return new OVK_INTERFACE(pEnumerator->enumerator, i); },
                        std::source_location::current());
}

// Registering a handler that the list already holds is refused with code 60 and changes nothing
// for the caller to undo.
OVK_API bool ovk_devenum_event_add_device_list_changed(OVK_DEVICE_ENUM* pEnumerator,
                                                       ovk_devenum_device_list_change_handler handler, void* user_ptr,
                                                       ovk_devenum_device_list_change_deleter deleter)
{
    OVK_CHECK_ARG_NOT_NULL(pEnumerator, false);
    OVK_CHECK_ARG_NOT_NULL(handler, false);
    try {
        if (!pEnumerator->device_list_changed.add(handler, user_ptr, deleter))
            return set_last_error(60, "The specified handler is already registered");
    } catch (const std::bad_alloc&) {
        // Nothing was registered: the user pointer stays with the caller.
        return set_last_error_default(4);
    }
    clear_last_error();
    return true;
}

// The handler and user pointer must be the ones given when adding; a pair that is not found gives
// code 61.
OVK_API bool ovk_devenum_event_remove_device_list_changed(OVK_DEVICE_ENUM* pEnumerator,
                                                          ovk_devenum_device_list_change_handler handler,
                                                          void* user_ptr)
{
    OVK_CHECK_ARG_NOT_NULL(pEnumerator, false);
    OVK_CHECK_ARG_NOT_NULL(handler, false);
    if (!pEnumerator->device_list_changed.remove(handler, user_ptr))
        return set_last_error(61, "The specified handler is not registered");
    clear_last_error();
    return true;
}

// ---- device information ----

OVK_API OVK_DEVICE_INFO* ovk_devinfo_ref(OVK_DEVICE_INFO* pInfo)
{
    if (pInfo)
        pInfo->ref();
    return pInfo;
}

OVK_API void ovk_devinfo_unref(OVK_DEVICE_INFO* pInfo)
{
    if (pInfo)
        pInfo->unref();
}

// Two null pointers count as equal and a single null as different. Neither case sets an error, so
// this can be called freely without disturbing the last one.
OVK_API bool ovk_devinfo_equals(OVK_DEVICE_INFO* a, OVK_DEVICE_INFO* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return a->info.same_device(b->info);
}

OVK_API const char* ovk_devinfo_get_model_name(OVK_DEVICE_INFO* pInfo)
{
    OVK_CHECK_ARG_NOT_NULL(pInfo, nullptr);
    return text_of(pInfo->info.model_name);
}

OVK_API const char* ovk_devinfo_get_serial(OVK_DEVICE_INFO* pInfo)
{
    OVK_CHECK_ARG_NOT_NULL(pInfo, nullptr);
    return text_of(pInfo->info.serial);
}

OVK_API const char* ovk_devinfo_get_version(OVK_DEVICE_INFO* pInfo)
{
    OVK_CHECK_ARG_NOT_NULL(pInfo, nullptr);
    return text_of(pInfo->info.version);
}

OVK_API const char* ovk_devinfo_get_user_id(OVK_DEVICE_INFO* pInfo)
{
    OVK_CHECK_ARG_NOT_NULL(pInfo, nullptr);
    // The user identifier is optional: a missing one returns null with code 1, whereas one that is
    // present but empty returns an empty text and clears the error.
    if (!pInfo->info.user_id) {
        set_last_error(1, "The device has no user-specified identifier");
        return nullptr;
    }
    return text_of(*pInfo->info.user_id);
}

OVK_API const char* ovk_devinfo_get_unique_name(OVK_DEVICE_INFO* pInfo)
{
    OVK_CHECK_ARG_NOT_NULL(pInfo, nullptr);
    return text_of(pInfo->info.unique_name);
}

OVK_API bool ovk_devinfo_get_devitf(OVK_DEVICE_INFO* pInfo, OVK_INTERFACE** ppInterface)
{
    try {
        OVK_CHECK_ARG_NOT_NULL(pInfo, false);
        OVK_CHECK_ARG_NOT_NULL(ppInterface, false);
        auto enumerator = VideoCaptureDeviceEnum::instance();
        // The interface is looked up at the time of this call from the device's description, so a
        // device handle obtained earlier can fail here. The enumerator pointer then moves into the
        // new interface handle, which needs it for its own listings and property map.
        auto found = enumerator->find_interface(pInfo->info);
        if (!found)
            return set_last_error_with_context(found.error(), "Failed to query interface for device");
        *ppInterface = new OVK_INTERFACE(std::move(enumerator), std::move(*found));
        clear_last_error();
        return true;
    } catch (const std::bad_alloc&) {
        return set_last_error_default(4);
    }
}

// ---- interfaces ----

OVK_API OVK_INTERFACE* ovk_devitf_ref(OVK_INTERFACE* pInterface)
{
    if (pInterface)
        pInterface->ref();
    return pInterface;
}

OVK_API void ovk_devitf_unref(OVK_INTERFACE* pInterface)
{
    if (pInterface)
        pInterface->unref();
}

// Follows the null rules of ovk_devinfo_equals; distinct handles are equal when they describe the
// same interface.
OVK_API bool ovk_devitf_equals(OVK_INTERFACE* a, OVK_INTERFACE* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return a->info.same_interface(b->info);
}

OVK_API const char* ovk_devitf_get_display_name(OVK_INTERFACE* pInterface)
{
    OVK_CHECK_ARG_NOT_NULL(pInterface, nullptr);
    return text_of(pInterface->info.display_name);
}

OVK_API const char* ovk_devitf_get_tl_name(OVK_INTERFACE* pInterface)
{
    OVK_CHECK_ARG_NOT_NULL(pInterface, nullptr);
    return text_of(pInterface->info.tl_name);
}

OVK_API const char* ovk_devitf_get_tl_version(OVK_INTERFACE* pInterface)
{
    OVK_CHECK_ARG_NOT_NULL(pInterface, nullptr);
    return text_of(pInterface->info.tl_version);
}

// A null handle gives the unknown type together with an error, while an interface that really
// reports that type leaves the last error cleared.
OVK_API OVK_TL_TYPE ovk_devitf_get_tl_type(OVK_INTERFACE* pInterface)
{
    OVK_CHECK_ARG_NOT_NULL(pInterface, OVK_TL_TYPE_UNKNOWN);
    clear_last_error();
    return pInterface->info.tl_type;
}

OVK_API bool ovk_devitf_update_device_list(OVK_INTERFACE* pInterface)
{
    OVK_CHECK_ARG_NOT_NULL(pInterface, false);
    // Held during the listing too, unlike in ovk_devenum_update_device_list, so updates of one
    // interface handle run one after another and no listing number is needed. Count and index
    // calls on this handle wait meanwhile.
    std::lock_guard lock(pInterface->devices_mutex);
    auto devices = pInterface->enumerator->enum_interface_devices(pInterface->info);
    // A failed listing leaves the previous device list in place.
    if (!devices)
        return set_last_error_from(devices.error());
    pInterface->devices = std::move(*devices);
    clear_last_error();
    return true;
}

OVK_API int ovk_devitf_get_device_count(OVK_INTERFACE* pInterface)
{
    OVK_CHECK_ARG_NOT_NULL(pInterface, 0);
    std::lock_guard lock(pInterface->devices_mutex);
    clear_last_error();
    return static_cast<int>(pInterface->devices.size());
}

OVK_API bool ovk_devitf_get_devinfo(OVK_INTERFACE* pInterface, int index, OVK_DEVICE_INFO** ppInfo)
{
    OVK_CHECK_ARG_NOT_NULL(pInterface, false);
    OVK_CHECK_ARG_NOT_NULL(ppInfo, false);
    OVK_CHECK_ARG(index >= 0, fmt::format("Invalid index ({})", index), false);
    // The devices come from this interface's own list, so ovk_devitf_update_device_list has to
    // fill it first; indexes from the enumerator's list do not apply here.
    return get_by_index(pInterface->devices_mutex, pInterface->devices, index, ppInfo, "devices",
                        [&](const DeviceInfo& d) { return new OVK_DEVICE_INFO(d, pInterface->enumerator); },
                        std::source_location::current());
}

OVK_API bool ovk_devitf_get_property_map(OVK_INTERFACE* pInterface, OVK_PROPERTY_MAP** ppMap)
{
    try {
        OVK_CHECK_ARG_NOT_NULL(pInterface, false);
        OVK_CHECK_ARG_NOT_NULL(ppMap, false);
        // The enumerator finds the map by the interface's description. If it cannot, its error is
        // passed on as it is and the output pointer stays unwritten.
        auto map = pInterface->enumerator->get_interface_property_map(pInterface->info);
        if (!map)
            return set_last_error_from(map.error());
        *ppMap = new OVK_PROPERTY_MAP((*map)->get_weak_ref());
        clear_last_error();
        return true;
    } catch (const std::bad_alloc&) {
        return set_last_error_default(4);
    }
}

} // extern "C"

} // namespace ovk::c_interface
