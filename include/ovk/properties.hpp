/*
 * Gives C property handles reference-counted owners and typed C++ views. HandleRef does the
 * counting, Property wraps any property, and the Prop classes add the reads and writes of one type
 * without adding data. Views come either from a PropertyMap lookup by name or from the as_
 * conversions, which compare the property's type first. Reads return a value-initialised or empty
 * result on failure and pass the error to err, whereas most writes return a flag through
 * check_result, which throws on code 5 even for Error::Ignore. Change notifications run program
 * handlers through a trampoline that hands them a temporary Property.
 */
#pragma once
// Property maps, properties and their typed views in the C++ binding.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ovk/error.hpp"

namespace ovk {

// Owns one reference of one C handle: copies take a new one, destruction drops it.
template <typename H, H* (*Ref)(H*), void (*Unref)(H*)>
class HandleRef {
public:
    HandleRef() = default;
    // Takes over a reference the caller already holds.
    explicit HandleRef(H* handle) noexcept : handle_(handle) {}
    // An empty wrapper copies to an empty wrapper without calling Ref. Otherwise both objects own
    // one reference each, so either may die first.
    HandleRef(const HandleRef& other) noexcept : handle_(other.handle_ ? Ref(other.handle_) : nullptr) {}
    // The source is left null, so its destructor releases nothing and the reference count stays as
    // it was.
    HandleRef(HandleRef&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    // Taking other by value serves copy and move assignment alike. After the swap, other carries
    // the old handle and drops it on return; assigning an object to itself just adds one reference
    // and removes it again.
    HandleRef& operator=(HandleRef other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~HandleRef()
    {
        if (handle_)
            Unref(handle_);
    }

    // The pointer is borrowed: it stays owned by this wrapper, and a caller who wants to keep it
    // needs share().
    H* handle() const noexcept { return handle_; }
    bool is_valid() const noexcept { return handle_ != nullptr; }
    explicit operator bool() const noexcept { return is_valid(); }

    // A wrapper with its own new reference to the same handle.
    static HandleRef share(H* handle) noexcept { return HandleRef(handle ? Ref(handle) : nullptr); }

private:
    H* handle_ = nullptr;
};

using PropertyRef = HandleRef<OVK_PROPERTY, ovk_prop_ref, ovk_prop_unref>;

// Declared ahead so that Property can name the views as return types before they are defined.
class Property;
class PropInteger;
class PropFloat;
class PropBoolean;
class PropString;
class PropEnumeration;
class PropEnumEntry;
class PropCommand;
class PropCategory;
class PropRegister;

template <typename T>
using PropertyValueGetter = std::function<bool(OVK_PROPERTY*, T*)>;
using PropertyNotificationHandler = std::function<void(Property&)>;

namespace detail {

// Reads a text of unknown length in at most two calls. The first offers 128 bytes; if it fails,
// length is taken as the size needed and the call is repeated once. text is assigned only on
// success, so a caller's string is unchanged after a failure.
inline bool read_text(const std::function<bool(char*, size_t*)>& call, std::string& text)
{
    std::string buffer(128, '\0');
    size_t length = buffer.size();
    if (!call(buffer.data(), &length)) {
        // For a text of 200 characters the first call should leave 201 in length, terminator
        // included, and the second gets a buffer of that size. A first failure with another cause
        // simply fails here again and gives false.
        buffer.assign(length, '\0');
        if (!call(buffer.data(), &length))
            return false;
    }
    // length counts the terminating zero, which std::string must not contain as a character:
    // "Gain" comes back as 5 and is cut to 4. The test for 0 keeps the subtraction from wrapping
    // around.
    buffer.resize(length ? length - 1 : 0);
    text = std::move(buffer);
    return true;
}

// Turns a C property list into a vector of P, which must be constructible from a PropertyRef. The
// list belongs to this function once getter succeeds and is released on the way out, while the
// elements keep their own references.
template <typename P>
std::vector<P> collect_property_list(const std::function<bool(OVK_PROPERTY_LIST**)>& getter, Error& err)
{
    OVK_PROPERTY_LIST* list = nullptr;
    if (!getter(&list)) {
        err.update_if_active();
        return {};
    }
    size_t size = 0;
    if (!ovk_proplist_size(list, &size)) {
        // Released before err is updated, because the update may throw and would leave the list
        // behind.
        ovk_proplist_unref(list);
        err.update_if_active();
        return {};
    }
    std::vector<P> out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        OVK_PROPERTY* p = nullptr;
        // An index that fails is left out, so the result can be shorter than size.
        if (ovk_proplist_at(list, i, &p))
            out.emplace_back(PropertyRef(p)); // the list hands out a new reference
    }
    ovk_proplist_unref(list);
    // Reached even when entries were skipped, so an active err reports success for a shortened
    // list.
    err.clear_if_active();
    return out;
}

// Only declared here: the body creates a Property, which is not complete until further down, while
// event_add_notification already needs the function's address.
inline void property_notification_trampoline(OVK_PROPERTY* prop, void* context);
inline void property_notification_context_release(void* context)
{
    // Counterpart of the new in event_add_notification. The cast must name exactly the type
    // allocated there.
    delete static_cast<PropertyNotificationHandler*>(context);
}

} // namespace detail

// Any callable of the PropertyValueGetter shape; the typed views pass the C
// getter itself, so a read costs no std::function.
template <typename T, typename Getter>
T get_property_value(Getter&& getter, OVK_PROPERTY* handle, Error& err)
{
    // Value-initialised so that numbers start at 0 and bool at false, even if getter fails without
    // writing.
    T value{};
    if (getter(handle, &value)) {
        err.clear_if_active();
    } else {
        err.update_if_active();
        // Undoes anything a failing getter may have written. A returned 0 is therefore ambiguous,
        // and callers that care must look at an err that records failures.
        value = T{};
    }
    return value;
}

// Base of all typed views. Views add no fields, so copying one into a plain Property loses only
// the typed methods, not state. A default-constructed Property has a null handle; test is_valid()
// after a lookup or conversion.
class Property {
public:
    Property() = default;
    explicit Property(PropertyRef ref) : ref_(std::move(ref)) {}

