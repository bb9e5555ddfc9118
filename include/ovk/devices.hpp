/*
 * Turns the C library's device, interface and enumerator handles into C++ values that own their
 * references, and its indexed lists into vectors. The static lists of DeviceEnum go through
 * with_enumerator, which creates a temporary enumerator and passes it to detail::collect_list;
 * Interface::enum_devices gives its own handle to the same helper. DeviceInfo::interface leads
 * back from a device to its interface. A failed list or object lookup returns something empty, and
 * the caller's Error holds the reason only if its behaviour records failures.
 */
#pragma once
// Device enumeration in the C++ binding: interfaces and the devices on them.

#include <functional>
#include <string>
#include <vector>

#include "ovk/error.hpp"
#include "ovk/properties.hpp"

namespace ovk {

class Interface;

// Copies share one C object, each with its own reference, and a default-constructed DeviceInfo
// holds none. The text getters have no success flag to test: a null from the C call becomes "",
// and an active err takes over the library's last error, so err is what tells an empty text from a
// failed read.
class DeviceInfo {
public:
    using handle_type = OVK_DEVICE_INFO;

    DeviceInfo() = default;
    // Takes over a reference the caller already holds.
    explicit DeviceInfo(OVK_DEVICE_INFO* handle) : ref_(handle) {}

    OVK_DEVICE_INFO* handle() const noexcept { return ref_.handle(); }
    bool is_valid() const noexcept { return ref_.is_valid(); }
    explicit operator bool() const noexcept { return is_valid(); }

    std::string model_name(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_devinfo_get_model_name(handle()));
    }
    std::string serial(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_devinfo_get_serial(handle()));
    }
    std::string unique_name(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_devinfo_get_unique_name(handle()));
    }
    // "" (code 1) for a device without a user-defined name.
    std::string user_id(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_devinfo_get_user_id(handle()));
    }
    std::string version(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_devinfo_get_version(handle()));
    }
    // Interface is still an incomplete type here, so the body has to follow that class.
    inline Interface interface(Error& err = Error::Default) const;

private:
    HandleRef<OVK_DEVICE_INFO, ovk_devinfo_ref, ovk_devinfo_unref> ref_;
};

namespace detail {

// Steps shared by every device and interface list: refresh, count, fetch each
// index (an index that fails is left out without a report).
template <typename W, typename H, typename Update, typename Count, typename At>
std::vector<W> collect_list(H* owner, Update update, Count count, At at, Error& err)
{
    // Counting starts only after a successful refresh. A failed one also gives an empty vector, so
    // only err can tell it from a list without entries.
    if (!update(owner)) {
        if (err.is_active())
            err.update_and_check();
        return {};
    }
    std::vector<W> out;
    const int n = count(owner);
    for (int i = 0; i < n; ++i) {
        typename W::handle_type* item = nullptr;
        // The wrapper adopts the reference the call hands out, so taking another one here would
        // leak it. With a count of 3 and a failure at index 1 the result holds items 0 and 2:
        // positions in the vector need not match the library's indexes.
        if (at(owner, i, &item))
            out.emplace_back(item);
    }
    // Skipped entries do not count as a failure: an active err ends with code 0 even then.
    err.clear_if_active();
    return out;
}

} // namespace detail

class Interface {
public:
    using handle_type = OVK_INTERFACE;

    Interface() = default;
    // Takes over a reference the caller already holds.
    explicit Interface(OVK_INTERFACE* handle) : ref_(handle) {}

    OVK_INTERFACE* handle() const noexcept { return ref_.handle(); }
    bool is_valid() const noexcept { return ref_.is_valid(); }
    explicit operator bool() const noexcept { return is_valid(); }

    std::string display_name(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_devitf_get_display_name(handle()));
    }
    std::string transport_layer_name(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_devitf_get_tl_name(handle()));
    }
    std::string transport_layer_version(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_devitf_get_tl_version(handle()));
    }
    OVK_TL_TYPE transport_layer_type(Error& err = Error::Default) const
    {
        return update_and_return(err, ovk_devitf_get_tl_type(handle()));
    }
    PropertyMap property_map(Error& err = Error::Default) const
    {
        OVK_PROPERTY_MAP* map = nullptr;
        // The map arrives with a reference that PropertyMap adopts. A failure gives an empty
        // PropertyMap unless err throws.
        if (ovk_devitf_get_property_map(handle(), &map)) {
            err.clear_if_active();
            return PropertyMap(map);
        }
        return update_and_return(err, PropertyMap());
    }
    inline std::vector<DeviceInfo> enum_devices(Error& err = Error::Default) const;

private:
    HandleRef<OVK_INTERFACE, ovk_devitf_ref, ovk_devitf_unref> ref_;
};

inline Interface DeviceInfo::interface(Error& err) const
{
    OVK_INTERFACE* itf = nullptr;
    if (check_value(err, ovk_devinfo_get_devitf(handle(), &itf)))
        return Interface(itf);
    return Interface();
}

inline std::vector<DeviceInfo> Interface::enum_devices(Error& err) const
{
    return detail::collect_list<DeviceInfo>(handle(), ovk_devitf_update_device_list, ovk_devitf_get_device_count,
                                            ovk_devitf_get_devinfo, err);
}

class DeviceEnum {
public:
    explicit DeviceEnum(Error& err = Error::Default)
    {
        // If err does not throw, a failed creation still leaves a constructed object, so handle()
        // has to be checked for null before use.
        if (ovk_devenum_create(&handle_))
            err.clear_if_active();
        else
            check_result(err, false);
    }
    // handle_ is a bare pointer released by the destructor; a copied object would drop the same
    // reference a second time.
    DeviceEnum(const DeviceEnum&) = delete;
    DeviceEnum& operator=(const DeviceEnum&) = delete;
    ~DeviceEnum() { ovk_devenum_unref(handle_); }

    OVK_DEVICE_ENUM* handle() const noexcept { return handle_; }

    // Each list uses an enumerator of its own.
    static std::vector<DeviceInfo> enum_devices(Error& err = Error::Default)
    {
        return with_enumerator<DeviceInfo>(ovk_devenum_update_device_list, ovk_devenum_get_device_count,
                                           ovk_devenum_get_devinfo, err);
    }
    static std::vector<Interface> enum_interfaces(Error& err = Error::Default)
    {
        return with_enumerator<Interface>(ovk_devenum_update_interface_list, ovk_devenum_get_interface_count,
                                          ovk_devenum_get_devitf, err);
    }

private:
    template <typename W, typename Update, typename Count, typename At>
    static std::vector<W> with_enumerator(Update update, Count count, At at, Error& err)
    {
        // The test of err.code() below needs a clean start. Without this, code 7 left in a Store
        // error by an earlier call would survive in a Default error that is silent, and end the
        // listing early.
        if (err.behavior() != ErrorBehavior::Ignore) // the shared Ignore object is never written
            err.set(0, {});
        OVK_DEVICE_ENUM* enumerator = nullptr;
        if (ovk_devenum_create(&enumerator))
            err.clear_if_active();
        else
            check_result(err, false);
        // An Ignore error keeps code 0 even when creation fails, so the null test is what catches
        // that case.
        if (err.code() != 0 || enumerator == nullptr) {
            ovk_devenum_unref(enumerator);
            return {};
        }
        auto out = detail::collect_list<W>(enumerator, update, count, at, err);
        // The enumerator is released only after the list is complete; the wrappers in it hold
        // references of their own.
        ovk_devenum_unref(enumerator);
        return out;
    }

    OVK_DEVICE_ENUM* handle_ = nullptr;
};

} // namespace ovk
