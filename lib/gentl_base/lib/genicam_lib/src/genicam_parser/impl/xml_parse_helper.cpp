/*
 * Turns the text of GenICam XML elements and attributes into typed values. The element readers
 * look up a child's text, hand it to a parser, and decide what a missing or unreadable text means:
 * a default or no value. The parsers know nothing of the XML tree and work on a plain view.
 * Keyword parsers share one exact table match, and the whole-number parsers share two digit
 * scanners. Nothing is kept between calls, and returned views of XML text or parser input point
 * into storage that the caller must keep alive.
 */
#include "genicam_parser/impl/xml_parse_helper.h"

#include <charconv>
#include <cstring>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/impl/xml_child_lookup.h"

namespace GenICam::impl {
namespace {

// Building a string_view from a null pointer is undefined, so null becomes an empty view.
std::string_view view(const char* s)
{
    return s ? std::string_view(s) : std::string_view();
}

// Compares whole words, case included and nothing trimmed: with the access table "RO" matches,
// while "ro" and "RO " do not. No matching row gives no value, which leaves the choice of a
// default to the caller.
template <class E, std::size_t N>
std::optional<E> match_keyword(std::string_view text, const std::pair<std::string_view, E> (&table)[N])
{
    for (const auto& [word, value] : table)
        if (text == word) // compares the length first
            return value;
    return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15 ('b' is 'b' - 'a' + 10 = 11), or -1 for a character that is no hex digit, which
// scan_hex takes as the end of the number.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits from the start; leading zeros do not count towards 64 bits.
std::optional<uint64_t> scan_hex(std::string_view text)
{
    std::size_t i = 0;
    // Skipped zeros are remembered, so "000" reads as 0 while a text without digits gives no
    // value.
    bool zeros = false;
    while (i < text.size() && text[i] == '0') {
        ++i;
        zeros = true;
    }
    uint64_t value = 0;
    int digits = 0;
    for (; i < text.size(); ++i) {
        int d = hex_digit(text[i]);
        // Ends the scan without failing, so the rest is ignored: "1F;" gives 31.
        if (d < 0)
            break;
        // Sixteen digits of four bits fill the result; a seventeenth would push the top digit out,
        // so the text is refused.
        if (++digits > 16)
            return std::nullopt;
        value = (value << 4) | static_cast<uint64_t>(d);
    }
    if (digits == 0 && !zeros)
        return std::nullopt;
    return value;
}

// Stops at the first character that is no digit and ignores the rest, so "250ms" gives 250. A sign
// or blank in front leaves no digits and gives no value.
std::optional<uint64_t> scan_decimal(std::string_view text)
{
    std::size_t i = 0;
    uint64_t value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        uint64_t d = static_cast<uint64_t>(text[i] - '0');
        // Checked before multiplying, because unsigned arithmetic would wrap silently. The largest
        // number, 18446744073709551615, arrives here with value 1844674407370955161 and d 5, which
        // equals the limit and passes; with d 6 the limit is one lower and the text is refused.
        if (value > (UINT64_MAX - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    if (i == 0)
        return std::nullopt;
    return value;
}

// Tests the size first so that text[1] exists. "0x" alone passes, and scan_hex then finds no
// digits.
bool has_hex_prefix(std::string_view text)
{
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Logs a bad keyword text with the reader's own message.
#define OVK_BAD_ELEMENT(fmtstr, element, text) \
    GENICAM_LOG_ERROR(fmtstr, describe_xml_node(element), text)

} // namespace

// ---- XML access ----

std::string_view get_node_text(const pugi::xml_node& element)
{
    // child_value gives the text of the first text child, which is where an element keeps its
    // contents; the fallback to value serves a handle that is itself a text node.
    std::string_view text = view(element.child_value());
    if (text.empty())
        text = view(element.value());
    return text;
}

std::string_view get_attribute_text(const pugi::xml_node& element, const char* attribute)
{
    // pugixml gives "" for a missing attribute, so absent and empty cannot be told apart here.
    return view(element.attribute(attribute).value());
}

// texts needs at least as many slots as there are names, and the names must differ from each
// other, because an attribute fills one slot only.
void get_attribute_texts(const pugi::xml_node& element, std::span<const xml_name> names,
                         std::span<std::string_view> texts)
{
    // An absent attribute reads as get_attribute_text gives it: empty text, not
    // a null view.
    for (std::string_view& t : texts)
        t = std::string_view("", 0);
    uint32_t found = 0; // one bit per name: the first attribute of a name counts
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        const char* n = a.name();
        const std::size_t length = std::strlen(n);
        // The bit test skips slots already filled, so a repeated attribute cannot overwrite the
        // first. Comparing lengths first keeps memcmp inside both strings.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (!(found >> i & 1) && names[i].length == length && std::memcmp(names[i].text, n, length) == 0) {
                texts[i] = view(a.value());
                found |= uint32_t{1} << i;
                break;
            }
    }
}

std::size_t count_children(const pugi::xml_node& element, const xml_name& child)
{
    std::size_t n = 0;
    xml_child_lookup::for_each_named(element, child, [&](const pugi::xml_node&) { ++n; });
    return n;
}

// Counts nodes of every kind the tree holds, so text inside the element counts as well as child
// elements.
std::size_t count_all_children(const pugi::xml_node& element)
{
    std::size_t n = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        ++n;
    return n;
}

// Looks two levels down: the Extension child first, then the named child inside it.
std::string_view get_extension_text(const pugi::xml_node& element, const xml_name& name)
{
    return get_child_text(xml_child_lookup::find(element, "Extension"), name);
}

// An element without a Name still gives a usable prefix, such as "Integer ('')".
std::string describe_xml_node(const pugi::xml_node& element)
{
    return fmt::format("{} ('{}')", view(element.name()), get_attribute_text(element, "Name"));
}

std::string_view get_element_Unit(const pugi::xml_node& element)
{
    return get_child_text(element, "Unit");
}

// Absent and unreadable text both give no value, and unlike in the typed readers below nothing is
// logged.
std::optional<uint64_t> get_element_PollingTime(const pugi::xml_node& element)
{
    return parse_uint64(get_child_text(element, "PollingTime"));
}

// ---- typed element readers ----

std::optional<Sign_t> get_element_Sign(const pugi::xml_node& element)
{
    auto text = get_child_text(element, "Sign");
    if (text.empty())
        return std::nullopt;
    auto v = parse_Sign(text);
    // There is no default: bad text is logged and then returned as no value, the same result as
    // for a missing element.
    if (!v)
        OVK_BAD_ELEMENT("{}. Invalid contents of 'Sign' node '{}'.", element, text);
    return v;
}

// Missing or empty text gives the default quietly, a known keyword gives its value, and other text
// gives the same default with a logged error. The other readers with a default work alike.
DisplayNotation_t get_element_DisplayNotation(const pugi::xml_node& element)
{
    auto text = get_child_text(element, "DisplayNotation");
    if (text.empty())
        return DisplayNotation_t::Automatic;
    if (auto v = parse_DisplayNotation(text))
        return *v;
    OVK_BAD_ELEMENT("{}. Invalid contents '{}' of 'DisplayNotation' xml node.", element, text);
    return DisplayNotation_t::Automatic;
}

YesNo_t get_element_IsLinear(const pugi::xml_node& element)
{
    auto text = get_child_text(element, "IsLinear");
    if (text.empty())
        return YesNo_t::No;
    if (auto v = parse_YesNo(text))
        return *v;
    OVK_BAD_ELEMENT("{}. Invalid contents of 'IsLinear' node '{}'.", element, text);
    return YesNo_t::No;
}

// RW stands in for both missing and bad text, so neither case narrows the access.
Access_t get_element_ImposedAccessMode(const pugi::xml_node& element)
{
    auto text = get_child_text(element, "ImposedAccessMode");
    if (text.empty())
        return Access_t::RW;
    if (auto v = parse_Access(text))
        return *v;
    OVK_BAD_ELEMENT("{}. Invalid contents of 'ImposedAccessMode' node '{}'.", element, text);
    return Access_t::RW;
}

Access_t get_element_AccessMode(const pugi::xml_node& element)
{
    auto text = get_child_text(element, "AccessMode");
    if (text.empty())
        return Access_t::RW;
    if (auto v = parse_Access(text))
        return *v;
    OVK_BAD_ELEMENT("{}. Invalid contents of 'AccessMode' node '{}'.", element, text);
    return Access_t::RW;
}

// A misspelt keyword also ends as BigEndian, so little-endian data needs the exact word
// LittleEndian.
Endianess_t get_element_Endianess(const pugi::xml_node& element)
{
    auto text = get_child_text(element, "Endianess");
    if (text.empty())
        return Endianess_t::BigEndian;
    if (auto v = parse_Endianess(text))
        return *v;
    OVK_BAD_ELEMENT("{}. Invalid contents of 'Endianess' node '{}'.", element, text);
    return Endianess_t::BigEndian;
}

// The element is called Representation and is shared with the integer reader. HexNumber, valid
// there, is logged here and gives PureNumber.
FloatRepresentation_t get_element_FloatRepresentation(const pugi::xml_node& element)
{
    auto text = get_child_text(element, "Representation");
    if (text.empty())
        return FloatRepresentation_t::PureNumber;
    if (auto v = parse_FloatRepresentation(text))
        return *v;
    OVK_BAD_ELEMENT("{}. Invalid contents '{}' of 'FloatRepresentation' xml node.", element, text);
    return FloatRepresentation_t::PureNumber;
}

// Reads the same element as the float reader but also accepts Boolean, HexNumber, IPV4Address and
// MACAddress.
IntRepresentation_t get_element_IntRepresentation(const pugi::xml_node& element)
{
    auto text = get_child_text(element, "Representation");
    if (text.empty())
        return IntRepresentation_t::PureNumber;
    if (auto v = parse_IntRepresentation(text))
        return *v;
    OVK_BAD_ELEMENT("{}. Invalid contents '{}' of 'IntRepresentation' xml node.).", element, text);
    return IntRepresentation_t::PureNumber;
}

int64_t get_element_DisplayPrecision(const pugi::xml_node& element)
{
    auto text = get_child_text(element, "DisplayPrecision");
    if (text.empty())
        return 6;
    // Keeps only the low 32 bits, read as signed: 6 stays 6, and 4294967295 becomes -1.
    if (auto v = parse_int64(text))
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*v)));
    OVK_BAD_ELEMENT("{}. Invalid contents '{}' of 'DisplayPrecision' xml node.", element, text);
    return 6;
}

