// Typed access, attributes and enumerations through property handles.
#include <cstring>

#include "property_test_support.h"

using namespace proptest;

TEST(PropertyHandles, SameHandleForOneNameAndClosedDevice)
{
    MapFixture f(basic_doc);
    // Both lookups give one handle, but each adds a reference, which is why the test ends with two
    // unref calls.
    OVK_PROPERTY* a = f.find("Width");
    OVK_PROPERTY* b = f.find("Width");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // The reference functions accept NULL, so cleanup code needs no test of its own.
    EXPECT_EQ(ovk_prop_ref(nullptr), nullptr);
    ovk_prop_unref(nullptr);
    ovk_propmap_unref(nullptr);
    ovk_proplist_unref(nullptr);
    // The pointer is kept so that it can be compared after the close, which shows that the text
    // itself stays in place.
    const char* name = ovk_prop_get_name(a);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Width");

    f.close();
    int64_t v = 0;
    EXPECT_FALSE(ovk_prop_integer_get_value(a, &v));
    EXPECT_EQ(last_code(), 13);
    EXPECT_EQ(last_message(), "Device has been closed");
    // A NULL output is reported before the closed device.
    EXPECT_FALSE(ovk_prop_integer_get_value(a, nullptr));
    EXPECT_EQ(last_code(), 7);
    // The cached name survives, with code 13; an uncached text gives NULL.
    EXPECT_EQ(ovk_prop_get_name(a), name);
    EXPECT_EQ(last_code(), 13);
    EXPECT_EQ(ovk_prop_get_tooltip(a), nullptr);
    // Getters that return a plain value have no failure flag, so a closed device shows as the
    // fallback values 0 and 3.
    EXPECT_EQ(ovk_prop_get_type(a), 0);
    EXPECT_EQ(ovk_prop_get_visibility(a), 3);
    OVK_PROPERTY* p = nullptr;
    // Here the closed device wins over the NULL name, the reverse of the NULL output above.
    EXPECT_FALSE(ovk_propmap_find(f.handle, nullptr, &p));
    EXPECT_EQ(last_code(), 13);
    ovk_prop_unref(a);
    ovk_prop_unref(b);
}

TEST(TypedAccess, IntegerFloatBooleanString)
{
    MapFixture f(basic_doc);
    OVK_PROPERTY* w = f.find("Width");
    int64_t v = 0;
    ASSERT_TRUE(ovk_prop_integer_get_value(w, &v));
    EXPECT_EQ(v, 640);
    // 1024 is a multiple of the increment 8 read further down, so both the range and the step
    // allow it.
    EXPECT_TRUE(ovk_prop_integer_set_value(w, 1024));
    EXPECT_TRUE(ovk_prop_integer_get_value(w, &v));
    EXPECT_EQ(v, 1024);
    EXPECT_FALSE(ovk_prop_integer_set_value(w, 8192));
    EXPECT_EQ(last_code(), 108);
    // Only the prefix is compared, so the detail that follows it may vary.
    EXPECT_TRUE(last_message().starts_with("Set value (Width) failed: ")) << last_message();
    EXPECT_TRUE(ovk_prop_integer_get_inc(w, &v));
    EXPECT_EQ(v, 8);

    OVK_PROPERTY* g = f.find("Gain");
    // A typed getter checks the kind of property first and does not convert, so a Float is refused
    // with 103 and both type names are given.
    EXPECT_FALSE(ovk_prop_integer_get_value(g, &v));
    EXPECT_EQ(last_code(), 103);
    EXPECT_EQ(last_message(), "Property 'Gain' is of type Float, expected Integer");
    double d = 0;
    EXPECT_TRUE(ovk_prop_float_get_value(g, &d));
    EXPECT_EQ(d, 1.5);

    OVK_PROPERTY* b = f.find("Flag");
    // Starts as true so that reading false proves the output was written.
    bool bv = true;
    EXPECT_TRUE(ovk_prop_boolean_get_value(b, &bv));
    EXPECT_FALSE(bv);
    EXPECT_TRUE(ovk_prop_boolean_set_value(b, true));
    EXPECT_TRUE(ovk_prop_boolean_get_value(b, &bv));
    EXPECT_TRUE(bv);

    OVK_PROPERTY* s = f.find("Name");
    size_t size = 0;
    // A NULL buffer asks for the required size, which counts the terminator: "camera" has 6
    // characters, so 7.
    EXPECT_TRUE(ovk_prop_string_get_value(s, nullptr, &size));
    EXPECT_EQ(size, 7u);
    char buf[7];
    // One byte too few fails with 50, but size is raised to the needed 7, so the same variable
    // serves the retry at once.
    size = 6;
    EXPECT_FALSE(ovk_prop_string_get_value(s, buf, &size));
    EXPECT_EQ(last_code(), 50);
    EXPECT_EQ(size, 7u);
    EXPECT_TRUE(ovk_prop_string_get_value(s, buf, &size));
    EXPECT_STREQ(buf, "camera");
    // A non-zero length limits the text, so 3 stores "abc". A length of 0 further down means up to
    // the terminator, which stores "xy".
    EXPECT_TRUE(ovk_prop_string_set_value(s, "abcdef", 3));
    // The size is both input and output, so it is set to the full buffer again before each read.
    size = sizeof buf;
    EXPECT_TRUE(ovk_prop_string_get_value(s, buf, &size));
    EXPECT_STREQ(buf, "abc");
    EXPECT_TRUE(ovk_prop_string_set_value(s, "xy", 0));
    size = sizeof buf;
    EXPECT_TRUE(ovk_prop_string_get_value(s, buf, &size));
    EXPECT_STREQ(buf, "xy");

    OVK_PROPERTY* ro = f.find("Fixed");
    // A read-only property gives 106, apart from the 108 of a value that the node refuses.
    EXPECT_FALSE(ovk_prop_integer_set_value(ro, 4));
    EXPECT_EQ(last_code(), 106);
    EXPECT_TRUE(ovk_prop_is_readonly(ro));
    for (OVK_PROPERTY* p : {w, g, b, s, ro})
        ovk_prop_unref(p);
}

