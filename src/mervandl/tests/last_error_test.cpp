/*
 * Checks the per-thread last error behind the C interface and the helpers that copy strings and
 * arrays into caller buffers. Exports record a failure through the argument check or a setter and
 * return false; ovk_get_last_error later hands out the code and a text built from function name
 * and message. Texts are read in two steps, first the needed length and then the content. The
 * stored state survives from one test to the next on the same thread, so each test sets or clears
 * it before relying on it. The final group checks which logger a failure reaches.
 */
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <ovkcore.h>

#include "log_capture.h"
#include "mervandl/last_error.h"
#include "mervandl/util/c_buffer_param.h"

using namespace ovk::impl;

namespace {

// The argument checks of every export raise through it: nothing it does may
// throw across the C boundary.
static_assert(noexcept(set_last_error(7, "pValue == NULL")));

// Stand-in for an export: fails its argument check like every C function.
bool fake_export(const int* pValue)
{
    // With a null argument the macro records code 7 and returns false from this function, so
    // clear_last_error runs only on the good path. The message is made from the argument's name,
    // which is why renaming pValue changes the expected text.
    OVK_CHECK_ARG_NOT_NULL(pValue, false);
    clear_last_error();
    return true;
}

// The first call passes no buffer and only learns the length, which includes the terminating zero.
// The second fills the string, and the resize drops that zero. An empty text has length 1, so
// length - 1 does not go below 0.
std::string last_error_text()
{
    OVK_ERROR code = -1;
    size_t length = 0;
    EXPECT_TRUE(ovk_get_last_error(&code, nullptr, &length));
    std::string text(length, '\0');
    EXPECT_TRUE(ovk_get_last_error(&code, text.data(), &length));
    text.resize(length - 1);
    return text;
}

// With both text arguments null only the code is fetched.
OVK_ERROR last_error_code()
{
    OVK_ERROR code = -1;
    EXPECT_TRUE(ovk_get_last_error(&code, nullptr, nullptr));
    return code;
}

} // namespace

// A failed call followed by a good one shows that success resets both the code and the visible
// text.
TEST(LastError, ArgumentCheckNamesTheTestAndTheFunction)
{
    EXPECT_FALSE(fake_export(nullptr));
    EXPECT_EQ(last_error_code(), 7);
    EXPECT_EQ(last_error_text(), "fake_export: pValue == NULL");

    int value = 0;
    EXPECT_TRUE(fake_export(&value));
    EXPECT_EQ(last_error_code(), 0);
    EXPECT_EQ(last_error_text(), "");
    // The texts of the earlier error are still stored, but not shown.
    EXPECT_EQ(thread_last_error().message, "pValue == NULL");
}

TEST(LastError, GetLastErrorBufferRules)
{
    set_last_error(7, "abc"); // text "TestBody: abc" (13 chars)
    const std::string expected = "TestBody: abc";

    OVK_ERROR code = 0;
    // A missing code pointer, or a buffer without a length, is refused. The refusal must not
    // become the new last error: the exact-fit read below still finds the original text.
    EXPECT_FALSE(ovk_get_last_error(nullptr, nullptr, nullptr));
    char buffer[64];
    EXPECT_FALSE(ovk_get_last_error(&code, buffer, nullptr));
    EXPECT_EQ(code, 0) << "nothing is written when the arguments are refused";

    EXPECT_TRUE(ovk_get_last_error(&code, nullptr, nullptr));
    EXPECT_EQ(code, 7);

    size_t length = 0;
    EXPECT_TRUE(ovk_get_last_error(&code, nullptr, &length));
    EXPECT_EQ(length, expected.size() + 1);

    // The text has 13 characters, so 14 bytes are just enough with the terminating zero.
    length = expected.size() + 1; // exact fit
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_TRUE(ovk_get_last_error(&code, buffer, &length));
    EXPECT_STREQ(buffer, expected.c_str());

    // With 13 bytes the call fails but still writes 14 to length, so the caller can allocate that
    // much and try again. The original error must survive for that second call.
    length = expected.size(); // one byte short
    EXPECT_FALSE(ovk_get_last_error(&code, buffer, &length));
    EXPECT_EQ(length, expected.size() + 1);
    EXPECT_EQ(last_error_code(), 7) << "a short buffer leaves the last error as it was";
    EXPECT_EQ(last_error_text(), expected);
}