    OVK_PROPERTY* handle() const noexcept { return ref_.handle(); }
    bool is_valid() const noexcept { return ref_.is_valid(); }
    explicit operator bool() const noexcept { return is_valid(); }

    OVK_PROPERTY_TYPE type(Error& err = Error::Default) const
    {
        // The C call gives a bare value without a success flag, so an active err takes over the
        // library's last error whether or not the call succeeded. The other getters built on
        // update_and_return work the same way.
        return update_and_return(err, ovk_prop_get_type(handle()));
    }
    std::string name(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_prop_get_name(handle()));
    }
    std::string display_name(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_prop_get_display_name(handle()));
    }
    std::string description(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_prop_get_description(handle()));
    }
    std::string tooltip(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_prop_get_tooltip(handle()));
    }
    OVK_PROPERTY_VISIBILITY visibility(Error& err = Error::Default) const
    {
        return update_and_return(err, ovk_prop_get_visibility(handle()));
    }
    bool is_available(Error& err = Error::Default) const
    {
        return update_and_return(err, ovk_prop_is_available(handle()));
    }
    bool is_locked(Error& err = Error::Default) const { return update_and_return(err, ovk_prop_is_locked(handle())); }
    bool is_readonly(Error& err = Error::Default) const
    {
        return update_and_return(err, ovk_prop_is_readonly(handle()));
    }
    bool is_selector(Error& err = Error::Default) const
    {
        return update_and_return(err, ovk_prop_is_selector(handle()));
    }

    std::vector<Property> selected_properties(Error& err = Error::Default) const
    {
        // The lambda holds the bare handle without a reference. That is enough because it runs
        // before this method returns, while the Property still owns the handle.
        return detail::collect_property_list<Property>(
            [h = handle()](OVK_PROPERTY_LIST** l) { return ovk_prop_get_selected_props(h, l); }, err);
    }

    // The token identifies the registration for event_remove_notification; null on failure.
    void* event_add_notification(PropertyNotificationHandler handler, Error& err = Error::Default) const
    {
        // The handler moves to the heap because the library calls it after this method has
        // returned. Its address also serves as the token, so registering the same handler twice
        // gives two different tokens.
        auto* heap = new PropertyNotificationHandler(std::move(handler));
        if (ovk_prop_event_add_notification(handle(), detail::property_notification_trampoline, heap,
                                            detail::property_notification_context_release)) {
            err.clear_if_active();
            return heap;
        }
        // The library did not take the handler, so it is freed here, and before the update of err,
        // which may throw.
        delete heap;
        err.update_if_active();
        return nullptr;
    }
    bool event_remove_notification(void* token, Error& err = Error::Default) const
    {
        // Trampoline and token together name the registration, so the trampoline must be the same
        // function as in event_add_notification. The handler is not deleted here: that is left to
        // the release function given at registration, and the token must not be used after a
        // successful removal.
        return check_result(err, ovk_prop_event_remove_notification(
                                     handle(), detail::property_notification_trampoline, token));
    }

    // Each conversion returns a view with its own reference, or an empty view if the type differs.
    // Their bodies follow the view classes, which must be complete to be returned by value.
    inline PropInteger as_integer(Error& err = Error::Default) const;
    inline PropFloat as_float(Error& err = Error::Default) const;
    inline PropEnumeration as_enumeration(Error& err = Error::Default) const;
    inline PropBoolean as_boolean(Error& err = Error::Default) const;
    inline PropString as_string(Error& err = Error::Default) const;
    inline PropCategory as_category(Error& err = Error::Default) const;
    inline PropRegister as_register(Error& err = Error::Default) const;
    inline PropEnumEntry as_enum_entry(Error& err = Error::Default) const;
    inline PropCommand as_command(Error& err = Error::Default) const;

