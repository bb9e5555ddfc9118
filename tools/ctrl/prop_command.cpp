/*
 * Turns properties into long text, one-line text or JSON, and reads or sets them from command
 * arguments. prop_command opens the source and passes its map to run_prop_arguments, which chooses
 * the output form for each property. The three forms share one pattern: write the common
 * attributes, switch on the property type, convert with the matching as_ call and add the details
 * of that type. The long and JSON forms recurse into enumeration entries, while the short form
 * lists only their names. Many reads take an ovk::Error, so one failing value becomes a
 * placeholder and the rest of the report continues.
 */
#include "prop_command.h"

#include <fmt/format.h>

#include "lookup.h"
#include "print.h"
#include "value_text.h"

namespace ovkctrl {

namespace {

const char* bool_text(bool b) { return b ? "true" : "false"; }

// "[a, b]" of the values, or "'err'" when the set cannot be read.
template <typename T>
std::string value_set_list(const T& property)
{
    ovk::Error err;
    const auto values = property.valid_value_set(err);
    if (err.code() != 0)
        return "'err'";
    return fmt::format("[{}]", fmt::join(values, ", "));
}

// Prints one value per line, two levels below the property at level k. A failed read prints a
// notice and returns normally, so the caller still gets to its Value line.
template <typename T>
void print_value_set_long(int k, const T& property)
{
    ovk::Error err;
    const auto values = property.valid_value_set(err);
    if (err.code() != 0) {
        print_indented(k + 1, "Failed to fetch ValidValueSet\n");
        return;
    }
    print_indented(k + 1, "ValidValueSet:\n");
    for (const auto& v : values)
        print_indented(k + 2, "{}\n", v);
    fmt::print("\n");
}

// Puts the separator before every name but the first: the names A and B give ["A", "B"], and an
// empty list gives [].
std::string quoted_names(const std::vector<std::string>& names)
{
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i)
        out += fmt::format("{}\"{}\"", i ? ", " : "", names[i]);
    return out + "]";
}

// Names of a list read with Ignore: an unreadable name is the empty text.
template <typename T>
std::vector<std::string> names_or_empty(const std::vector<T>& list)
{
    std::vector<std::string> names;
    for (const auto& p : list)
        names.push_back(p.name());
    return names;
}

// Selected entry's name through one Error; the value itself for a JSON member.
std::string selected_entry_name(const ovk::PropEnumeration& e, ovk::Error& err)
{
    // Both reads report through the same err. The early return keeps the second call from running
    // on an entry that was not obtained. Callers must test err.code(), since an empty result alone
    // does not tell failure from an empty name.
    const auto entry = e.selected_entry(err);
    if (err.code() != 0)
        return {};
    return entry.name(err);
}

// Formats at most 16 bytes. 'each' is the fmt pattern for one byte, 'sep' goes between bytes and
// 'more' marks a cut. Bytes 10 and 255 give "0a, ff" with "{:02x}" and ", ", but "a, ff, " with
// "{:x}, " and an empty separator, as the long form calls it.
std::string register_bytes(const std::vector<uint8_t>& bytes, const char* each, const char* sep, const char* more)
{
    std::string out;
    const size_t n = std::min<size_t>(bytes.size(), 16);
    for (size_t i = 0; i < n; ++i) {
        if (i && sep[0])
            out += sep;
        // The pattern is a function argument, so fmt cannot check it at compile time and needs
        // fmt::runtime. A pattern that does not fit a byte would throw here.
        out += fmt::format(fmt::runtime(each), bytes[i]);
    }
    // Exactly 16 bytes are shown without the marker; 17 bytes show the first 16 followed by it.
    if (bytes.size() > 16)
        out += more;
    return out;
}

// Describes the property first, then its numbers. Representation, unit and increment mode are
// printed even for an unavailable property; limits and value are not read in that case.
void print_integer_long(int k, const ovk::PropInteger& p)
{
    const auto mode = p.increment_mode();
    print_indented(k + 1, "Representation: '{}', Unit: '{}', IncrementMode: '{}'\n",
                   int_representation_name(p.representation()), p.unit(), increment_mode_name(mode));
    if (!p.is_available())
        return;
    const bool writable = !p.is_readonly();
    // Sends every getter through the same representation-aware formatting, so limits, increment
    // and value appear in one notation. The getter takes the Error that the helper supplies.
    auto text = [&](auto getter) { return integer_text_with_representation(p, getter); };
    if (writable)
        print_indented(k + 1, "Min: {}, Max: {}\n", text([&](ovk::Error& e) { return p.minimum(e); }),
                       text([&](ovk::Error& e) { return p.maximum(e); }));
    if (mode == OVK_PROPERTY_INCREMENT_MODE_INCREMENT && writable)
        print_indented(k + 1, "Inc: {}\n", text([&](ovk::Error& e) { return p.increment(e); }));
    // Does not depend on being writable: a read-only property still lists its possible values,
    // though it gets no Min, Max or Inc line.
    if (mode == OVK_PROPERTY_INCREMENT_MODE_VALUESET)
        print_value_set_long(k, p);
    print_indented(k + 1, "Value: {}\n", text([&](ovk::Error& e) { return p.value(e); }));
}

// Follows the steps of print_integer_long with the display notation and precision added. Numbers
// go through plain_text, and the Inc line depends on the increment mode alone.
void print_float_long(int k, const ovk::PropFloat& p)
{
    const auto mode = p.increment_mode();
    print_indented(k + 1,
                   "Representation: '{}', Unit: '{}', IncrementMode: '{}', DisplayNotation: {}, DisplayPrecision: {}\n",
                   float_representation_name(p.representation()), p.unit(), increment_mode_name(mode),
                   display_notation_name(p.display_notation()), p.display_precision());
    if (!p.is_available())
        return;
    if (!p.is_readonly())
        print_indented(k + 1, "Min: {}, Max: {}\n", plain_text([&](ovk::Error& e) { return p.minimum(e); }),
                       plain_text([&](ovk::Error& e) { return p.maximum(e); }));
    if (mode == OVK_PROPERTY_INCREMENT_MODE_INCREMENT)
        print_indented(k + 1, "Inc: {}\n", plain_text([&](ovk::Error& e) { return p.increment(e); }));
    if (mode == OVK_PROPERTY_INCREMENT_MODE_VALUESET)
        print_value_set_long(k, p);
    print_indented(k + 1, "Value: {}\n", plain_text([&](ovk::Error& e) { return p.value(e); }));
}

} // namespace

