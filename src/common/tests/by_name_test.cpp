// Lookup, values and text by node name.
#include <cmath>

#include "property_test_support.h"

using namespace proptest;

// Drives the by-name functions of the C interface over small documents in memory: lookup,
// conversion of doubles, integers and booleans to a node's own kind, and text in both directions.
// A check usually makes one call, tests the returned flag, then compares the thread's last error
// code and message or reads the value back. Each test builds its own map, so writes don't carry
// over between tests. Within a test they do persist, and several expectations depend on an earlier
// write.
TEST(ByName, FindsAndTypeChecks)
{
    MapFixture f(basic_doc);
    OVK_PROPERTY* p = nullptr;
    // Hidden is declared in the document, but its pIsImplemented points to Zero, whose value is 0.
    // Such a node gives code 101 rather than the "not found" message.
    EXPECT_FALSE(ovk_propmap_find(f.handle, "Hidden", &p));
    EXPECT_EQ(last_code(), 101);
    EXPECT_EQ(last_message(), "Property node 'Hidden' is not implemented");
    // Names are matched with case: the document has Width, and "width" must not find it.
    EXPECT_FALSE(ovk_propmap_find(f.handle, "width", &p));
    EXPECT_EQ(last_message(), "Property 'width' not found");
    // The typed lookup finds Gain and then refuses it, so a wrong kind (103) stays distinct from a
    // missing name.
    EXPECT_FALSE(ovk_propmap_find_integer(f.handle, "Gain", &p));
    EXPECT_EQ(last_code(), 103);
    EXPECT_EQ(last_message(), "Property 'Gain' is of type Float, expected Integer");
    EXPECT_FALSE(ovk_propmap_find(f.handle, nullptr, &p));
    EXPECT_EQ(last_message(), "prop_name == NULL");
    EXPECT_FALSE(ovk_propmap_find(f.handle, "Width", nullptr));
    EXPECT_EQ(last_message(), "ppProperty == NULL");
    // Executing an enumeration selects Once.
    EXPECT_TRUE(ovk_propmap_execute_command(f.handle, "Mode"));
    char buf[32];
    // The size goes in as the capacity of the buffer. It is also an output, which TextForms checks
    // with a buffer that is too short.
    size_t size = sizeof buf;
    EXPECT_TRUE(ovk_propmap_get_value_string(f.handle, "Mode", buf, &size));
    EXPECT_STREQ(buf, "Once");
    EXPECT_FALSE(ovk_propmap_execute_command(f.handle, "Width"));
    EXPECT_EQ(last_code(), 103);
    // No lookup above succeeds, so the output pointer must still hold its initial null.
    EXPECT_EQ(p, nullptr);
}

TEST(ByName, DoubleToIntegerRounding)
{
    MapFixture f("<Integer Name='I'><Value>0</Value></Integer><Integer Name='Big'><Value>9007199254740993</Value></Integer>");
    // Halves round away from zero and values beyond the int64 range clamp to its ends.
    // 0.49999999999999994 and 4503599627370497 catch rounding done by adding 0.5 and taking the
    // floor: the sums are not exact as doubles and would give 1 and 4503599627370498.
    // 9223372036854775808.0 is 2^63, one more than INT64_MAX.
    struct Case {
        double in;
        int64_t out;
    } cases[] = {{2.5, 3},
                 {-2.5, -3},
                 {0.49999999999999994, 0},
                 {0.5, 1},
                 {1e300, INT64_MAX},
                 {-1e300, INT64_MIN},
                 {9223372036854775808.0, INT64_MAX},
                 {4503599627370497.0, 4503599627370497}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ovk_propmap_set_value_double(f.handle, "I", c.in)) << c.in << last_message();
        int64_t v = 0;
        ASSERT_TRUE(ovk_propmap_get_value_int64(f.handle, "I", &v));
        EXPECT_EQ(v, c.out) << c.in;
    }
    // NaN has no integer value: refused, nothing written.
    EXPECT_FALSE(ovk_propmap_set_value_double(f.handle, "I", std::nan("")));
    EXPECT_EQ(last_code(), 108);
    double d = 0;
    EXPECT_TRUE(ovk_propmap_get_value_double(f.handle, "Big", &d));
    // Big holds 2^53 + 1, which no double can represent. The read succeeds with the nearest even
    // neighbour, 2^53, instead of reporting the lost unit.
    EXPECT_EQ(d, 9007199254740992.0);
}