protected:
    // Fetches a set of values in two calls: one with a null buffer for the count, one to fill the
    // vector. A failure of either gives an empty vector, never a partly filled one.
    template <typename T>
    std::vector<T> value_set(bool (*call)(OVK_PROPERTY*, T*, size_t*), Error& err) const
    {
        size_t count = 0;
        if (!call(handle(), nullptr, &count)) {
            err.update_if_active();
            return {};
        }
        std::vector<T> values(count);
        // count goes in as the capacity and comes back as the number filled. With 5 at first and 3
        // now, the vector is cut to 3. With 0 it stays empty, even if the set has grown since.
        if (!call(handle(), values.data(), &count)) {
            err.update_if_active();
            return {};
        }
        // The set may have shrunk between the two calls: keep what the second one filled.
        values.resize(std::min(count, values.size()));
        err.clear_if_active();
        return values;
    }

    // Common body of the as_ conversions. A mismatch is found by the binding itself, so it is
    // recorded with err.set as code 103 and text, not read from the library's last error.
    template <typename View>
    View as_view(OVK_PROPERTY_TYPE wanted, const char* text, Error& err) const
    {
        // The type query reports to Error::Default, whichever err the caller passed; err is for
        // the outcome of the comparison.
        if (type(Error::Default) == wanted) {
            err.clear_if_active();
            // share() takes a new reference, so the view remains usable after this Property is
            // gone.
            return View(PropertyRef::share(handle()));
        }
        // Here a Default Error counts as active only while the setting says so.
        const bool active = err.behavior() == ErrorBehavior::Default ? default_error_behavior != 0 : err.is_active();
        // A Default err with the setting at 0 is left untouched and the caller sees only the empty
        // view. At 1 the mismatch is recorded and thrown; another non-zero setting records it
        // without throwing. Store records, Ignore does neither.
        if (active) {
            err.set(103, text);
            if (err.behavior() == ErrorBehavior::Throw ||
                (err.behavior() == ErrorBehavior::Default && default_error_behavior == 1))
                throw OVKException(err);
        }
        return View();
    }

    PropertyRef ref_;
};

// Reads go through get_property_value and give 0 after a failure that does not throw, so a minimum
// or increment of 0 is no proof of success.
class PropInteger : public Property {
public:
    using Property::Property;
    int64_t value(Error& err = Error::Default) const
    {
        return get_property_value<int64_t>(ovk_prop_integer_get_value, handle(), err);
    }
    int64_t minimum(Error& err = Error::Default) const
    {
        return get_property_value<int64_t>(ovk_prop_integer_get_min, handle(), err);
    }
    int64_t maximum(Error& err = Error::Default) const
    {
        return get_property_value<int64_t>(ovk_prop_integer_get_max, handle(), err);
    }
    int64_t increment(Error& err = Error::Default) const
    {
        return get_property_value<int64_t>(ovk_prop_integer_get_inc, handle(), err);
    }
    OVK_PROPERTY_INCREMENT_MODE increment_mode(Error& err = Error::Default) const
    {
        return update_and_return(err, ovk_prop_integer_get_inc_mode(handle()));
    }
    OVK_PROPERTY_INT_REPRESENTATION representation(Error& err = Error::Default) const
    {
        return update_and_return(err, ovk_prop_integer_get_representation(handle()));
    }
    std::string unit(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_prop_integer_get_unit(handle()));
    }
    std::vector<int64_t> valid_value_set(Error& err = Error::Default) const
    {
        // The template argument fixes the element type, which has to match the pointer type in the
        // C function's signature.
        return value_set<int64_t>(ovk_prop_integer_get_valid_value_set, err);
    }
    bool set_value(int64_t value, Error& err = Error::Default) const
    {
        return check_result(err, ovk_prop_integer_set_value(handle(), value));
    }

};