// Writes the attributes common to all types, then the details of the type. k is the level of the
// first line, with details one level deeper. Enumeration entries come back through this function
// at k + 2.
void print_property(int k, const ovk::Property& p)
{
    const auto type = p.type();
    print_indented(k, "{:24} - Type: {}, DisplayName: {}\n", p.name(), type_name(type), p.display_name());
    print_indented(k + 1, "Description: {}\n", p.description());
    print_indented(k + 1, "Tooltip: {}\n", p.tooltip());
    // Writes a line holding only blanks, twelve of them at level 0, to set the texts above apart
    // from the state line.
    print_indented(k + 3, "\n");
    print_indented(k + 1, "Visibility: {}, Available: {}, Locked: {}, ReadOnly: {}\n", visibility_name(p.visibility()),
                   bool_text(p.is_available()), bool_text(p.is_locked()), bool_text(p.is_readonly()));
    if (p.is_selector()) {
        print_indented(k + 1, "Selected properties:\n");
        for (const auto& s : p.selected_properties())
            print_indented(k + 2, "{}\n", s.name());
    }
    switch (type) {
    case OVK_PROPERTY_TYPE_INTEGER: print_integer_long(k, p.as_integer()); break;
    case OVK_PROPERTY_TYPE_FLOAT: print_float_long(k, p.as_float()); break;
    case OVK_PROPERTY_TYPE_ENUMERATION: {
        const auto e = p.as_enumeration();
        print_indented(k + 1, "EnumEntries:\n");
        // Entries are listed even when the enumeration itself is unavailable; only its current
        // value needs availability. Ignore keeps a failing list read from ending the whole report.
        for (const auto& entry : e.entries(ovk::Error::Ignore)) {
            print_property(k + 2, entry);
            fmt::print("\n");
        }
        if (e.is_available()) {
            // If the selected entry cannot be read, both fields show err and the integer value is
            // not asked for.
            ovk::Error err;
            const std::string name = selected_entry_name(e, err);
            if (err.code() != 0)
                print_indented(k + 1, "Value: {}, SelectedEntry.Name: '{}'\n", "err", "err");
            else
                print_indented(k + 1, "Value: {}, SelectedEntry.Name: '{}'\n",
                               plain_text([&](ovk::Error& x) { return e.int_value(x); }), name);
        }
        break;
    }
    case OVK_PROPERTY_TYPE_BOOLEAN: {
        const auto b = p.as_boolean();
        if (b.is_available())
            print_indented(k + 1, "Value: {}\n", plain_text([&](ovk::Error& x) { return b.value(x); }));
        break;
    }
    case OVK_PROPERTY_TYPE_STRING: {
        const auto s = p.as_string();
        if (s.is_available())
            print_indented(k + 1, "Value: '{}', MaxLength: {}\n", plain_text([&](ovk::Error& x) { return s.value(x); }),
                           plain_text([&](ovk::Error& x) { return s.max_length(x); }));
        break;
    }
    // These types have no value to read, so only an extra blank line is written.
    case OVK_PROPERTY_TYPE_COMMAND:
    case OVK_PROPERTY_TYPE_PORT: fmt::print("\n"); break;
    case OVK_PROPERTY_TYPE_CATEGORY:
        // Only the names of the features are printed, with no recursion, so a category stays short
        // however deeply its members nest.
        print_indented(k + 1, "Features:\n");
        for (const auto& f : p.as_category().features(ovk::Error::Ignore))
            print_indented(k + 2, "{}\n", f.name());
        break;
    case OVK_PROPERTY_TYPE_REGISTER: {
        const auto r = p.as_register();
        // The size is read even if the register is unavailable; only the content below is guarded.
        print_indented(k + 1, "Size: {}\n", plain_text([&](ovk::Error& x) { return r.size(x); }));
        if (r.is_available()) {
            ovk::Error err;
            const auto bytes = r.value(err);
            // This text carries no newline; the print after the block ends the line. In the other
            // branch Value-Size is the full length, so a register of 20 bytes shows 16 of them,
            // "..." and the size 20.
            if (err.code() != 0)
                print_indented(k + 1, "Value: 'err'");
            else
                print_indented(k + 1, "Value: [{}], Value-Size: {}\n", register_bytes(bytes, "{:x}, ", "", "..."),
                               bytes.size());
        }
        fmt::print("\n");
        break;
    }
    case OVK_PROPERTY_TYPE_ENUMENTRY: {
        const auto entry = p.as_enum_entry();
        if (entry.is_available())
            print_indented(k + 1, "IntValue: {}\n", plain_text([&](ovk::Error& x) { return entry.int_value(x); }));
        fmt::print("\n");
        break;
    }
    default: break;
    }
    fmt::print("\n");
}

