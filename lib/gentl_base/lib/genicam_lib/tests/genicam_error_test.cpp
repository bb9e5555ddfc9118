/*
 * Checks the mapping from 32-bit engine codes to std::error_code and the process-wide log hooks.
 * The first half turns codes into error codes and compares text, category and portable condition,
 * including codes the table lacks. The second half installs a plain function as sink, sends
 * messages through the macros or log_message, and looks at what reached g_seen and how often an
 * argument was formatted. Sink and level are global state, so the LogHooks fixture puts them back
 * after each test.
 */
#include "genicam_parser/genicam_error.h"

#include <gtest/gtest.h>

#include <vector>

using namespace GenICam::impl;

namespace {

TEST(GenICamError, SuccessTestsFalse)
{
    // An error_code tests false when its value is 0, whatever its category, so success can carry
    // the GenICam category and still compare equal to the generic condition 0.
    auto ec = make_error_code(0u);
    EXPECT_FALSE(ec);
    EXPECT_EQ(ec.message(), "Success");
    EXPECT_EQ(ec.default_error_condition(), std::error_condition(0, std::generic_category()));
    EXPECT_STREQ(ec.category().name(), "GenICam Error");
    // Standard error categories are compared by address, so the accessor has to hand out the same
    // object on each call.
    EXPECT_EQ(&ec.category(), &genicam_category());
}

// One row of the table: the raw code, its exact message and the std::errc it must compare equal
// to. The value is unsigned because the codes have the top bit set.
struct code_case {
    uint32_t value;
    const char* text;
    std::errc condition;
};

TEST(GenICamError, KnownCodesHaveTextAndPortableCondition)
{
    const code_case cases[] = {
        {0x80000001, "Generic Error", std::errc::io_error},
        {0x80000002, "Timeout", std::errc::timed_out},
        {0x80000003, "Device lost", std::errc::no_such_device},
        {0x80000004, "Not implemented", std::errc::not_supported},
        {0x80000005, "Access denied", std::errc::permission_denied},
        {0x80000006, "Out of memory", std::errc::not_enough_memory},
        {0x80000007, "Non-memory resource exhausted", std::errc::not_enough_memory},
        {0x80000008, "No data available", std::errc::not_connected},
        {0x80000010, "Buffer too small", std::errc::no_buffer_space},
        {0x80000011, "Invalid parameter", std::errc::invalid_argument},
        {0x80000012, "Invalid address", std::errc::address_not_available},
        {0x80000013, "Bad Alignment", std::errc::invalid_argument},
        {0x80000101, "Failed to fetch cached value in a 'NoCache' request",
         std::errc::resource_unavailable_try_again},
        {0x80000102, "Index out of range", std::errc::invalid_argument},
        {0x80000103, "Failed to parse formula", std::errc::protocol_error},
        {0x80000104, "Operation failed due to an invalid document.", std::errc::protocol_error},
        {0x80000110, "Passed value is out of range of Min/Max", std::errc::result_out_of_range},
        {0x80000111,
         "Access failed because node was 'not-implemented' INode::is_implemented() == false",
         std::errc::not_supported},
        {0x80000112, "Writing failed because node was locked, INode::is_locked() == true",
         std::errc::permission_denied},
        {0x80000113,
         "Access failed because node was not available INode::is_available() == false",
         std::errc::permission_denied},
        {0x80000114, "Passed value not part of valid value set", std::errc::invalid_argument},
        {0x80000115, "Passed value is not dividable by the increment", std::errc::invalid_argument},
        {0x80000116, "Port is not bound to a memory span or an actual device port",
         std::errc::address_not_available},
        {0x80000117, "Failed to find enumeration entry for passed value",
         std::errc::invalid_argument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto ec = make_error_code(c.value);
        EXPECT_TRUE(ec);
        // error_code stores an int, so 0x80000001 comes back as -2147483647; the cast applies the
        // same wrap to the expected value.
        EXPECT_EQ(ec.value(), static_cast<int>(c.value));
        EXPECT_EQ(ec.message(), c.text);
        // Comparing with a std::errc goes through the category's condition mapping, which lets
        // callers test for a portable condition without knowing the engine code.
        EXPECT_EQ(ec, c.condition);
        EXPECT_EQ(ec.default_error_condition().category(), std::generic_category());
    }
    // Same condition, different texts.
    EXPECT_NE(make_error_code(0x80000006u).message(), make_error_code(0x80000007u).message());
    // "No data" maps to not_connected, not to ENODATA.
    EXPECT_NE(make_error_code(0x80000008u), std::errc::no_message_available);
}

TEST(GenICamError, UnknownCodesStayInOwnCategory)
{
    // The first three values fall in gaps just after known codes, for example 0x80000009 between
    // 0x80000008 and 0x80000010; the last lacks the top bit.
    for (uint32_t v : {0x80000009u, 0x80000105u, 0x80000118u, 0x7fffffffu}) {
        SCOPED_TRACE(v);
        auto ec = make_error_code(v);
        EXPECT_TRUE(ec);
        EXPECT_EQ(ec.message(), "Unknown error");
        auto cond = ec.default_error_condition();
        // An unmapped code keeps its own category and value as its condition, so it cannot match a
        // std::errc by accident, not even the general io_error.
        EXPECT_EQ(&cond.category(), &genicam_category());
        EXPECT_EQ(cond.value(), static_cast<int>(v));
        EXPECT_NE(ec, std::errc::invalid_argument);
        EXPECT_NE(ec, std::errc::io_error);
    }
}

TEST(GenICamError, EnumConvertsImplicitly)
{
    std::error_code ec = engine_error_code::node_locked;
    EXPECT_EQ(ec, make_error_code(0x80000112u));
    EXPECT_EQ(ec, std::errc::permission_denied);
    GenICam::expected<int> r = make_unexpected(engine_error_code::timeout);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::errc::timed_out);
}

// ---- log hooks ----

struct captured {
    int level;
    std::string text;
    unsigned line;
};
// Filled by capture_sink. A plain function has no captures, so its results have to go to namespace
// scope.
std::vector<captured> g_seen;

void capture_sink(const std::source_location& where, int level, std::string message)
{
    g_seen.push_back({level, std::move(message), static_cast<unsigned>(where.line())});
}
// Lower numbers are more severe: level 1 passes and level 2 is refused.
bool only_errors(int level) { return level <= 1; }

// Raised by the formatter below each time a counts_formatting argument is really formatted, which
// shows whether a disabled message costs any formatting.
int g_formatted = 0;
struct counts_formatting {};

// Clears the records before each test and restores the warning level and the default printer after
// it. Without the restore, a test that ends at level 1 would suppress warnings in the tests that
// follow.
class LogHooks : public ::testing::Test {
protected:
    void SetUp() override { g_seen.clear(); g_formatted = 0; }
    void TearDown() override
    {
        set_log_level(log_level_warning);
        set_log_sink(nullptr, nullptr);
    }
};

} // namespace