// Floating-point counterpart of PropInteger with the same error rules: a failed numeric read gives
// 0.0.
class PropFloat : public Property {
public:
    using Property::Property;
    double value(Error& err = Error::Default) const
    {
        return get_property_value<double>(ovk_prop_float_get_value, handle(), err);
    }
    double minimum(Error& err = Error::Default) const
    {
        return get_property_value<double>(ovk_prop_float_get_min, handle(), err);
    }
    double maximum(Error& err = Error::Default) const
    {
        return get_property_value<double>(ovk_prop_float_get_max, handle(), err);
    }
    double increment(Error& err = Error::Default) const
    {
        return get_property_value<double>(ovk_prop_float_get_inc, handle(), err);
    }
    OVK_PROPERTY_INCREMENT_MODE increment_mode(Error& err = Error::Default) const
    {
        return update_and_return(err, ovk_prop_float_get_inc_mode(handle()));
    }
    OVK_PROPERTY_FLOAT_REPRESENTATION representation(Error& err = Error::Default) const
    {
        return update_and_return(err, ovk_prop_float_get_representation(handle()));
    }
    OVK_PROPERTY_DISPLAY_NOTATION display_notation(Error& err = Error::Default) const
    {
        return update_and_return(err, ovk_prop_float_get_display_notation(handle()));
    }
    int display_precision(Error& err = Error::Default) const
    {
        // The cast comes after the error check, so it changes only the type of the result, not
        // what err receives.
        return static_cast<int>(update_and_return(err, ovk_prop_float_get_display_precision(handle())));
    }
    std::string unit(Error& err = Error::Default) const
    {
        return update_and_return_c_string(err, ovk_prop_float_get_unit(handle()));
    }
    std::vector<double> valid_value_set(Error& err = Error::Default) const
    {
        return value_set<double>(ovk_prop_float_get_valid_value_set, err);
    }
    bool set_value(double value, Error& err = Error::Default) const
    {
        return check_result(err, ovk_prop_float_set_value(handle(), value));
    }
};

class PropBoolean : public Property {
public:
    using Property::Property;
    bool value(Error& err = Error::Default) const
    {
        return get_property_value<bool>(ovk_prop_boolean_get_value, handle(), err);
    }
    bool set_value(bool value, Error& err = Error::Default) const
    {
        return check_result(err, ovk_prop_boolean_set_value(handle(), value));
    }
};

// Offers reading only; a string is written by name through PropertyMap::set_value_string.
class PropString : public Property {
public:
    using Property::Property;
    std::string value(Error& err = Error::Default) const
    {
        std::string text;
        // read_text copes with values longer than its first buffer. err is updated once, after
        // both attempts, so a first call that was merely too short never shows up as an error.
        if (detail::read_text([h = handle()](char* b, size_t* n) { return ovk_prop_string_get_value(h, b, n); },
                              text)) {
            err.clear_if_active();
            return text;
        }
        return update_and_return(err, std::string());
    }
    uint64_t max_length(Error& err = Error::Default) const
    {
        return get_property_value<uint64_t>(ovk_prop_string_get_max_len, handle(), err);
    }
};

class PropEnumEntry : public Property {
public:
    using Property::Property;
    int64_t int_value(Error& err = Error::Default) const
    {
        return get_property_value<int64_t>(ovk_prop_enumentry_get_int_value, handle(), err);
    }
};