namespace {

// Builds the details without a line end, which print_property_short adds. A writable property
// whose getters give value 5, limits 0 and 10 and increment 1, with an empty unit, reads "Value: 5
// [0;10;1]".
std::string short_integer(const ovk::PropInteger& p)
{
    if (!p.is_available())
        return "Value: 'na'";
    std::string range;
    const auto mode = p.increment_mode();
    const auto rep = p.representation();
    auto text = [&](auto getter) { return integer_text_with_representation(p, getter); };
    // A value set takes the place of the limits and is shown for read-only properties too.
    // Otherwise limits appear only for writable properties, and never for IP or MAC addresses.
    if (mode == OVK_PROPERTY_INCREMENT_MODE_VALUESET) {
        range = ", Range: " + value_set_list(p);
    } else if (rep != OVK_PROPERTY_INTREP_IPV4ADDRESS && rep != OVK_PROPERTY_INTREP_MACADDRESS && !p.is_readonly()) {
        // The bracket is left open so that the increment can be put in before it is closed. Any
        // new part must be added before the closing "]".
        range = fmt::format("[{};{}", text([&](ovk::Error& e) { return p.minimum(e); }),
                            text([&](ovk::Error& e) { return p.maximum(e); }));
        if (mode == OVK_PROPERTY_INCREMENT_MODE_INCREMENT)
            range += ";" + plain_text([&](ovk::Error& e) { return p.increment(e); });
        range += "]";
    }
    return fmt::format("Value: {} {} {}", plain_text([&](ovk::Error& e) { return p.value(e); }), p.unit(), range);
}

// Differs from short_integer in that no representation is exempt from the limits. A read-only
// property without a value set leaves the range empty.
std::string short_float(const ovk::PropFloat& p)
{
    if (!p.is_available())
        return "Value: 'na'";
    std::string range;
    const auto mode = p.increment_mode();
    if (mode == OVK_PROPERTY_INCREMENT_MODE_VALUESET) {
        range = value_set_list(p);
    } else if (!p.is_readonly()) {
        range = fmt::format("[{};{}", plain_text([&](ovk::Error& e) { return p.minimum(e); }),
                            plain_text([&](ovk::Error& e) { return p.maximum(e); }));
        if (mode == OVK_PROPERTY_INCREMENT_MODE_INCREMENT)
            range += ";" + plain_text([&](ovk::Error& e) { return p.increment(e); });
        range += "]";
    }
    return fmt::format("Value: {} {} {}", plain_text([&](ovk::Error& e) { return p.value(e); }), p.unit(), range);
}

// Returns the type-specific part of the one-line form, without a newline. Types that have no case
// here, such as commands and ports, give an empty text, so their line ends after the flags.
std::string short_details(const ovk::Property& p, OVK_PROPERTY_TYPE type)
{
    switch (type) {
    case OVK_PROPERTY_TYPE_INTEGER: return short_integer(p.as_integer());
    case OVK_PROPERTY_TYPE_FLOAT: return short_float(p.as_float());
    case OVK_PROPERTY_TYPE_ENUMERATION: {
        const auto e = p.as_enumeration();
        // Collected before the availability check because the entry names are part of both
        // results.
        const std::string names = quoted_names(names_or_empty(e.entries(ovk::Error::Ignore)));
        if (!e.is_available())
            return fmt::format("Value: 'na', Entries: {}", names);
        ovk::Error err;
        // The name and the integer are read separately, each with its own Error, so a failed name
        // does not suppress the integer.
        std::string selected = selected_entry_name(e, err);
        if (err.code() != 0)
            selected = "'err'";
        return fmt::format("Value: '{}' ({}), Entries: {}", selected,
                           plain_text([&](ovk::Error& x) { return e.int_value(x); }), names);
    }
    case OVK_PROPERTY_TYPE_BOOLEAN: {
        const auto b = p.as_boolean();
        if (!b.is_available())
            return "Value: 'na'";
        return fmt::format("Value: {}", plain_text([&](ovk::Error& x) { return b.value(x); }));
    }
    case OVK_PROPERTY_TYPE_STRING: {
        const auto s = p.as_string();
        return fmt::format("Value: '{}', MaxLength: {}", plain_text([&](ovk::Error& x) { return s.value(x); }),
                           plain_text([&](ovk::Error& x) { return s.max_length(x); }));
    }
    case OVK_PROPERTY_TYPE_CATEGORY:
        return fmt::format("Features: {}", quoted_names(names_or_empty(p.as_category().features(ovk::Error::Ignore))));
    case OVK_PROPERTY_TYPE_REGISTER: {
        const auto r = p.as_register();
        // Stays 'na' unless the register is available; a failed read turns it into 'err'. The size
        // is given in all three cases.
        std::string value = "'na'";
        if (r.is_available()) {
            ovk::Error err;
            const auto bytes = r.value(err);
            value = err.code() != 0 ? "'err'" : "[" + register_bytes(bytes, "{:02x}", ", ", " ...") + "]";
        }
        return fmt::format("Size: {} Value: {}", plain_text([&](ovk::Error& x) { return r.size(x); }), value);
    }
    case OVK_PROPERTY_TYPE_ENUMENTRY: {
        const auto entry = p.as_enum_entry();
        if (!entry.is_available())
            return "IntValue: 'na'";
        return fmt::format("IntValue: {}", plain_text([&](ovk::Error& x) { return entry.int_value(x); }));
    }
    default: return {};
    }
}

} // namespace