// A specialisation of an fmt template cannot be declared inside the unnamed namespace, which is
// why that namespace is closed before this point and opened again after it. The int base supplies
// parse(), so a plain {} works.
template <>
struct fmt::formatter<counts_formatting> : fmt::formatter<int> {
    auto format(counts_formatting, fmt::format_context& ctx) const
    {
        ++g_formatted;
        // The argument has no value of its own; it prints as 7, which gives the text "e 7" in the
        // level test.
        return fmt::formatter<int>::format(7, ctx);
    }
};

namespace {

TEST_F(LogHooks, DefaultPrinterWritesTwoEmptyLines)
{
    testing::internal::CaptureStdout();
    GENICAM_LOG_WARNING("{} ('{}'): bad", "Integer", "Width");
    std::fflush(stdout);
    // The first newline ends the message and the other two make the empty lines.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Integer ('Width'): bad\n\n\n");
}

// With level 1 the warning is dropped before its argument is formatted, so the counter stays at 0;
// the error passes and raises it to 1.
TEST_F(LogHooks, LevelGatesFormatting)
{
    set_log_sink(&capture_sink, 1);
    GENICAM_LOG_WARNING("w {}", counts_formatting{});
    EXPECT_EQ(g_formatted, 0);
    EXPECT_TRUE(g_seen.empty());
    // The macro call must stay on the line directly after this one, because the recorded source
    // line is compared with __LINE__ + 1.
    unsigned line = __LINE__ + 1;
    GENICAM_LOG_ERROR("e {}", counts_formatting{});
    EXPECT_EQ(g_formatted, 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].level, 1);
    EXPECT_EQ(g_seen[0].text, "e 7");
    EXPECT_EQ(g_seen[0].line, line);
}

// The second argument of set_log_sink may be a level or a test function. While a function is
// installed it decides alone: level 2 is refused although the engine level is 5.
TEST_F(LogHooks, LevelTestOverridesLevelUntilRemoved)
{
    set_log_level(5);
    set_log_sink(&capture_sink, &only_errors);
    EXPECT_TRUE(is_log_level_enabled(1));
    EXPECT_FALSE(is_log_level_enabled(2));
    // Library exit: both null; the engine level decides again.
    set_log_sink(nullptr, nullptr);
    EXPECT_TRUE(is_log_level_enabled(2));
    EXPECT_TRUE(is_log_level_enabled(5));
    set_log_level(1);
    EXPECT_TRUE(is_log_level_enabled(1));
    EXPECT_FALSE(is_log_level_enabled(2));
}

// Level filtering happens before log_message, not in it: a level 2 message still reaches a sink
// installed with level 0.
TEST_F(LogHooks, LogMessageDoesNotTestLevel)
{
    set_log_sink(&capture_sink, 0);
    log_message(2, "raw");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].text, "raw");
    EXPECT_EQ(g_seen[0].level, 2);
}

} // namespace
