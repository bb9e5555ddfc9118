/*
 * Checks how internal errors are raised, wrapped, translated and logged. A raised record keeps its
 * code, message, level and calling function; wrapping adds context around an inner record, and the
 * GenTL path first maps the producer's code to the library's own. The table tests pin those
 * mappings and the fallback texts. The last group uses the log capture fixture, where logging has
 * to start before the error is raised, because the line is written at that moment and not when the
 * record is read.
 */
#include <gtest/gtest.h>

#include "gentl_consumer/gentl_error.h"
#include "log_capture.h"
#include "mervandl/internal_error.h"

using namespace ovk::impl;

namespace {

// make_error records the function that calls it, so this helper gives the tests a known name to
// look for. Renaming it breaks the expected texts below.
InternalError raise_in_named_function(int32_t code, std::string message)
{
    return make_error(code, std::move(message));
}

// The helper's own name becomes the start of the wrapped message, so it is part of the expected
// text.
InternalError wrap_in_stop_acquisition(const InternalError& inner)
{
    return wrap_error(inner, "Failed to stop acquisition");
}

} // namespace

TEST(ShortFunctionName, CutsTheBareName)
{
    struct Case
    {
        std::string_view signature;
        std::string_view name;
    };
    // The second signature has :: inside its argument list, so the arguments must be cut off
    // before the last :: is looked for. Text without a parenthesis comes back whole, and empty
    // input stays empty.
    const Case cases[] = {
        {"bool ovk::c_interface::ovk_get_version_info(char*, size_t*, OVK_VERSION_INFO_FLAGS)",
         "ovk_get_version_info"},
        {"ovk::impl::InternalError ovk::impl::FrameQueueSinkImpl::pop_output_buffer(ovk::c_interface::OVK_IMAGE_BUFFER*&)",
         "pop_output_buffer"},
        {"int main()", "main"},
        {"plain(int)", "plain"},
        {"", ""},
        {"no_parenthesis", "no_parenthesis"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(short_function_name(c.signature), c.name) << c.signature;
}

TEST(ShortFunctionName, OfTheCallingFunction)
{
    // GoogleTest places the body of a test in a method called TestBody, so that is the name a
    // direct call records.
    EXPECT_EQ(short_function_name(std::source_location::current()), "TestBody");
}

// Equal addresses of the two messages show that both handles use the same record. Code 0 therefore
// drops the text passed with it, and a success has nowhere to keep a message.
TEST(InternalError, SuccessIsOneSharedRecord)
{
    auto a = make_success();
    auto b = make_error(0, "dropped");
    EXPECT_TRUE(a.is_success());
    EXPECT_TRUE(b.is_success());
    EXPECT_EQ(&a.message(), &b.message());
    EXPECT_TRUE(b.message().empty());
}

// Moving hands the record over and leaves the source as a success. copy_error makes a second
// record instead: the texts are equal but live at different addresses.
TEST(InternalError, RecordCarriesCodeFunctionMessageLevel)
{
    auto e = raise_in_named_function(7, "size == NULL");
    EXPECT_EQ(e.code(), 7);
    EXPECT_EQ(e.message(), "size == NULL");
    EXPECT_EQ(e.level(), log_level_error);
    EXPECT_EQ(short_function_name(e.function()), "raise_in_named_function");

    auto moved = std::move(e);
    EXPECT_EQ(moved.code(), 7);
    EXPECT_TRUE(e.is_success()); // NOLINT: a moved-from handle is a success

    auto copy = copy_error(moved);
    EXPECT_EQ(copy.code(), 7);
    EXPECT_EQ(copy.message(), moved.message());
    EXPECT_NE(&copy.message(), &moved.message());
    EXPECT_EQ(copy.function(), moved.function());
}

// The wrapped message is built as function, context, then the inner message in brackets, and the
// code stays 3. The function is stored in its short form here, so unlike a plain record it needs
// no shortening. Wrapping a success gives a success, so callers can wrap without checking first.
TEST(InternalError, WrapKeepsCodeAndAddsContext)
{
    auto inner = make_error(3, "No device opened");
    auto wrapped = wrap_in_stop_acquisition(inner);
    EXPECT_EQ(wrapped.code(), 3);
    EXPECT_EQ(wrapped.message(), "wrap_in_stop_acquisition: Failed to stop acquisition (No device opened)");
    EXPECT_EQ(wrapped.function(), "wrap_in_stop_acquisition");
    EXPECT_TRUE(wrap_error(make_success(), "context").is_success());
}

TEST(InternalError, FromGenTL)
{
    struct Case
    {
        GenTL::Error error;
        std::string_view context;
        int32_t code;
        std::string_view message;
    };
    // An empty producer text is replaced by the default text of the mapped code: -1011 becomes 27
    // and reads "Timeout". A context is put in front with a colon, and an empty one adds no colon.
    // Code 0 ignores the context and gives a success.
    const Case cases[] = {
        {{-1011, ""}, "", 27, "Timeout"},
        {{-1011, ""}, "Failed to wait", 27, "Failed to wait: Timeout"},
        {{-1001, "producer text"}, "ctx", 6, "ctx: producer text"},
        {{-1021, ""}, "", 4, "Out of memory"},
        {{0, ""}, "ignored", 0, ""},
    };
    for (const auto& c : cases) {
        auto e = make_error_from_gentl(c.error, c.context);
        EXPECT_EQ(e.code(), c.code) << c.error.code;
        EXPECT_EQ(e.message(), c.message) << c.error.code;
    }
}

TEST(ErrorTables, MapGenTL)
{
    // Four GenTL codes share 2. Codes without an entry of their own, including positive ones and
    // -10000, end up as 6, so an unexpected producer code still counts as an error.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 0},     {-1021, 4}, {-1011, 27}, {-1002, 2}, {-1009, 2}, {-1016, 2}, {-1017, 2},
        {-1001, 6}, {-1003, 6}, {-1023, 6},  {1, 6},     {42, 6},    {-10000, 6},
    };
    for (auto [gentl, ovk] : cases)
        EXPECT_EQ(map_gentl_error(gentl), ovk) << gentl;
}

TEST(ErrorTables, MapGenICam)
{
    // Several codes fold into one result, such as four into 108. An unlisted value like 0x12345678
    // becomes 102 and not success.
    const std::pair<uint32_t, int32_t> cases[] = {
        {0, 0},            {0x80000003, 13},  {0x80000004, 107}, {0x80000005, 106}, {0x80000112, 106},
        {0x80000113, 106}, {0x80000010, 50},  {0x80000102, 108}, {0x80000110, 108}, {0x80000114, 108},
        {0x80000117, 108}, {0x80000116, 109}, {0x80000111, 102}, {0x80000001, 102}, {0x80000115, 102},
        {0x12345678, 102},
    };
    for (auto [genicam, ovk] : cases)
        EXPECT_EQ(map_genicam_error(genicam), ovk) << std::hex << genicam;
}

TEST(ErrorTables, DefaultTexts)
{
    // A code without its own text yields "No message, code N", also for negative numbers. Code 0
    // has an empty text.
    const std::pair<int32_t, std::string_view> cases[] = {
        {0, ""},
        {1, "Unknown error"},
        {2, "No message, code 2"},
        {5, "Library not initialized. Call ovk_init_library() before any other function."},
        {7, "No message, code 7"},
        {13, "The device has become invalid (e.g. it was unplugged)"},
        {38, "The operation is not available unless the sink is connected"},
        {40, "The sink is already attached to a grabber"},
        {50, "The passed buffer was too small to receive the available data"},
        {204, "No message, code 204"},
        {-5, "No message, code -5"},
    };
    for (auto [code, text] : cases)
        EXPECT_EQ(default_error_text(code), text) << code;
}

// ---- logging of raised errors --------------------------------------------------

using RaiseLogging = ovk::test::LogCapture;

// The first level passed to start_logging is for the core logger and the second for the internal
// one. With core off, the single captured line must come from the internal logger.
TEST_F(RaiseLogging, MakeErrorLogsShortNameAndMessage)
{
    start_logging(spdlog::level::off, spdlog::level::trace);
    auto e = raise_in_named_function(7, "size == NULL");
    auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NE(l[0].find("[ovk  internal][  error]"), std::string::npos) << l[0];
    EXPECT_NE(l[0].find("internal_error_test.cpp:"), std::string::npos) << l[0];
    EXPECT_TRUE(l[0].ends_with("] raise_in_named_function: size == NULL")) << l[0];
}

// Successes and code 9 write no line even at trace level. Wrapping keeps the code, so a wrapped 9
// stays quiet too, yet the record still carries its message.
TEST_F(RaiseLogging, QuietCases)
{
    start_logging(spdlog::level::off, spdlog::level::trace);
    auto success = make_error(0, "not logged");
    auto no_data = make_error(9, "queue empty");
    auto wrapped_no_data = wrap_error(no_data, "pop");
    auto wrapped_success = wrap_error(success, "nothing");
    EXPECT_EQ(no_data.code(), 9);
    EXPECT_EQ(no_data.message(), "queue empty");
    EXPECT_TRUE(lines().empty());
}

// The threshold affects only the log line. The warning record is created as usual and keeps its
// level.
TEST_F(RaiseLogging, LevelGatesTheLine)
{
    start_logging(spdlog::level::off, spdlog::level::err);
    auto warning = make_error(3, "just a warning", log_level_warning);
    EXPECT_TRUE(lines().empty());
    auto error = make_error(3, "an error");
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(warning.level(), log_level_warning);
}

// Raising the inner error logs a line of its own, so the wrapped one is at index 1 and the GenTL
// one at index 2. The wrapped text already starts with a function name and must not get a second
// one, and the GenTL line gets none.
TEST_F(RaiseLogging, WrapAndGenTLLogTheirMessageUnchanged)
{
    start_logging(spdlog::level::off, spdlog::level::trace);
    auto inner = make_error(3, "No device opened");
    auto wrapped = wrap_in_stop_acquisition(inner);
    auto gentl = make_error_from_gentl({-1011, ""}, "Wait");
    auto l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_TRUE(l[1].ends_with("] wrap_in_stop_acquisition: Failed to stop acquisition (No device opened)")) << l[1];
    EXPECT_TRUE(l[2].ends_with("] Wait: Timeout")) << l[2];
}

// After shutdown the internal logger is null, and raising an error must still work without it.
TEST_F(RaiseLogging, NothingAfterShutdown)
{
    start_logging(spdlog::level::off, spdlog::level::trace);
    ovk::impl::shutdown_logging();
    EXPECT_EQ(ovk::impl::get_internal_logger(), nullptr);
    auto e = make_error(7, "not logged");
    EXPECT_EQ(e.code(), 7);
    EXPECT_TRUE(lines().empty());
}