// The flags are printed as 1 or 0. The first print leaves the line open, short_details completes
// it, and the second newline puts a blank line between properties.
void print_property_short(int k, const ovk::Property& p)
{
    const auto type = p.type();
    print_indented(k, "{} - {}, Av: {}, Lck: {}, RO: {} ", p.name(), type_name(type), p.is_available() ? 1 : 0,
                   p.is_locked() ? 1 : 0, p.is_readonly() ? 1 : 0);
    fmt::print("{}\n\n", short_details(p, type));
}

namespace {

// Adds the numeric members shared by integer and float properties to doc, which must already be a
// JSON object. An unavailable property adds nothing, so readers of the output must expect "value"
// to be missing.
template <typename T>
void numeric_json(json& doc, const T& p)
{
    if (!p.is_available())
        return;
    const auto mode = p.increment_mode();
    // Either the value set or the limits are written, not both. If the set cannot be read its
    // member is left out, while "value" is still added below.
    if (mode == OVK_PROPERTY_INCREMENT_MODE_VALUESET) {
        ovk::Error err;
        const auto values = p.valid_value_set(err);
        if (err.code() == 0)
            doc["validValueSet"] = values;
    } else if (!p.is_readonly()) {
        doc["minimum"] = getter_member([&](ovk::Error& e) { return p.minimum(e); });
        doc["maximum"] = getter_member([&](ovk::Error& e) { return p.maximum(e); });
        if (mode == OVK_PROPERTY_INCREMENT_MODE_INCREMENT)
            doc["increment"] = getter_member([&](ovk::Error& e) { return p.increment(e); });
    }
    doc["value"] = getter_member([&](ovk::Error& e) { return p.value(e); });
}

} // namespace