TEST(TypedAccess, ValidValueSetAndCommand)
{
    MapFixture f(basic_doc);
    OVK_PROPERTY* sets = f.find("Sets");
    size_t n = 0;
    // As with strings, a NULL array asks for the count.
    EXPECT_TRUE(ovk_prop_integer_get_valid_value_set(sets, nullptr, &n));
    ASSERT_EQ(n, 3u);
    int64_t values[3] = {};
    // Room for two of three values is an error, not a partial copy: the first slot keeps its zero.
    // The count comes back as 3, which lets the next call succeed unchanged.
    n = 2;
    EXPECT_FALSE(ovk_prop_integer_get_valid_value_set(sets, values, &n));
    EXPECT_EQ(last_code(), 50);
    EXPECT_EQ(last_message(), "Need space for 3 values, but only 2 provided");
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(values[0], 0);
    EXPECT_TRUE(ovk_prop_integer_get_valid_value_set(sets, values, &n));
    // Mode 1 belongs to the property with a list of valid values, and 0 to Width with its fixed
    // step of 8.
    EXPECT_EQ(ovk_prop_integer_get_inc_mode(sets), 1);
    OVK_PROPERTY* w = f.find("Width");
    EXPECT_EQ(ovk_prop_integer_get_inc_mode(w), 0);
    // 0 is also a plausible fallback, so the error code is what shows that the answer is real.
    EXPECT_EQ(last_code(), 0);

    OVK_PROPERTY* start = f.find("Start");
    int runs = 0;
    // The hook is set on the property obtained from the C++ map and fires when the C handle
    // executes, so both lead to the same object.
    auto prop = f.map->get_property("Start", nullptr);
    prop->on_executed = [&] { ++runs; };
    EXPECT_TRUE(ovk_prop_command_execute(start));
    EXPECT_EQ(runs, 1);
    bool done = false;
    EXPECT_TRUE(ovk_prop_command_is_done(start, &done));
    EXPECT_TRUE(done);
    // By name too, through the same property.
    EXPECT_TRUE(ovk_propmap_execute_command(f.handle, "Start"));
    EXPECT_EQ(runs, 2);
    for (OVK_PROPERTY* p : {sets, w, start})
        ovk_prop_unref(p);
}