Slope_t get_element_Slope(const pugi::xml_node& element)
{
    auto text = get_child_text(element, "Slope");
    if (text.empty())
        return Slope_t::Automatic;
    if (auto v = parse_Slope(text))
        return *v;
    OVK_BAD_ELEMENT("{}. Invalid contents '{}' of 'Slope' xml node.", element, text);
    return Slope_t::Automatic;
}

// No value stands for both absent and bad text, of which only the second is logged; the caller has
// to choose the mode.
std::optional<CachingMode_t> get_element_Cachable(const pugi::xml_node& element)
{
    auto text = get_child_text(element, "Cachable");
    if (text.empty())
        return std::nullopt;
    auto v = parse_CachingMode(text);
    if (!v)
        OVK_BAD_ELEMENT("{}. Invalid contents of 'Cachable' node '{}'.", element, text);
    return v;
}

// ---- keyword parsers ----

std::optional<Access_t> parse_Access(std::string_view text)
{
    using E = Access_t;
    // The table is a compile-time constant, so a call only compares; the keyword parsers below
    // follow the same scheme.
    static constexpr std::pair<std::string_view, E> t[] = {{"RW", E::RW}, {"RO", E::RO}, {"WO", E::WO}};
    return match_keyword(text, t);
}

std::optional<CachingMode_t> parse_CachingMode(std::string_view text)
{
    using E = CachingMode_t;
    static constexpr std::pair<std::string_view, E> t[] = {
        {"WriteThrough", E::WriteThrough}, {"WriteAround", E::WriteAround}, {"NoCache", E::NoCache}};
    return match_keyword(text, t);
}