// Even an empty text needs one byte for its terminating zero, so a capacity of 0 fails and length
// becomes 1. The code is written all the same, and the failure is not recorded as a new last
// error.
TEST(LastError, ZeroCapacityAfterSuccess)
{
    clear_last_error();
    OVK_ERROR code = -1;
    char c = 'x';
    size_t length = 0;
    EXPECT_FALSE(ovk_get_last_error(&code, &c, &length));
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(last_error_code(), 0);
}

TEST(LastError, PerThread)
{
    set_last_error(27, "timeout here");
    OVK_ERROR other_first = -1;
    OVK_ERROR other_after = -1;
    // The join comes before the checks, so the values written by the other thread can be read here
    // without a race. The 50 set over there must not replace this thread's 27.
    std::thread([&] {
        ovk_get_last_error(&other_first, nullptr, nullptr);
        set_last_error(50, "other thread");
        ovk_get_last_error(&other_after, nullptr, nullptr);
    }).join();
    EXPECT_EQ(other_first, 0) << "a fresh thread reads code 0";
    EXPECT_EQ(other_after, 50);
    EXPECT_EQ(last_error_code(), 27);
}

// The setters return true for code 0 and false otherwise, so an export can return their result
// directly.
TEST(LastError, FromRecordsAndContext)
{
    EXPECT_TRUE(set_last_error_from(make_success()));
    EXPECT_EQ(last_error_code(), 0);

    auto e = make_error(108, "value out of range", log_level_warning);
    EXPECT_FALSE(set_last_error_from(e));
    EXPECT_EQ(last_error_code(), 108);
    EXPECT_EQ(last_error_text(), "TestBody: value out of range");

    // The context goes between the function name and the record's message. The level does not
    // matter: a warning record is stored like an error.
    EXPECT_FALSE(set_last_error_with_context(e, "Failed to set Gain"));
    EXPECT_EQ(last_error_text(), "TestBody: Failed to set Gain: value out of range");

    EXPECT_FALSE(set_last_error_default(5));
    EXPECT_EQ(last_error_text(),
              "TestBody: Library not initialized. Call ovk_init_library() before any other function.");
    EXPECT_TRUE(set_last_error(0, "ignored"));
    EXPECT_EQ(last_error_code(), 0);
}

TEST(LastError, UpdateExternal)
{
    EXPECT_TRUE(ovk_last_error_update_external(0, "x", "y"));
    EXPECT_EQ(last_error_code(), 0);
    // The caller passes a full signature, and it is shortened to the bare name in the same way as
    // for internal records.
    EXPECT_FALSE(ovk_last_error_update_external(21, "bad data", "void Binding::load(const char*)"));
    EXPECT_EQ(last_error_code(), 21);
    EXPECT_EQ(last_error_text(), "load: bad data");
    // NULL texts are taken as empty.
    EXPECT_FALSE(ovk_last_error_update_external(3, nullptr, nullptr));
    EXPECT_EQ(last_error_code(), 3);
    // The separator remains even when function and message are both empty.
    EXPECT_EQ(last_error_text(), ": ");
}