// The selection can be read as an entry, as the entry's name or as an integer, but is set here
// only through an entry object, such as one returned by entries().
class PropEnumeration : public Property {
public:
    using Property::Property;
    std::vector<PropEnumEntry> entries(Error& err = Error::Default) const
    {
        return detail::collect_property_list<PropEnumEntry>(
            [h = handle()](OVK_PROPERTY_LIST** l) { return ovk_prop_enum_get_entries(h, l); }, err);
    }
    PropEnumEntry selected_entry(Error& err = Error::Default) const
    {
        OVK_PROPERTY* entry = nullptr;
        if (ovk_prop_enum_get_selected_entry(handle(), &entry)) {
            err.clear_if_active();
            // The entry comes with a reference that PropertyRef adopts, so no share() is needed,
            // unlike in the notification trampoline.
            return PropEnumEntry(PropertyRef(entry));
        }
        return update_and_return(err, PropEnumEntry());
    }
    std::string value(Error& err = Error::Default) const
    {
        // Two steps share one err. If the entry cannot be fetched, the name is not asked for, so
        // the first failure stays in err instead of being overwritten.
        auto entry = selected_entry(err);
        return entry ? entry.name(err) : std::string();
    }
    int64_t int_value(Error& err = Error::Default) const
    {
        // Asks the enumeration directly, without creating a wrapper for the selected entry.
        return get_property_value<int64_t>(ovk_prop_enum_get_int_value, handle(), err);
    }
    bool set_selected_entry(const PropEnumEntry& entry, Error& err = Error::Default) const
    {
        return check_result(err, ovk_prop_enum_set_selected_entry(handle(), entry.handle()));
    }
};

class PropCommand : public Property {
public:
    using Property::Property;
    bool execute(Error& err = Error::Default) const { return check_result(err, ovk_prop_command_execute(handle())); }
};

// Features come back as plain Property objects; use the as_ conversions to reach their typed
// values.
class PropCategory : public Property {
public:
    using Property::Property;
    std::vector<Property> features(Error& err = Error::Default) const
    {
        return detail::collect_property_list<Property>(
            [h = handle()](OVK_PROPERTY_LIST** l) { return ovk_prop_category_get_features(h, l); }, err);
    }
};

class PropRegister : public Property {
public:
    using Property::Property;
    uint64_t size(Error& err = Error::Default) const
    {
        return get_property_value<uint64_t>(ovk_prop_register_get_size, handle(), err);
    }
    std::vector<uint8_t> value(Error& err = Error::Default) const
    {
        uint64_t size = 0;
        // The size is queried first because the C read needs a buffer of matching length. It is
        // called directly, not through size(), so that a failure can be told from a register of 0
        // bytes.
        if (!ovk_prop_register_get_size(handle(), &size)) {
            err.update_if_active();
            return {};
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        // This call reports no length back, so on success the vector keeps the full size queried
        // above. On failure the bytes are discarded.
        if (!ovk_prop_register_get_value(handle(), bytes.data(), bytes.size())) {
            err.update_if_active();
            return {};
        }
        err.clear_if_active();
        return bytes;
    }
};

// The number in each conversion is the value ovk_prop_get_type must return for the view to be
// granted, and the text becomes the message of code 103. A number paired with the wrong view would
// send its handle to C functions for another type.
inline PropInteger Property::as_integer(Error& err) const
{
    return as_view<PropInteger>(1, "Property is not of type Integer", err);
}
inline PropFloat Property::as_float(Error& err) const
{
    return as_view<PropFloat>(2, "Property is not of type Float", err);
}
inline PropEnumeration Property::as_enumeration(Error& err) const
{
    return as_view<PropEnumeration>(3, "Property is not of type Enumeration", err);
}
inline PropBoolean Property::as_boolean(Error& err) const
{
    return as_view<PropBoolean>(4, "Property is not of type Boolean", err);
}
inline PropString Property::as_string(Error& err) const
{
    return as_view<PropString>(5, "Property is not of type String", err);
}
inline PropCommand Property::as_command(Error& err) const
{
    return as_view<PropCommand>(6, "Property is not of type Command", err);
}
inline PropCategory Property::as_category(Error& err) const
{
    return as_view<PropCategory>(7, "Property is not of type Category", err);
}
inline PropRegister Property::as_register(Error& err) const
{
    return as_view<PropRegister>(8, "Property is not of type Register", err);
}
// The numbers are not consecutive: this one is 10, while the conversion above uses 8.
inline PropEnumEntry Property::as_enum_entry(Error& err) const
{
    return as_view<PropEnumEntry>(10, "Property is not of type EnumEntry", err);
}

namespace detail {

inline void property_notification_trampoline(OVK_PROPERTY* prop, void* context)
{
    // run_callback reports and drops whatever the handler throws. That includes
    // std::bad_function_call, which an empty handler raises here, as registration does not reject
    // one.
    run_callback("property notification", [&] {
        // prop is only borrowed from the library, but a Property releases a reference when it is
        // destroyed. Without share() that release would take one that belongs to someone else. A
        // handler may copy p to keep the property.
        Property p(PropertyRef::share(prop));
        (*static_cast<PropertyNotificationHandler*>(context))(p);
    });
}

} // namespace detail

// Looks properties up by name and also reads, writes or executes them by name without creating a
// view. Copies refer to the same C map, so a value set through one is set for all.
class PropertyMap {
public:
    PropertyMap() = default;
    // Takes over a reference the caller already holds.
    explicit PropertyMap(OVK_PROPERTY_MAP* handle) : ref_(handle) {}