std::optional<DisplayNotation_t> parse_DisplayNotation(std::string_view text)
{
    using E = DisplayNotation_t;
    static constexpr std::pair<std::string_view, E> t[] = {
        {"Automatic", E::Automatic}, {"Fixed", E::Fixed}, {"Scientific", E::Scientific}};
    return match_keyword(text, t);
}

std::optional<Endianess_t> parse_Endianess(std::string_view text)
{
    using E = Endianess_t;
    static constexpr std::pair<std::string_view, E> t[] = {
        {"LittleEndian", E::LittleEndian}, {"BigEndian", E::BigEndian}};
    return match_keyword(text, t);
}

std::optional<FloatRepresentation_t> parse_FloatRepresentation(std::string_view text)
{
    using E = FloatRepresentation_t;
    static constexpr std::pair<std::string_view, E> t[] = {
        {"Linear", E::Linear}, {"Logarithmic", E::Logarithmic}, {"PureNumber", E::PureNumber}};
    return match_keyword(text, t);
}

std::optional<IntRepresentation_t> parse_IntRepresentation(std::string_view text)
{
    using E = IntRepresentation_t;
    static constexpr std::pair<std::string_view, E> t[] = {
        {"Linear", E::Linear},         {"Logarithmic", E::Logarithmic}, {"Boolean", E::Boolean},
        {"PureNumber", E::PureNumber}, {"HexNumber", E::HexNumber},     {"IPV4Address", E::IPV4Address},
        {"MACAddress", E::MACAddress}};
    return match_keyword(text, t);
}