// Builds one object per property. Members that apply only in some states are left out rather than
// filled with a dummy: "selectedProperties" appears only for selectors, and "value" only for
// available properties of types that have one.
json property_to_json(const ovk::Property& p)
{
    json doc = json::object();
    const auto type = p.type();
    doc["name"] = p.name();
    doc["type"] = type_name(type);
    doc["displayName"] = p.display_name();
    doc["description"] = p.description();
    doc["tooltip"] = p.tooltip();
    doc["visibility"] = visibility_name(p.visibility());
    doc["isAvailable"] = p.is_available();
    doc["isLocked"] = p.is_locked();
    doc["isReadOnly"] = p.is_readonly();
    if (p.is_selector())
        doc["selectedProperties"] = property_names(p.selected_properties());
    switch (type) {
    case OVK_PROPERTY_TYPE_INTEGER: {
        const auto i = p.as_integer();
        doc["representation"] = int_representation_name(i.representation());
        doc["unit"] = i.unit();
        doc["incrementMode"] = increment_mode_name(i.increment_mode());
        numeric_json(doc, i);
        break;
    }
    case OVK_PROPERTY_TYPE_FLOAT: {
        const auto f = p.as_float();
        doc["representation"] = float_representation_name(f.representation());
        doc["unit"] = f.unit();
        doc["incrementMode"] = increment_mode_name(f.increment_mode());
        doc["displayNotation"] = display_notation_name(f.display_notation());
        doc["displayPrecision"] = f.display_precision();
        numeric_json(doc, f);
        break;
    }
    case OVK_PROPERTY_TYPE_ENUMERATION: {
        const auto e = p.as_enumeration();
        // Created as an array up front so that an enumeration without entries still yields an
        // empty list. Each entry is a full property object built by recursion.
        json entries = json::array();
        for (const auto& entry : e.entries())
            entries.push_back(property_to_json(entry));
        doc["entries"] = std::move(entries);
        // The value is the name of the selected entry; its number can be found as "intValue" in
        // the "entries" element of that name, if that entry is available.
        if (e.is_available())
            doc["value"] = getter_member([&](ovk::Error& err) { return selected_entry_name(e, err); });
        break;
    }
    case OVK_PROPERTY_TYPE_BOOLEAN: {
        const auto b = p.as_boolean();
        if (b.is_available())
            doc["value"] = b.value();
        break;
    }
    case OVK_PROPERTY_TYPE_STRING: {
        const auto s = p.as_string();
        if (s.is_available()) {
            doc["value"] = s.value();
            doc["maxLength"] = s.max_length();
        }
        break;
    }
    case OVK_PROPERTY_TYPE_CATEGORY: doc["features"] = property_names(p.as_category().features()); break;
    case OVK_PROPERTY_TYPE_REGISTER: {
        const auto r = p.as_register();
        doc["size"] = r.size();
        if (r.is_available())
            doc["value"] = getter_member([&](ovk::Error& err) { return r.value(err); });
        break;
    }
    case OVK_PROPERTY_TYPE_ENUMENTRY: {
        const auto entry = p.as_enum_entry();
        if (entry.is_available())
            doc["intValue"] = entry.int_value();
        break;
    }
    // Types without details of their own, such as commands and ports, keep just the common
    // members.
    default: break;
    }
    return doc;
}