TEST(Attributes, TextsAndKinds)
{
    MapFixture f(basic_doc);
    OVK_PROPERTY* w = f.find("Width");
    OVK_PROPERTY* g = f.find("Gain");
    EXPECT_STREQ(ovk_prop_get_tooltip(w), "Image width");
    EXPECT_STREQ(ovk_prop_get_display_name(w), "Width");
    EXPECT_STREQ(ovk_prop_get_description(w), "Width");
    const char* dn = ovk_prop_get_display_name(g);
    EXPECT_STREQ(dn, "Gain (dB)");
    // Comparing pointers, not text, shows that a repeated call returns the stored string and does
    // not build a new one.
    EXPECT_EQ(ovk_prop_get_display_name(g), dn);
    EXPECT_STREQ(ovk_prop_integer_get_unit(w), "px");
    // Asking an Integer for a Float attribute gives NULL for a text, and for the precision below
    // the number 6. Only code 103 tells that 6 from a real answer.
    EXPECT_EQ(ovk_prop_float_get_unit(w), nullptr);
    EXPECT_EQ(last_code(), 103);
    EXPECT_STREQ(ovk_prop_float_get_unit(g), "dB");
    EXPECT_EQ(ovk_prop_get_type(w), OVK_PROPERTY_TYPE_INTEGER);
    EXPECT_EQ(ovk_prop_get_type(g), OVK_PROPERTY_TYPE_FLOAT);
    EXPECT_EQ(ovk_prop_float_get_display_precision(w), 6);
    EXPECT_EQ(last_code(), 103);
    // Gain is a Float, so this 2 is a genuine result, as the code 0 after it confirms.
    EXPECT_EQ(ovk_prop_float_get_inc_mode(g), 2);
    EXPECT_EQ(last_code(), 0);
    EXPECT_FALSE(ovk_prop_is_readonly(w));
    EXPECT_TRUE(ovk_prop_is_available(w));
    EXPECT_FALSE(ovk_prop_is_locked(w));
    EXPECT_FALSE(ovk_prop_is_likely_locked_by_stream(w));
    OVK_PROPERTY* hex = f.find("Hex");
    EXPECT_EQ(ovk_prop_integer_get_representation(hex), OVK_PROPERTY_INTREP_HEXNUMBER);
    ovk_prop_unref(hex);
    ovk_prop_unref(w);
    ovk_prop_unref(g);
}

TEST(Enumerations, SelectFindAndAnyBayer)
{
    MapFixture f(basic_doc);
    OVK_PROPERTY* pf = f.find("PixelFormat");
    EXPECT_STREQ(ovk_prop_enum_get_value(pf), "Mono8");
    // Held across the next change of value to test how long a returned text lasts.
    const char* first = ovk_prop_enum_get_value(pf);
    // AnyBayer8 is not an entry but a request that the setter resolves to a matching one. The
    // lookup by name further down does not resolve it and finds nothing.
    EXPECT_TRUE(ovk_prop_enum_set_value(pf, "AnyBayer8"));
    // Entry order decides: BayerRG8 comes before BayerGB8.
    EXPECT_STREQ(ovk_prop_enum_get_value(pf), "BayerRG8");
    // An earlier result stays readable while the handle lives.
    EXPECT_STREQ(first, "Mono8");
    EXPECT_TRUE(ovk_prop_enum_set_int_value(pf, 0x0108000A));
    int64_t v = 0;
    EXPECT_TRUE(ovk_prop_enum_get_int_value(pf, &v));
    EXPECT_EQ(v, 0x0108000A);
    // No entry matches a 16-bit request in this document, so the set fails like any other refused
    // value.
    EXPECT_FALSE(ovk_prop_enum_set_value(pf, "AnyBayer16"));
    EXPECT_EQ(last_code(), 108);
    EXPECT_TRUE(last_message().starts_with("Set selected entry failed: "));

    OVK_PROPERTY* e1 = nullptr;
    EXPECT_FALSE(ovk_prop_enum_find_entry_by_name(pf, "AnyBayer8", &e1));
    EXPECT_EQ(last_message(), "No entry with a name 'AnyBayer8' found");
    // A name that the enumeration does not have and an entry that exists but is not implemented
    // give different messages.
    EXPECT_FALSE(ovk_prop_enum_find_entry_by_name(pf, "Gone", &e1));
    EXPECT_EQ(last_message(), "Entry 'Gone' is not implemented");
    ASSERT_TRUE(ovk_prop_enum_find_entry_by_name(pf, "Mono8", &e1));
    OVK_PROPERTY* e2 = nullptr;
    ASSERT_TRUE(ovk_prop_enum_find_entry_by_value(pf, 0x01080001, &e2));
    // Looking an entry up by name or by value leads to one handle, with a reference added each
    // time.
    EXPECT_EQ(e1, e2);
    OVK_PROPERTY_LIST* list = nullptr;
    ASSERT_TRUE(ovk_prop_enum_get_entries(pf, &list));
    size_t n = 0;
    EXPECT_TRUE(ovk_proplist_size(list, &n));
    // The count covers Mono8 and the two Bayer formats. Gone is not implemented and is left out.
    EXPECT_EQ(n, 3u);
    OVK_PROPERTY* e3 = nullptr;
    EXPECT_TRUE(ovk_proplist_at(list, 0, &e3));
    EXPECT_EQ(e3, e1);
    EXPECT_NE(f.map->get_property("PixelFormat/Mono8", nullptr)->handle(), nullptr);
    // The C++ map can reach an entry by the path "enumeration/entry", and it shares the handle
    // given out through C.
    EXPECT_EQ(f.map->get_property("PixelFormat/Mono8", nullptr)->handle(), e1);
    EXPECT_TRUE(ovk_prop_enum_set_selected_entry(pf, e1));
    EXPECT_TRUE(ovk_prop_enumentry_get_int_value(e1, &v));
    EXPECT_EQ(v, 0x01080001);
    EXPECT_FALSE(ovk_prop_enumentry_get_int_value(pf, &v));
    EXPECT_EQ(last_message(), "Property 'PixelFormat' is of type Enumeration, expected EnumerationEntry");
    // An entry is tied to its enumeration: Off from Mode is refused by PixelFormat with 108.
    // Passing the enumeration Mode itself, which is no entry, fails the type check with 103.
    OVK_PROPERTY* mode = f.find("Mode");
    OVK_PROPERTY* off = nullptr;
    ASSERT_TRUE(ovk_prop_enum_find_entry_by_name(mode, "Off", &off));
    EXPECT_FALSE(ovk_prop_enum_set_selected_entry(pf, off));
    EXPECT_EQ(last_code(), 108);
    EXPECT_EQ(last_message(), "Entry 'Off' is not valid in enumeration 'PixelFormat'");
    EXPECT_FALSE(ovk_prop_enum_set_selected_entry(pf, mode));
    EXPECT_EQ(last_code(), 103);

    f.close();
    EXPECT_EQ(ovk_prop_enum_get_value(pf), nullptr);
    EXPECT_EQ(last_code(), 13);
    size_t size = 0;
    // The list still knows its length after the close, but its elements can no longer be fetched.
    EXPECT_TRUE(ovk_proplist_size(list, &size));
    EXPECT_FALSE(ovk_proplist_at(list, 0, &e3));
    EXPECT_EQ(last_code(), 13);
    // Index 3 is past the end of three elements, and that is reported ahead of the closed device.
    EXPECT_FALSE(ovk_proplist_at(list, 3, &e3));
    EXPECT_EQ(last_code(), 7);
    ovk_proplist_unref(list);
    // The handle behind e1 and e2 was obtained twice, so it is released twice.
    for (OVK_PROPERTY* p : {pf, e1, e2, e3, mode, off})
        ovk_prop_unref(p);
}