TEST(ByName, ConversionsBetweenKinds)
{
    // Adds an enumeration in which two entry names, On and Enable, both count as true, which no
    // enumeration in basic_doc offers.
    MapFixture f(std::string(basic_doc) + std::string(R"(
<Enumeration Name="Both"><EnumEntry Name="On"><Value>1</Value></EnumEntry><EnumEntry Name="Enable"><Value>2</Value></EnumEntry><Value>1</Value></Enumeration>)"));
    int64_t v = 0;
    EXPECT_FALSE(ovk_propmap_get_value_int64(f.handle, "Gain", &v));
    EXPECT_EQ(last_code(), 103);
    EXPECT_EQ(last_message(), "Cannot query int64 value from property 'Gain' of type Float");
    // An integer is not reduced to "non-zero means true": 2 is refused with the value in the
    // message, while 1 is accepted and reads back as true.
    EXPECT_FALSE(ovk_propmap_set_value_int64(f.handle, "Flag", 2));
    EXPECT_EQ(last_code(), 108);
    EXPECT_EQ(last_message(), "Cannot assign int64 value 2 to boolean property 'Flag'");
    EXPECT_TRUE(ovk_propmap_set_value_int64(f.handle, "Flag", 1));
    bool b = false;
    EXPECT_TRUE(ovk_propmap_get_value_bool(f.handle, "Flag", &b));
    EXPECT_TRUE(b);
    // For a command, 1 stands for executing it; 0 is refused with 108, the code for a bad value,
    // not 103 for a wrong kind.
    EXPECT_FALSE(ovk_propmap_set_value_int64(f.handle, "Start", 0));
    EXPECT_EQ(last_code(), 108);
    EXPECT_TRUE(ovk_propmap_set_value_int64(f.handle, "Start", 1));
    // The number written is not the value of any entry in the document, yet the read gives
    // 0x01080009, the value of BayerRG8. An integer write to PixelFormat can therefore be
    // translated to an entry and need not read back unchanged.
    EXPECT_TRUE(ovk_propmap_set_value_int64(f.handle, "PixelFormat", 0x8108FF01));
    EXPECT_TRUE(ovk_propmap_get_value_int64(f.handle, "PixelFormat", &v));
    EXPECT_EQ(v, 0x01080009);
    // Mode does have an entry with value 1, but an integer write to this enumeration is still
    // refused as a wrong kind.
    EXPECT_FALSE(ovk_propmap_set_value_int64(f.handle, "Mode", 1));
    EXPECT_EQ(last_code(), 103);

    // For an enumeration, true is resolved through the entry names. Of Off, Once and Continuous it
    // selects Continuous, although Once is the entry with value 1.
    EXPECT_TRUE(ovk_propmap_set_value_bool(f.handle, "Mode", true));
    char buf[32];
    size_t size = sizeof buf;
    EXPECT_TRUE(ovk_propmap_get_value_string(f.handle, "Mode", buf, &size));
    EXPECT_STREQ(buf, "Continuous");
    EXPECT_TRUE(ovk_propmap_set_value_bool(f.handle, "Mode", false));
    // Executing selects Once, which means neither true nor false, so the boolean read that follows
    // has no answer and fails with 108.
    EXPECT_TRUE(ovk_propmap_execute_command(f.handle, "Mode"));
    EXPECT_FALSE(ovk_propmap_get_value_bool(f.handle, "Mode", &b));
    EXPECT_EQ(last_code(), 108);
    EXPECT_EQ(last_message(), "Entry name 'Once' not matching semantic 'true' or 'false' in enumeration Mode");
    // With two candidates the write fails and names both instead of taking the first.
    EXPECT_FALSE(ovk_propmap_set_value_bool(f.handle, "Both", true));
    EXPECT_EQ(last_code(), 18);
    EXPECT_EQ(last_message(), "Multiple entries matching semantic 'true' in enumeration Both (On, Enable)");

    EXPECT_TRUE(ovk_propmap_set_value_minimum(f.handle, "Sets"));
    EXPECT_TRUE(ovk_propmap_get_value_int64(f.handle, "Sets", &v));
    // The minimum comes from the ValidValueSet "8;2;4": it is the smallest member, neither the Min
    // of 0 nor the first value listed.
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(ovk_propmap_set_value_maximum(f.handle, "Width"));
    EXPECT_TRUE(ovk_propmap_get_value_int64(f.handle, "Width", &v));
    EXPECT_EQ(v, 4096);
    EXPECT_FALSE(ovk_propmap_set_value_minimum(f.handle, "Name"));
    EXPECT_EQ(last_message(), "Cannot set minimum value for property 'Name' of type String");
}

TEST(ByName, TextForms)
{
    MapFixture f(basic_doc);
    // The result is built from the buffer up to its NUL, so a text must fit in 63 characters. A
    // failed call is reported with the node name.
    auto get = [&](const char* name) {
        char buf[64];
        size_t size = sizeof buf;
        EXPECT_TRUE(ovk_propmap_get_value_string(f.handle, name, buf, &size)) << name << last_message();
        return std::string(buf);
    };
    // The representation of the node decides the text of the same kind of integer: 255 gives 0xFF,
    // 3232235521 (0xC0A80001) gives four decimal octets, and the 40-bit Mac value is padded with a
    // leading 00 to six octets.
    EXPECT_EQ(get("Hex"), "0xFF");
    EXPECT_EQ(get("Ip"), "192.168.0.1");
    EXPECT_EQ(get("Mac"), "00:A0:B1:C2:D3:E4");
    // Under the Boolean representation the stored 5 is shown as 1, so this text doesn't return the
    // raw value.
    EXPECT_EQ(get("BoolRep"), "1");
    EXPECT_EQ(get("Gain"), "1.500000");
    EXPECT_EQ(get("Flag"), "false");
    EXPECT_EQ(get("Name"), "camera");

    // "0xFF" needs four characters and a NUL. A capacity of 4 therefore fails with code 50, and
    // the size comes back as 5, the capacity to retry with.
    size_t size = 4;
    char small[4];
    EXPECT_FALSE(ovk_propmap_get_value_string(f.handle, "Hex", small, &size));
    EXPECT_EQ(last_code(), 50);
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(ovk_propmap_get_value_string(f.handle, "Start", nullptr, &size));
    EXPECT_EQ(last_code(), 103);

    // Code 0 marks a text that must be accepted, and a null message leaves the message unchecked.
    // A decimal number is read from the start of the text and must use it up: "-0x10" stops after
    // -0 and "0x" after 0, so both have trailing characters, whereas " 5" and "+5" don't start
    // with a number. A negative hex value carries its sign after the prefix, as in "0x-1A". Rows
    // run in order on one map.
    struct Case {
        const char* node;
        const char* text;
        int32_t code;
        const char* message;
    } cases[] = {
        {"Hex", "0xff", 0, nullptr},
        {"Hex", "-0x10", 108, "Cannot convert string value '-0x10' to integer property Hex: Unexpected trailing characters"},
        {"Hex", "0x-1A", 0, nullptr},
        {"Ip", "1.2.3.4", 0, nullptr},
        {"Ip", "256.1.1.1", 108, "Cannot convert string value '256.1.1.1' to integer property Ip: Unexpected trailing characters"},
        {"Mac", "00:A0:B1:C2:D3:E4", 108, "Cannot convert string value '00:A0:B1:C2:D3:E4' to integer property Mac: Unexpected trailing characters"},
        {"Offset", "", 108, "Cannot convert string value '' to integer property Offset: Unable to parse string as integer"},
        {"Offset", " 5", 108, "Cannot convert string value ' 5' to integer property Offset: Unable to parse string as integer"},
        {"Offset", "+5", 108, "Cannot convert string value '+5' to integer property Offset: Unable to parse string as integer"},
        {"Offset", "0x", 108, "Cannot convert string value '0x' to integer property Offset: Unexpected trailing characters"},
        {"Gain", "1e3", 108, nullptr}, // parsed, refused by the range
        {"Gain", "2.25", 0, nullptr},
        {"Gain", "1,5", 108, "Cannot convert string value '1,5' to float property Gain: Unexpected trailing characters"},
        {"Gain", "1e400", 108, "Cannot convert string value '1e400' to float property Gain: Unable to parse string as double"},
        {"Flag", "ON", 0, nullptr},
        {"Flag", "1", 108, "Cannot assign string value 1 to boolean property 'Flag'"},
        {"Start", "execute", 0, nullptr},
        {"Start", "run", 108, "Cannot assign string value run to command property 'Start'"},
        {"Mode", "Continuous", 0, nullptr},
        {"Name", "  spaced  ", 0, nullptr},
        {"Root", "x", 103, "Cannot assign string value to property 'Root' of type Category"},
        {"Hidden", "1", 101, "Property node 'Hidden' is not implemented"},
    };
    for (const Case& c : cases) {
        const bool ok = ovk_propmap_set_value_string(f.handle, c.node, c.text);
        EXPECT_EQ(ok, c.code == 0) << c.node << " " << c.text << ": " << last_message();
        // Accepted rows follow refused ones and must show code 0, so a successful call has to
        // clear the error left by the row before.
        EXPECT_EQ(last_code(), c.code) << c.node << " " << c.text;
        if (c.message) {
            EXPECT_EQ(last_message(), c.message);
        }
    }
    // A very long text is refused without a deep regular-expression match.
    const std::string long_text(200000, '1');
    EXPECT_FALSE(ovk_propmap_set_value_string(f.handle, "Offset", long_text.c_str()));
    EXPECT_EQ(last_code(), 108);
    int64_t v = 0;
    ovk_propmap_get_value_int64(f.handle, "Ip", &v);
    EXPECT_EQ(v, 16909060);
    ovk_propmap_get_value_int64(f.handle, "Hex", &v);
    EXPECT_EQ(v, -26);
    // A negative value is written in the same form that the parser accepts, so this text can be
    // set again.
    EXPECT_EQ(get("Hex"), "0x-1A");
    // Spaces around a string value are part of it and are not trimmed.
    EXPECT_EQ(get("Name"), "  spaced  ");
}