    OVK_PROPERTY_MAP* handle() const noexcept { return ref_.handle(); }
    bool is_valid() const noexcept { return ref_.is_valid(); }
    explicit operator bool() const noexcept { return is_valid(); }

    Property find(const std::string& name, Error& err = Error::Default) const
    {
        return find_as<Property>(ovk_propmap_find, name, err);
    }
    // The typed lookups do not pass through as_view: the C function for that type decides, and its
    // failure arrives in err with the library's own code instead of 103.
    PropInteger find_integer(const std::string& name, Error& err = Error::Default) const
    {
        return find_as<PropInteger>(ovk_propmap_find_integer, name, err);
    }
    PropFloat find_float(const std::string& name, Error& err = Error::Default) const
    {
        return find_as<PropFloat>(ovk_propmap_find_float, name, err);
    }
    PropEnumeration find_enumeration(const std::string& name, Error& err = Error::Default) const
    {
        return find_as<PropEnumeration>(ovk_propmap_find_enumeration, name, err);
    }
    PropBoolean find_boolean(const std::string& name, Error& err = Error::Default) const
    {
        return find_as<PropBoolean>(ovk_propmap_find_boolean, name, err);
    }
    PropString find_string(const std::string& name, Error& err = Error::Default) const
    {
        return find_as<PropString>(ovk_propmap_find_string, name, err);
    }
    PropCommand find_command(const std::string& name, Error& err = Error::Default) const
    {
        return find_as<PropCommand>(ovk_propmap_find_command, name, err);
    }

    std::vector<Property> all(Error& err = Error::Default) const
    {
        return detail::collect_property_list<Property>(
            [h = handle()](OVK_PROPERTY_LIST** l) { return ovk_propmap_get_all(h, l); }, err);
    }

    std::string get_value_string(const std::string& name, Error& err = Error::Default) const
    {
        std::string text;
        // name is captured by reference, which is fine because read_text finishes both possible
        // calls before this method returns.
        if (detail::read_text(
                [h = handle(), &name](char* b, size_t* n) { return ovk_propmap_get_value_string(h, name.c_str(), b, n); },
                text)) {
            err.clear_if_active();
            return text;
        }
        err.update_if_active();
        return {};
    }
    bool set_value_int64(const std::string& name, int64_t value, Error& err = Error::Default) const
    {
        // The name is passed as a C string, so it ends at the first zero character it contains.
        return check_result(err, ovk_propmap_set_value_int64(handle(), name.c_str(), value));
    }
    bool set_value_string(const std::string& name, const std::string& value, Error& err = Error::Default) const
    {
        return check_result(err, ovk_propmap_set_value_string(handle(), name.c_str(), value.c_str()));
    }
    bool execute_command(const std::string& name, Error& err = Error::Default) const
    {
        return check_result(err, ovk_propmap_execute_command(handle(), name.c_str()));
    }
    bool serialize_to_file(const std::string& path, Error& err = Error::Default) const
    {
        return check_result(err, ovk_propmap_serialize_to_file(handle(), path.c_str()));
    }
    bool deserialize_from_file(const std::string& path, Error& err = Error::Default) const
    {
        return check_result(err, ovk_propmap_deserialize_from_file(handle(), path.c_str()));
    }

private:
    // Shared body of the find methods. View and call have to agree, since nothing here checks the
    // type of the property returned.
    template <typename View>
    View find_as(bool (*call)(OVK_PROPERTY_MAP*, const char*, OVK_PROPERTY**), const std::string& name,
                 Error& err) const
    {
        OVK_PROPERTY* p = nullptr;
        // On success the view adopts the reference in p. After a failure that does not throw, the
        // caller gets an empty view and should test it before use.
        if (check_value(err, call(handle(), name.c_str(), &p)))
            return View(PropertyRef(p));
        return View();
    }

    HandleRef<OVK_PROPERTY_MAP, ovk_propmap_ref, ovk_propmap_unref> ref_;
};

} // namespace ovk