std::string property_json_text(const ovk::Property& p) { return dump_json(property_to_json(p)); }

// Collects every property of the map into a single document, so the output can be parsed in one
// go.
std::string property_map_json_text(const ovk::PropertyMap& map)
{
    json list;
    for (const auto& p : map.all())
        list.push_back(property_to_json(p));
    return dump_json(list);
}

// Handles the arguments one by one in the given order. A failure is printed and remembered in
// status, and the remaining arguments are still processed. Settings made earlier stay in force,
// since nothing is rolled back.
int run_prop_arguments(const ovk::PropertyMap& map, const PropOptions& options, const std::vector<std::string>& args)
{
    // JSON takes priority if both form flags are set. The command line excludes that combination,
    // but another caller could fill PropOptions that way.
    auto show = [&](const ovk::Property& p) {
        if (options.json)
            fmt::print("{}\n", property_json_text(p));
        else if (options.short_form)
            print_property_short(0, p);
        else
            print_property(0, p);
    };
    if (args.empty()) {
        // Without arguments, JSON output is one document for the whole map; with names, each
        // property is printed as a document of its own.
        if (options.json) {
            fmt::print("{}\n", property_map_json_text(map));
        } else {
            for (const auto& p : map.all())
                show(p);
        }
        return 0;
    }
    int status = 0;
    for (const auto& arg : args) {
        // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c". Without '='
        // find returns npos and substr takes the whole argument as the name.
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
        // An empty value means show, not set. "Name=" therefore acts like "Name", and a property
        // cannot be set to an empty text this way.
        if (value.empty()) {
            ovk::Error err;
            const auto p = map.find(name, err);
            if (!p) {
                fmt::print("Failed to find property for name: '{}'\n", name);
                status = 1;
            } else {
                show(p);
            }
            continue;
        }
        fmt::print("Setting property '{}' to '{}'\n", name, value);
        ovk::Error err;
        // Order matters when one setting unlocks another, as with ExposureAuto=Off before
        // ExposureTime=0.5. A refused value supplies its reason through err and makes the exit
        // code 1.
        if (!map.set_value_string(name, value, err)) {
            fmt::print("Failed to set value '{}' on property '{}'. Message: {}\n", value, name, err.message());
            status = 1;
        }
    }
    return status;
}

// The source is held in a local variable because its map is passed on by reference and must stay
// valid until all arguments are done.
int prop_command(const std::string& identifier, const PropOptions& options, const std::vector<std::string>& args)
{
    const auto source = open_property_source(identifier, options.interface_flag, options.driver_flag);
    return run_prop_arguments(source.map, options, args);
}

} // namespace ovkctrl