std::optional<MergePriority_t> parse_MergePriority(std::string_view text)
{
    using E = MergePriority_t;
    // Compared as text and not as numbers, so the plus sign is required: "1" gives no value.
    static constexpr std::pair<std::string_view, E> t[] = {
        {"-1", E::Minus1}, {"0", E::Zero}, {"+1", E::Plus1}};
    return match_keyword(text, t);
}

std::optional<NameSpace_t> parse_NameSpace(std::string_view text)
{
    using E = NameSpace_t;
    static constexpr std::pair<std::string_view, E> t[] = {{"Custom", E::Custom}, {"Standard", E::Standard}};
    return match_keyword(text, t);
}

std::optional<Sign_t> parse_Sign(std::string_view text)
{
    using E = Sign_t;
    static constexpr std::pair<std::string_view, E> t[] = {{"Signed", E::Signed}, {"Unsigned", E::Unsigned}};
    return match_keyword(text, t);
}

std::optional<Slope_t> parse_Slope(std::string_view text)
{
    using E = Slope_t;
    static constexpr std::pair<std::string_view, E> t[] = {{"Increasing", E::Increasing},
                                                           {"Decreasing", E::Decreasing},
                                                           {"Varying", E::Varying},
                                                           {"Automatic", E::Automatic}};
    return match_keyword(text, t);
}

std::optional<StandardNameSpace_t> parse_StandardNameSpace(std::string_view text)
{
    using E = StandardNameSpace_t;
    // Whole-text comparison keeps "CL" and "CLHS" apart whatever the order of the rows.
    static constexpr std::pair<std::string_view, E> t[] = {{"None", E::None}, {"IIDC", E::IIDC},
                                                           {"GEV", E::GEV},   {"CL", E::CL},
                                                           {"U3V", E::U3V},   {"CXP", E::CXP},
                                                           {"CLHS", E::CLHS}};
    return match_keyword(text, t);
}

std::optional<Visibility_t> parse_Visibility(std::string_view text)
{
    using E = Visibility_t;
    static constexpr std::pair<std::string_view, E> t[] = {
        {"Beginner", E::Beginner}, {"Expert", E::Expert}, {"Guru", E::Guru}, {"Invisible", E::Invisible}};
    return match_keyword(text, t);
}

// Knows only these two words; "true" and "1" belong to parse_bool.
std::optional<YesNo_t> parse_YesNo(std::string_view text)
{
    using E = YesNo_t;
    static constexpr std::pair<std::string_view, E> t[] = {{"Yes", E::Yes}, {"No", E::No}};
    return match_keyword(text, t);
}

// ---- value parsers ----

std::optional<bool> parse_bool(std::string_view text)
{
    // "True" and "Yes" give no value, which a caller must keep apart from a parsed false.
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return std::nullopt;
}

