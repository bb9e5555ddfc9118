// Reading an identifier and finding the one device it names; opening by it.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <regex>

#include "grabber_test_support.h"
#include "long_identifiers.h"
#include "mervandl/device_identifier.h"

using namespace ovk::test;
using ovk::impl::DeviceIdentifier;
using ovk::impl::DeviceInfo;

namespace {

// Checks how a text becomes an identifier and which devices that identifier names, from plain
// parsing up to opening through the C interface. Parsing is held against a table of hand-worked
// values, against a regular-expression reference over random short texts, and against very long
// texts under a time limit. Parsed identifiers are then matched with a list of device records,
// where one text may fit several. The closing tests go through a grabber, where no match gives
// error 16 and more than one gives error 18.
TEST(DeviceIdentifierParse, AddressForms)
{
    struct Case {
        const char* text;
        std::optional<uint32_t> ipv4;
        std::optional<uint64_t> mac;
    };
    const Case cases[] = {
        {"192.168.0.10", 0xC0A8000A, std::nullopt},
        {"192.168.000.010", 0xC0A8000A, std::nullopt},
        {"1a2b3c4", 0x01020304, std::nullopt}, // any single character separates the groups
        {"255.255.255.255", 0xFFFFFFFF, std::nullopt},
        {"256.1.1.1", std::nullopt, std::nullopt},
        {"99999999999.1.1.1", std::nullopt, std::nullopt}, // too large for any number type: no address
        {"1.2.3", std::nullopt, std::nullopt},
        {"1..2.3.4", std::nullopt, std::nullopt},
        {" 1.2.3.4", std::nullopt, std::nullopt},
        {"00:1b:2C-3d:4e:5F", std::nullopt, 0x001B2C3D4E5Full},
        {"ff-ff-ff-ff-ff-ff", std::nullopt, 0xFFFFFFFFFFFFull},
        {"001b2c3d4e5f", std::nullopt, std::nullopt},
        {"00:1b:2c:3d:4e", std::nullopt, std::nullopt},
        {"00:1b:2c:3d:4e:5g", std::nullopt, std::nullopt},
        {"00.1b.2c.3d.4e.5f", std::nullopt, std::nullopt},
        {"1234567", 0x01030507, std::nullopt},           // digits also separate: 1 2 3 4 5 6 7
        {"12345678", 0x0C040608, std::nullopt},          // the first group takes what the rest leaves
        {"000000000000192.168.10.101", 0xC0A80A65, std::nullopt},
        {"1\n2.3.4", std::nullopt, std::nullopt},        // a line end separates nothing
        {"1.2\r3.4", std::nullopt, std::nullopt},
        {"1 2 3 4", 0x01020304, std::nullopt},
        {"1.2.3.4\n", std::nullopt, std::nullopt},
        {"00:1b:2c:3d:4e:5f:", std::nullopt, std::nullopt},
        {"00:1b:2c:3d:4e:5", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto id = DeviceIdentifier::parse(c.text);
        // The text is kept unchanged even when it reads as neither address, since it may still be
        // a model name, serial or user id.
        EXPECT_EQ(id.text, c.text);
        EXPECT_EQ(id.ipv4, c.ipv4) << c.text;
        EXPECT_EQ(id.mac, c.mac) << c.text;
    }
}

// The forms as the two patterns of the lookup read them, for comparison.
DeviceIdentifier parse_by_pattern(const std::string& text)
{
    // The dots are unescaped, so they match any character but a line end, digits included. The
    // groups are greedy and give back just enough for the rest: in "12345678" the first takes 12,
    // then 3, 5 and 7 separate 4, 6 and 8, which gives 0x0C040608.
    static const std::regex ipv4_form("^([0-9]+).([0-9]+).([0-9]+).([0-9]+)$", std::regex::ECMAScript);
    static const std::regex mac_form("^([0-9a-fA-F][0-9a-fA-F])[:-]([0-9a-fA-F][0-9a-fA-F])[:-]([0-9a-fA-F][0-9a-fA-F])"
                                     "[:-]([0-9a-fA-F][0-9a-fA-F])[:-]([0-9a-fA-F][0-9a-fA-F])[:-]([0-9a-fA-F][0-9a-fA-F])$",
                                     std::regex::ECMAScript);
    DeviceIdentifier id;
    id.text = text;
    std::smatch m;
    if (std::regex_match(text, m, ipv4_form)) {
        uint32_t value = 0;
        bool valid = true;
        for (size_t i = 1; i <= 4 && valid; ++i) {
            const std::string group = m[i].str();
            // Leading zeros go first so that the length check below counts significant digits:
            // "010" becomes "10". A group of zeros alone has no such digit and becomes "0", not an
            // empty string that std::stoul would throw on.
            const size_t first = group.find_first_not_of('0');
            const std::string digits = first == std::string::npos ? "0" : group.substr(first);
            // The length is tested before the conversion, so std::stoul never sees a number it
            // cannot hold: 99999999999 fails on its 11 digits, while 256 passes the length test
            // and fails on its value.
            valid = digits.size() <= 3 && std::stoul(digits) <= 255;
            if (valid)
                value = (value << 8) | uint32_t(std::stoul(digits));
        }
        // A bad group ends the loop with a partial value, which must not get out; the address then
        // stays empty although the pattern matched.
        if (valid)
            id.ipv4 = value;
    }
    if (std::regex_match(text, m, mac_form)) {
        uint64_t value = 0;
        // The pattern admits exactly two hex digits a group, so std::stoull cannot fail here, and
        // six bytes fill 48 of the 64 bits.
        for (size_t i = 1; i <= 6; ++i)
            value = (value << 8) | std::stoull(m[i].str(), nullptr, 16);
        id.mac = value;
    }
    return id;
}

TEST(DeviceIdentifierParse, ReadsShortTextsAsThePatternsDo)
{
    // Short texts over the characters the forms care about, so that every way
    // of splitting digits into groups comes up.
    static const char characters[] = "0123456789012345.:-aAfFgx \n\r\0";
    // Built from the array's size because the alphabet itself contains a NUL, at which a plain C
    // string would end. The one subtracted drops the terminator that the compiler appends. Digits
    // make up 16 of the 29 characters, so address-like texts come up more often.
    const std::string alphabet(characters, sizeof characters - 1);
    // A fixed seed repeats the same texts on every run with the same standard library, so a
    // difference can be reproduced.
    std::mt19937 rng(7);
    // Both bounds are inclusive, hence the size less one.
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<size_t> length(0, 20);
    std::vector<std::string> texts = {"1.2.3.4", "00:11:22:33:44:55", "255.255.255.2555", "2555.255.255.255"};
    for (int i = 0; i < 20000; ++i) {
        std::string text(length(rng), ' ');
        for (auto& c : text)
            c = alphabet[pick(rng)];
        texts.push_back(std::move(text));
    }
    // Seven characters are the least that four one-digit groups and three separators need; the
    // lengths here run from 7 to 16.
    for (int i = 0; i < 3000; ++i) {
        // Digits only, with now and then a dot: the splits the greedy groups choose.
        std::string text(7 + length(rng) % 10, '0');
        // Of the 29 values drawn, five (0, 7, 14, 21 and 28) give a dot; otherwise a second draw
        // gives a digit from 0 to 3.
        for (auto& c : text)
            c = pick(rng) % 7 == 0 ? '.' : char('0' + pick(rng) % 4);
        texts.push_back(std::move(text));
    }
    for (const auto& text : texts) {
        const auto expected = parse_by_pattern(text);
        const auto id = DeviceIdentifier::parse(text);
        // The text is printed escaped, as it may hold line ends or a NUL that would garble the
        // failure message.
        ASSERT_EQ(id.ipv4, expected.ipv4) << testing::PrintToString(text);
        ASSERT_EQ(id.mac, expected.mac) << testing::PrintToString(text);
    }
}

TEST(DeviceIdentifierParse, AnyLengthInLinearTime)
{
    // Generous against a loaded machine; the benchmark holds the speed goal.
    constexpr auto limit = std::chrono::seconds(1);
    for (const auto& c : ovk::test::long_identifiers()) {
        const auto begin = std::chrono::steady_clock::now();
        const auto id = DeviceIdentifier::parse(c.text);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, limit) << c.kind;
        EXPECT_EQ(id.text.size(), c.text.size()) << c.kind;
        EXPECT_FALSE(id.ipv4) << c.kind;
        EXPECT_FALSE(id.mac) << c.kind;
    }
    // A group of a million leading zeros still reads as its value.
    const auto zeros = DeviceIdentifier::parse(std::string(1000000, '0') + "192.168.10.101");
    EXPECT_EQ(zeros.ipv4, 0xC0A80A65u);
}

DeviceInfo device(std::string model, std::string serial, std::optional<std::string> user = std::nullopt,
                  std::optional<uint32_t> ip = std::nullopt, std::optional<uint64_t> mac = std::nullopt)
{
    DeviceInfo d;
    d.model_name = std::move(model);
    d.serial = std::move(serial);
    // Reads the member, not the parameter, which has already been moved from. Serial 1002 gives
    // "OVK-VT-1002", the unique name that the match test looks up.
    d.unique_name = "OVK-VT-" + d.serial;
    d.user_id = std::move(user);
    d.ipv4_address = ip;
    d.mac_address = mac;
    return d;
}

TEST(DeviceIdentifierMatch, EveryFieldAndAmbiguity)
{
    // The expected results below are positions in this list, so a new device belongs at its end,
    // or the numbers must be changed with it.
    const std::vector<DeviceInfo> devices = {
        device("Cam A", "1001", "left", 0xC0A80A65, 0x00A0B1000001),
        device("Cam A", "1002", "1003"),
        device("Cam B", "1003"),
        device("Cam C", "1004"),
    };
    struct Case {
        const char* text;
        std::vector<size_t> found;
    };
    const Case cases[] = {
        {"Cam A", {0, 1}},          // one model, two cameras
        {"1001", {0}},
        {"OVK-VT-1002", {1}},
        {"left", {0}},
        {"1003", {1, 2}},           // a serial equal to another camera's user id
        {"192.168.10.101", {0}},
        {"00-a0-b1-00-00-01", {0}},
        {"Cam C", {3}},             // no user id: compared on the other fields only
        {"Cam C ", {}},             // exact text: a trailing blank matches nothing
        {"cam c", {}},
    };
    for (const auto& c : cases) {
        auto found = ovk::impl::find_identified_devices(DeviceIdentifier::parse(c.text), devices);
        std::vector<size_t> idx;
        // The matches point into the list itself, so subtracting its start gives the position.
        // This needs the list to stay alive and unchanged while the pointers are used.
        for (const auto* d : found)
            idx.push_back(size_t(d - devices.data()));
        // Vectors compare in order, so the matches must also come in list order.
        EXPECT_EQ(idx, c.found) << c.text;
    }
}

TEST_F(GrabberTest, OpenByIdentifierFindsExactlyOneDevice)
{
    start(small_world());
    EXPECT_FALSE(ovk_grabber_device_open_by_identifier(grabber, "Cam A"));
    EXPECT_EQ(last_error().code, 18);
    EXPECT_EQ(last_message(), "There are multiple devices matching the model name, unique name, serial number, "
                              "user ID, IPV4 Address or MAC Address 'Cam A'");
    EXPECT_FALSE(ovk_grabber_device_open_by_identifier(grabber, "Cam B "));
    EXPECT_EQ(last_error().code, 16);
    EXPECT_EQ(last_message(), "Device identified by 'Cam B ' not found");
    EXPECT_FALSE(ovk_grabber_device_open_by_identifier(grabber, "99999999999.1.1.1"));
    EXPECT_EQ(last_error().code, 16);
    // None of the three refused identifiers may leave a device open behind it.
    EXPECT_FALSE(ovk_grabber_is_device_open(grabber));

    // Three ways to name one camera: an address with a padded group, a hardware address with mixed
    // separators and letter case, and the serial number.
    for (const char* id : {"192.168.010.102", "00:a0:B1-00:00:02", "31000002"}) {
        ASSERT_TRUE(ovk_grabber_device_open_by_identifier(grabber, id)) << id << ": " << last_error().text;
        OVK_DEVICE_INFO* info = nullptr;
        ASSERT_TRUE(ovk_grabber_get_device(grabber, &info));
        EXPECT_STREQ(ovk_devinfo_get_serial(info), "31000002") << id;
        // The info handed out is a reference of the caller's own and has to be given back in every
        // round.
        ovk_devinfo_unref(info);
        // Even the very same device is refused while one is open.
        EXPECT_FALSE(ovk_grabber_device_open_by_identifier(grabber, id));
        EXPECT_EQ(last_message(), "The grabber already has a device opened");
        // Without this close the next round's open would be refused, as the check above shows.
        ASSERT_TRUE(ovk_grabber_device_close(grabber));
    }
    ASSERT_TRUE(ovk_grabber_device_open_by_identifier(grabber, "left"));
}

TEST_F(GrabberTest, OpenByIdentifierOfAnyLength)
{
    start(small_world());
    constexpr auto limit = std::chrono::seconds(1); // generous: the benchmark holds the goal
    for (const auto& c : long_identifiers()) {
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(ovk_grabber_device_open_by_identifier(grabber, c.text.c_str())) << c.kind;
        EXPECT_LT(std::chrono::steady_clock::now() - begin, limit) << c.kind;
        EXPECT_EQ(last_error().code, 16) << c.kind;
        // The message must quote the whole identifier, however long, with nothing cut off.
        EXPECT_EQ(last_message(), "Device identified by '" + c.text + "' not found") << c.kind;
    }
    // A long text that still reads as an address opens its camera.
    const std::string padded = std::string(1000000, '0') + "192.168.10.101";
    // Prints the code alone on failure, since a not-found message would repeat more than a million
    // characters.
    ASSERT_TRUE(ovk_grabber_device_open_by_identifier(grabber, padded.c_str())) << last_error().code;
    OVK_DEVICE_INFO* info = nullptr;
    ASSERT_TRUE(ovk_grabber_get_device(grabber, &info));
    EXPECT_STREQ(ovk_devinfo_get_serial(info), "31000001");
    ovk_devinfo_unref(info);
}

} // namespace