TEST(Lists, AllFeaturesCategoriesAndSelectors)
{
    MapFixture f(basic_doc);
    OVK_PROPERTY_LIST* all = nullptr;
    ASSERT_TRUE(ovk_propmap_get_all(f.handle, &all));
    size_t n = 0;
    ovk_proplist_size(all, &n);
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) {
        OVK_PROPERTY* p = nullptr;
        ASSERT_TRUE(ovk_proplist_at(all, i, &p));
        // The name is copied into a string before the reference that keeps its text readable is
        // dropped.
        names.emplace_back(ovk_prop_get_name(p));
        ovk_prop_unref(p);
    }
    // Width once, at its first place; no categories; Hidden is not implemented.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Width"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Sub"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Hidden"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Offset"), 1);
    ovk_proplist_unref(all);

    OVK_PROPERTY* root = nullptr;
    ASSERT_TRUE(ovk_propmap_find_category(f.handle, "Root", &root));
    OVK_PROPERTY_LIST* direct = nullptr;
    ASSERT_TRUE(ovk_prop_category_get_features(root, &direct));
    ovk_proplist_size(direct, &n);
    EXPECT_EQ(n, 14u); // Hidden left out, Sub listed
    ovk_proplist_unref(direct);

    OVK_PROPERTY* name = f.find("Name");
    // With a NULL output Name reports 107 but Width reports 7, so the output is checked between
    // two refusals that share code 107. Given a real output, Width reaches the second one.
    EXPECT_FALSE(ovk_prop_get_selected_props(name, nullptr));
    EXPECT_EQ(last_code(), 107);
    OVK_PROPERTY* w = f.find("Width");
    EXPECT_FALSE(ovk_prop_get_selected_props(w, nullptr));
    EXPECT_EQ(last_code(), 7);
    OVK_PROPERTY_LIST* sel = nullptr;
    EXPECT_FALSE(ovk_prop_get_selected_props(w, &sel));
    EXPECT_EQ(last_code(), 107);
    OVK_PROPERTY* g = f.find("Gain");
    // False with code 0 is a proper answer, not a failure: asking whether a property is a selector
    // is allowed here, whereas asking for its selected properties may be refused.
    EXPECT_FALSE(ovk_prop_is_selector(g));
    EXPECT_EQ(last_code(), 0);
    for (OVK_PROPERTY* p : {root, name, w, g})
        ovk_prop_unref(p);

    // Root exists here but is an Integer, so there is no category to walk and the call fails with
    // 17.
    MapFixture bad("<Integer Name='Root'><Value>1</Value></Integer>");
    EXPECT_FALSE(ovk_propmap_get_all(bad.handle, &all));
    EXPECT_EQ(last_code(), 17);
}