std::optional<uint64_t> parse_uint64(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // Without the prefix the text is decimal, so "010" is 10, not octal 8.
    if (has_hex_prefix(text))
        return scan_hex(text.substr(2));
    return scan_decimal(text);
}

// Zero is reported just like unreadable text, so a returned value is at least 1.
std::optional<uint64_t> parse_nonzero_uint64(std::string_view text)
{
    auto v = parse_uint64(text);
    if (v && *v == 0)
        return std::nullopt;
    return v;
}

std::optional<int64_t> parse_int64(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    if (has_hex_prefix(text)) {
        auto v = scan_hex(text.substr(2));
        if (!v)
            return std::nullopt;
        // Hex digits are taken as a bit pattern, not a magnitude: sixteen F digits give -1 instead
        // of an overflow.
        return static_cast<int64_t>(*v);
    }
    // Only a minus counts as a sign; "+5" reaches scan_decimal with its plus and gives no value.
    bool negative = text[0] == '-';
    auto magnitude = scan_decimal(negative ? text.substr(1) : text);
    if (!magnitude)
        return std::nullopt;
    constexpr uint64_t int64_max = static_cast<uint64_t>(INT64_MAX);
    if (*magnitude <= int64_max) {
        int64_t v = static_cast<int64_t>(*magnitude);
        return negative ? -v : v;
    }
    // The lowest value has a magnitude of 9223372036854775808, one more than int64_t can hold, so
    // it cannot be made by negating and is returned directly.
    if (negative && *magnitude == int64_max + 1)
        return INT64_MIN;
    return std::nullopt;
}

// Expects digits without a prefix: "1F" gives 31, while "0x1F" stops at the x and gives 0.
std::optional<uint64_t> parse_hex(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    return scan_hex(text);
}

std::optional<double> parse_double(std::string_view text)
{
    // from_chars does not accept a leading plus, so it is removed first.
    if (text.size() >= 2 && text[0] == '+')
        text.remove_prefix(1);
    double value = 0;
    // Independent of the locale: the decimal separator is a point. Text after the number is
    // ignored ("1.5dB" gives 1.5), and a number out of range such as "1e999" gives no value.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    (void)ptr;
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

std::optional<std::array<char, 36>> parse_guid(std::string_view text)
{
    // The length and the four dashes of the 8-4-4-4-12 layout decide; the characters between them
    // are not examined. The size test comes first so that the indexes exist.
    if (text.size() < 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::array<char, 36> guid;
    // Characters past the 36th are dropped, and the array carries no terminating null.
    std::memcpy(guid.data(), text.data(), 36);
    return guid;
}

// Needs an ASCII letter first, then letters, digits or underscores: "Gain_1" passes, "_Gain" and
// "1Gain" do not. The result is the caller's own view, not a copy.
std::optional<std::string_view> parse_name(std::string_view text)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !letter(text[0]))
        return std::nullopt;
    for (char c : text)
        if (!letter(c) && !is_digit(c) && c != '_')
            return std::nullopt;
    return text;
}

std::optional<std::string_view> parse_url(std::string_view text)
{
    // The prefix takes seven characters, so at least two more must follow it.
    if (text.size() < 9 || !text.starts_with("http://"))
        return std::nullopt;
    return text;
}

std::vector<int64_t> parse_int64_list(std::string_view text)
{
    std::vector<int64_t> out;
    if (text.empty())
        return out;
    // One more piece than separators is the upper bound, so the vector never grows while filling.
    std::size_t separators = 0;
    for (char c : text)
        separators += c == ';';
    out.reserve(separators + 1);
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(';', start);
        auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Unreadable pieces are left out without a placeholder, so positions can shift: "1;x;3"
        // gives 1 and 3.
        if (auto v = parse_int64(piece))
            out.push_back(*v);
        if (end == std::string_view::npos)
            break;
        // After a trailing separator start equals the text size, which find and substr still
        // accept; the last piece is then empty and drops out.
        start = end + 1;
    }
    return out;
}

std::string_view to_string(Access_t value)
{
    switch (value) {
    case Access_t::RW: return "RW";
    case Access_t::RO: return "RO";
    case Access_t::WO: return "WO";
    }
    // Reached only by a value outside the three enumerators.
    return "RW";
}

} // namespace GenICam::impl
