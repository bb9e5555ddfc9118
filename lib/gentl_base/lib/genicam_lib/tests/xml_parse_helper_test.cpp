/*
 * Checks the text parsers and the readers that take their text from pugixml elements. The parser
 * tests compare returned optionals, so rejected text shows as an empty one. The reader tests load
 * a small XML string into a document owned by the test, read one element of it and, where messages
 * matter, look at what a log capture collected meanwhile.
 */
#include "genicam_test_support.h"

#include <cmath>
#include <limits>

#include "genicam_parser/impl/xml_parse_helper.h"

using namespace GenICam;
using namespace GenICam::impl;
using namespace genicam_test;

namespace {

// Decimal text has to fit the signed range, while hexadecimal text is taken as a 64-bit pattern,
// so sixteen F digits give -1. Reading stops at the first character that is no digit: "12abc"
// gives 12, and "-0x10" gives 0 because the sign makes it decimal and the x ends it. A leading
// blank or plus sign, or no digit at all, gives an empty optional.
TEST(TextParsers, Int64)
{
    struct c {
        const char* text;
        std::optional<int64_t> value;
    };
    const c cases[] = {
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"0xFFFFFFFFFFFFFFFF", -1},
        {"0X10", 16},
        {"+5", std::nullopt},
        {"-0x10", 0},
        {"007", 7},
        {"12 ", 12},
        {"12abc", 12},
        {" 12", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"0x00000000000000000001", 1},
        {"0x10000000000000000", std::nullopt},
    };
    for (const auto& x : cases) {
        // EXPECT_EQ carries on after a failure, so the trace tells which row went wrong.
        SCOPED_TRACE(x.text);
        EXPECT_EQ(parse_int64(x.text), x.value);
    }
}