// The text has 15 characters, so 16 bytes are needed and a capacity of 15 fails. A null buffer is
// a size query and succeeds whatever the capacity says. The length becomes 16 in each case, so a
// larger capacity such as 100 is lowered to the size really used.
TEST(CBufferParam, StringRules)
{
    struct Case
    {
        bool null_buffer;
        size_t capacity;
        bool ok;
    };
    const std::string text = "Mono8 (640x480)";
    const Case cases[] = {
        {true, 0, true}, {true, 100, true}, {false, text.size() + 1, true}, {false, 100, true},
        {false, text.size(), false}, {false, 0, false},
    };
    for (const auto& c : cases) {
        char buffer[128] = {};
        size_t length = c.capacity;
        auto e = write_c_string_param(text, c.null_buffer ? nullptr : buffer, &length);
        EXPECT_EQ(e.is_success(), c.ok) << c.capacity;
        EXPECT_EQ(length, text.size() + 1);
        if (!c.ok) {
            EXPECT_EQ(e.code(), 50);
            EXPECT_EQ(e.message(), "The passed buffer was too small to receive the available data");
        } else if (!c.null_buffer) {
            EXPECT_STREQ(buffer, text.c_str());
        }
    }
}

// Follows the string rules, but counts elements and needs no terminator. Three items fit a count
// of 3 exactly, and a count of 2 fails and reports 3. An empty list therefore succeeds with a
// capacity of 0, where an empty string would not.
TEST(CBufferParam, ArrayRules)
{
    const std::vector<uint32_t> items{1, 2, 3};
    uint32_t out[4] = {};
    size_t count = 0;
    EXPECT_TRUE(write_arr_param(items, static_cast<uint32_t*>(nullptr), &count).is_success());
    EXPECT_EQ(count, 3u);
    count = 2;
    auto e = write_arr_param(items, out, &count);
    EXPECT_EQ(e.code(), 50);
    EXPECT_EQ(count, 3u);
    count = 3;
    EXPECT_TRUE(write_arr_param(items, out, &count).is_success());
    EXPECT_EQ(out[2], 3u);
    count = 0;
    EXPECT_TRUE(write_arr_param(std::vector<uint32_t>{}, out, &count).is_success());
    EXPECT_EQ(count, 0u);
}

// ---- the failed call's line on "core" ------------------------------------------------

using LastErrorLogging = ovk::test::LogCapture;

// Only the core logger is on. Two errors are set but one line is expected, since code 9 is skipped
// here as it is on the internal logger.
TEST_F(LastErrorLogging, FailedCallIsLoggedOnCore)
{
    start_logging(spdlog::level::trace, spdlog::level::off);
    fake_export(nullptr);
    set_last_error(9, "no data is never logged");
    auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NE(l[0].find("[ovk      core][  error]"), std::string::npos) << l[0];
    EXPECT_TRUE(l[0].ends_with("] fake_export: pValue == NULL")) << l[0];
}

// The levels are the other way round here. The failed copy raises its record inside
// write_c_string_param, so that name appears in the line and not the export's.
TEST_F(LastErrorLogging, ShortBufferIsRaisedOnInternal)
{
    start_logging(spdlog::level::off, spdlog::level::trace);
    clear_last_error();
    OVK_ERROR code;
    char c;
    size_t length = 0;
    ovk_get_last_error(&code, &c, &length);
    auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NE(l[0].find("[ovk  internal]"), std::string::npos) << l[0];
    EXPECT_TRUE(l[0].ends_with("] write_c_string_param: The passed buffer was too small to receive the available data"))
        << l[0];
}

// An external error is logged without its function name, and the source column stays blank. Code 9
// is quiet on this path too.
TEST_F(LastErrorLogging, ExternalUpdateLogsMessageAlone)
{
    start_logging(spdlog::level::trace, spdlog::level::off);
    ovk_last_error_update_external(7, "from a binding", "ns::fn(int)");
    ovk_last_error_update_external(9, "not logged", "ns::fn(int)");
    auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(l[0].ends_with("] from a binding")) << l[0];
    EXPECT_NE(l[0].find("[ovk      core][  error][                            :    ]"), std::string::npos) << l[0];
}