TEST(TextParsers, Unsigned)
{
    EXPECT_EQ(parse_uint64("18446744073709551615"), UINT64_MAX);
    // One above the maximum is refused, not wrapped round to 0.
    EXPECT_EQ(parse_uint64("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parse_uint64("0x"), std::nullopt);
    EXPECT_EQ(parse_uint64("0x00000000000000001"), 1u);
    // A minus sign is refused too, so -1 does not turn into the largest value.
    EXPECT_EQ(parse_uint64("-1"), std::nullopt);
    // Zero is refused in either notation, though it is well-formed text.
    EXPECT_EQ(parse_nonzero_uint64("0"), std::nullopt);
    EXPECT_EQ(parse_nonzero_uint64("0x0"), std::nullopt);
    EXPECT_EQ(parse_nonzero_uint64("4"), 4u);
    EXPECT_EQ(parse_hex("9001"), 0x9001u);
    // parse_hex expects bare digits: here it reads the 0, stops at the x and gives 0, not an empty
    // optional.
    EXPECT_EQ(parse_hex("0x9001"), 0u);
    EXPECT_EQ(parse_hex("x1"), std::nullopt);
    EXPECT_EQ(parse_hex("abcdefABCDEF0123"), 0xabcdefABCDEF0123u);
    // Seventeen significant digits need more than 64 bits; the sixteen on the line before just
    // fit.
    EXPECT_EQ(parse_hex("1abcdefABCDEF0123"), std::nullopt);
}

TEST(TextParsers, Double)
{
    // Unlike parse_int64, this parser accepts a leading plus sign.
    EXPECT_EQ(parse_double("+1.5"), 1.5);
    EXPECT_EQ(parse_double("+"), std::nullopt);
    // The largest double is about 1.8e308, and text beyond it gives an empty optional, not
    // infinity.
    EXPECT_EQ(parse_double("1e400"), std::nullopt);
    EXPECT_EQ(parse_double("2.5x"), 2.5);
    EXPECT_EQ(parse_double("-3"), -3.0);
    EXPECT_EQ(parse_double(" 1"), std::nullopt);
    EXPECT_EQ(parse_double("1e-3"), 0.001);
}

TEST(TextParsers, KeywordsAndShapes)
{
    // Keywords must match whole and in the same case. The sign belongs to the keyword, so "1" is
    // not "+1", and a trailing blank is enough to refuse "RO ".
    EXPECT_EQ(parse_MergePriority("+1"), MergePriority_t::Plus1);
    EXPECT_EQ(parse_MergePriority("1"), std::nullopt);
    EXPECT_EQ(parse_MergePriority("-1"), MergePriority_t::Minus1);
    EXPECT_EQ(parse_Access("RO"), Access_t::RO);
    EXPECT_EQ(parse_Access("ro"), std::nullopt);
    EXPECT_EQ(parse_Access("RO "), std::nullopt);
    EXPECT_EQ(parse_StandardNameSpace("CLHS"), StandardNameSpace_t::CLHS);
    EXPECT_EQ(parse_IntRepresentation("MACAddress"), IntRepresentation_t::MACAddress);
    EXPECT_EQ(parse_bool("1"), true);
    EXPECT_EQ(parse_bool("false"), false);
    EXPECT_EQ(parse_bool("TRUE"), std::nullopt);

    EXPECT_TRUE(parse_guid("12345678-1234-1234-1234-123456789abc"));
    // These are 32 hexadecimal digits, but without the hyphens; the next text is one digit short
    // in its last group.
    EXPECT_FALSE(parse_guid("123456781234123412341234567890ab"));
    EXPECT_FALSE(parse_guid("12345678-1234-1234-1234-123456789ab"));
    EXPECT_FALSE(parse_guid("{12345678-1234-1234-1234-123456789abc}"));

    EXPECT_TRUE(parse_name("Width_2"));
    EXPECT_FALSE(parse_name("2Width"));
    EXPECT_FALSE(parse_name("Wid th"));
    EXPECT_TRUE(parse_url("http://a.b"));
    // Only the http scheme passes among these, and the host needs a dot.
    EXPECT_FALSE(parse_url("https://a.b"));
    EXPECT_FALSE(parse_url("http://a"));

    // Pieces that give no number are dropped without failing the list: of the five pieces here,
    // "x" and the empty one vanish and three numbers remain in order.
    EXPECT_EQ(parse_int64_list("1;x;0x10;;-2"), (std::vector<int64_t>{1, 16, -2}));
    EXPECT_TRUE(parse_int64_list("").empty());
}

// The node returned points into doc, so doc must outlive it, and loading the next text into the
// same doc invalidates it. EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that
// returns a value.
pugi::xml_node element(pugi::xml_document& doc, const char* xml)
{
    EXPECT_TRUE(doc.load_string(xml));
    return doc.document_element();
}

// One pass over the attributes reads what one lookup per name reads: any
// order, absent and empty attributes, names that begin like another, and a
// name given twice (the first counts).
TEST(ElementReaders, AttributeTextsInOnePass)
{
    const char* const elements[] = {
        "<Integer Name='Width' NameSpace='Standard' MergePriority='+1' ExposeStatic='No'/>",
        "<Integer ExposeStatic='Yes' Name='Height'/>",
        "<Integer NameSpaceX='a' Names='b' Name=''/>",
        "<Integer/>",
        "<Integer MergePriority='0' Name='A' Name='B' MergePriority='-1'/>",
    };
    static constexpr xml_name names[] = {"Name", "NameSpace", "MergePriority", "ExposeStatic"};
    for (const char* xml : elements) {
        SCOPED_TRACE(xml);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(xml));
        const pugi::xml_node e = doc.first_child();
        // The markers show whether the pass writes every slot: an absent attribute has to
        // overwrite its marker with an empty text.
        std::string_view texts[std::size(names)] = {"marker", "marker", "marker", "marker"};
        get_attribute_texts(e, names, texts);
        for (std::size_t i = 0; i < std::size(names); ++i) {
            EXPECT_EQ(texts[i], get_attribute_text(e, names[i].text)) << names[i].text;
            // Two empty views compare equal even if one holds a null pointer, so the pointer gets
            // its own check.
            EXPECT_NE(texts[i].data(), nullptr) << names[i].text;
        }
    }
}

TEST(ElementReaders, DefaultsAndMessages)
{
    log_capture log;
    pugi::xml_document d;
    struct c {
        const char* xml;
        Endianess_t expected;
        std::size_t messages;
    };
    // An absent or empty element quietly gives the default. Text in the wrong case also gives the
    // default but costs one message.
    const c cases[] = {
        {"<IntReg Name='R'/>", Endianess_t::BigEndian, 0},
        {"<IntReg Name='R'><Endianess></Endianess></IntReg>", Endianess_t::BigEndian, 0},
        {"<IntReg Name='R'><Endianess>littleendian</Endianess></IntReg>", Endianess_t::BigEndian, 1},
        {"<IntReg Name='R'><Endianess>LittleEndian</Endianess></IntReg>", Endianess_t::LittleEndian, 0},
    };
    for (const auto& x : cases) {
        SCOPED_TRACE(x.xml);
        // The count is per row, so messages from the row before must go first.
        log.clear();
        EXPECT_EQ(get_element_Endianess(element(d, x.xml)), x.expected);
        EXPECT_EQ(log.get().size(), x.messages);
    }
    log.clear();
    get_element_Endianess(element(d, "<IntReg Name='R'><Endianess>littleendian</Endianess></IntReg>"));
    ASSERT_EQ(log.get().size(), 1u);
    EXPECT_EQ(log.get()[0].text, "IntReg ('R'). Invalid contents of 'Endianess' node 'littleendian'.");
    EXPECT_EQ(log.get()[0].level, 1);

    // Sign and Cachable have no default here: absence reaches the caller as an empty optional,
    // unlike the representations and Slope below.
    EXPECT_EQ(get_element_Sign(element(d, "<IntReg/>")), std::nullopt);
    EXPECT_EQ(get_element_Cachable(element(d, "<IntReg/>")), std::nullopt);
    EXPECT_EQ(get_element_DisplayPrecision(element(d, "<Float><DisplayPrecision>12</DisplayPrecision></Float>")), 12);
    EXPECT_EQ(get_element_DisplayPrecision(element(d, "<Float><DisplayPrecision>4294967302</DisplayPrecision></Float>")), 6);
    EXPECT_EQ(get_element_DisplayPrecision(element(d, "<Float/>")), 6);
    EXPECT_EQ(get_element_IntRepresentation(element(d, "<Integer/>")), IntRepresentation_t::PureNumber);
    EXPECT_EQ(get_element_FloatRepresentation(element(d, "<Float/>")), FloatRepresentation_t::PureNumber);
    EXPECT_EQ(get_element_Slope(element(d, "<Converter/>")), Slope_t::Automatic);
    // Text that is not a number gives an empty optional, not a number to fall back on.
    EXPECT_EQ(get_element_PollingTime(element(d, "<IntReg><PollingTime>x</PollingTime></IntReg>")), std::nullopt);
    EXPECT_EQ(get_element_PollingTime(element(d, "<IntReg><PollingTime>100</PollingTime></IntReg>")), 100u);
    // A missing Name still prints its quotes, with nothing between them.
    EXPECT_EQ(describe_xml_node(element(d, "<Category/>")), "Category ('')");
    EXPECT_EQ(describe_xml_node(element(d, "<Integer Name='Width'/>")), "Integer ('Width')");

    // Texts are taken as they are: a leading blank makes a number fail.
    EXPECT_EQ(get_child_text(element(d, "<Integer><Value> 5</Value></Integer>"), "Value"), " 5");
    // A CDATA section counts as the element's text.
    EXPECT_EQ(get_child_text(element(d, "<Integer><Value><![CDATA[7]]></Value></Integer>"), "Value"), "7");
}

// Bad Endianess text logs one message at level 1 in the test above; with the log level at 0 the
// capture stays empty.
TEST(ElementReaders, DisabledLevelFormatsNothing)
{
    log_capture log;
    set_log_level(0);
    pugi::xml_document d;
    get_element_Endianess(element(d, "<IntReg Name='R'><Endianess>x</Endianess></IntReg>"));
    EXPECT_TRUE(log.get().empty());
}

} // namespace
