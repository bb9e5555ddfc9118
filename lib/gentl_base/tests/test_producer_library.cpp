/*
 * Checks how a producer library is loaded, initialised, queried and closed, against a fake
 * producer whose entry points are steered through a table of hooks. Namespace-level variables link
 * the two sides: a test sets the results, data type and bytes to answer, loads the library, then
 * compares call counters, returned errors and log lines. Hooks go in before a load that should
 * reach them, and a test that switches to another fake library installs them again after opening
 * it.
 */
#include "consumer_test_support.h"
#include "gentl_consumer/gentl_port.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace consumer_test;
using GenTL::Consumer::gentl_dll;
using spdlog::level::err;

namespace {

// The hooks are lambdas without captures, so what they count and answer has to live at namespace
// scope. SetUp zeroes these five values because they would otherwise carry over from the test
// before.
int init_calls = 0;
int init_shared_calls = 0;
int close_calls = 0;
GenTL::GC_ERROR init_shared_result = 0;
GenTL::GC_ERROR close_result = 0;

// What GCGetInfo answers: a data type and raw bytes.
GenTL::INFO_DATATYPE info_type = GenTL::INFO_DATATYPE_STRING;
// SetUp leaves the type and bytes alone, so a test that depends on the answer sets both first.
// NULs in the string count as part of the answer.
std::string info_bytes;

class ProducerLibrary : public FakeProducerTest {
protected:
    void SetUp() override
    {
        FakeProducerTest::SetUp();
        init_calls = init_shared_calls = close_calls = 0;
        init_shared_result = close_result = 0;
        install();
    }
    void install()
    {
        hooks->GCGetLastError = &fake_last_error;
        hooks->GCInitLib = [] { return ++init_calls, GenTL::GC_ERROR{0}; };
        hooks->GCInitLibShared = [] { return ++init_shared_calls, init_shared_result; };
        hooks->GCCloseLib = [] { return ++close_calls, close_result; };
        hooks->GCGetInfo = [](GenTL::TL_INFO_CMD, GenTL::INFO_DATATYPE* t, void* b, size_t* s) {
            return answer(info_type, info_bytes, t, b, s);
        };
    }
};

} // namespace

TEST_F(ProducerLibrary, FileThatIsNoLibraryFailsWithTheSystemTextForEnoexec)
{
    const auto dir = std::filesystem::temp_directory_path() / "ovk_gentl_not_a_lib";
    std::filesystem::create_directories(dir);
    const auto text_file = dir / "text.cti";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load reads it.
    std::ofstream(text_file) << "not a shared library";

    // One path exists but holds plain text, the other was never created; both must give the same
    // code and the same system text.
    for (const auto& path : {text_file, dir / "missing.cti"}) {
        log.clear();
        auto dll = gentl_dll::load(path, 4, false);
        ASSERT_FALSE(dll);
        const std::string expected = "Failed to load library '" + path.string() + "'. Err: '" +
                                     std::make_error_code(std::errc::executable_format_error).message() + "'";
        EXPECT_EQ(dll.error().code, -1001);
        EXPECT_EQ(dll.error().message, expected);
        EXPECT_TRUE(log.has(err, expected));
    }
    std::filesystem::remove_all(dir);
}

TEST_F(ProducerLibrary, InitialisationModes)
{
    struct Case {
        int mode;
        int init, init_shared, close;
    };
    // Columns are the mode, then the expected calls of GCInitLib, GCInitLibShared and GCCloseLib.
    // Mode 2 gives 1, 0, 1 and mode 4 gives 0, 1, 1, while 1 and 3 initialise without closing. The
    // other values call nothing, yet the load still succeeds.
    const Case cases[] = {{-1, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 1},
                          {3, 0, 1, 0},  {4, 0, 1, 1}, {5, 0, 0, 0}, {9, 0, 0, 0}};
    for (const auto& c : cases) {
        init_calls = init_shared_calls = close_calls = 0;
        {
            // The inner scope drops the only reference, so GCCloseLib has had its chance to run
            // before the counters are compared.
            auto dll = gentl_dll::load(path_, c.mode, false);
            ASSERT_TRUE(dll) << "mode " << c.mode;
            EXPECT_EQ((*dll)->closes_lib(), c.close == 1) << "mode " << c.mode;
        }
        EXPECT_EQ(init_calls, c.init) << "mode " << c.mode;
        EXPECT_EQ(init_shared_calls, c.init_shared) << "mode " << c.mode;
        EXPECT_EQ(close_calls, c.close) << "mode " << c.mode;
    }
}

TEST_F(ProducerLibrary, FailingGCCloseLibIsOnlyLogged)
{
    // The library is destroyed right after the load below, where no caller can receive the
    // failure; the log line is its only trace, and the count of 1 shows there is no second
    // attempt.
    close_result = -1002;
    { auto dll = load(4); }
    EXPECT_EQ(close_calls, 1);
    EXPECT_TRUE(log.has(err, "GCCloseLib returned -1002, expected 0"));
}

TEST_F(ProducerLibrary, FailedSharedInitialisationUnloadsTheLibrary)
{
    // The producer's own code, -1004, must reach the caller. The path appears only in the log
    // line, and GCCloseLib stays uncalled because initialisation never succeeded.
    init_shared_result = -1004;
    auto dll = gentl_dll::load(path_, 4, false);
    ASSERT_FALSE(dll);
    EXPECT_EQ(dll.error(), (GenTL::Error{-1004, "GCInitLibShared failed"}));
    EXPECT_TRUE(log.has(err, "GCInitLibShared on " + path_.string() + " failed (-1004)"));
    EXPECT_EQ(close_calls, 0);
}

TEST_F(ProducerLibrary, LibraryWithoutGCInitLibLoadsOnlyInModesThatDoNotNeedIt)
{
    // This fake has GCInitLibShared but not GCInitLib, so just modes 1 and 2 are refused; 3 and 4
    // take the shared entry, 0 and 5 need neither.
    open("fake_sparse");
    install();
    for (int mode : {1, 2}) {
        log.clear();
        auto dll = gentl_dll::load(path_, mode, false);
        ASSERT_FALSE(dll) << "mode " << mode;
        const std::string expected = "Function GCInitLib not found in " + path_.string();
        EXPECT_EQ(dll.error(), (GenTL::Error{-1001, expected}));
        EXPECT_TRUE(log.has(err, expected));
    }
    for (int mode : {0, 3, 4, 5})
        EXPECT_TRUE(gentl_dll::load(path_, mode, false)) << "mode " << mode;
}

TEST_F(ProducerLibrary, MissingExportsLeaveEmptyEntriesAndWrappersFailWithNotImplemented)
{
    open("fake_sparse");
    install();
    auto dll = load(0);
    ASSERT_TRUE(dll);
    // The load succeeds although exports are absent, so code that calls an entry directly has to
    // test it for null first.
    EXPECT_EQ(dll->DSGetBufferInfoStacked, nullptr);
    EXPECT_EQ(dll->GCReadPort, nullptr);
    EXPECT_NE(dll->GCGetInfo, nullptr);
    EXPECT_NE(dll->GCInitLibShared, nullptr);

    GenTL::Consumer::gentl_port port(*dll, handle_value(1));
    char buffer[4];
    size_t size = sizeof(buffer);
    // The wrapper checks the null entry and returns -1003 with the function's name instead of
    // calling through it.
    auto error = port.read(0, buffer, size);
    EXPECT_EQ(error.code, -1003);
    EXPECT_NE(error.message.find("GCReadPort"), std::string::npos);
    error = port.write(0, buffer, size);
    EXPECT_EQ(error.code, -1003);
    EXPECT_NE(error.message.find("GCWritePort"), std::string::npos);
}

TEST_F(ProducerLibrary, StringInformationChecks)
{
    auto dll = load(0);
    ASSERT_TRUE(dll);

    info_type = GenTL::INFO_DATATYPE_STRING;
    // Six bytes with three NULs at the end: all the trailing ones are cut, leaving three
    // characters.
    info_bytes = std::string("Abc\0\0\0", 6);
    EXPECT_EQ(dll->vendor(), "Abc");

    // An inner NUL survives, so four bytes become the three a, NUL, b. The explicit length is
    // needed because a string built from the bare literal would stop at the first NUL.
    info_bytes = std::string("a\0b\0", 4);
    EXPECT_EQ(dll->name(), std::string("a\0b", 3));

    // An answer of zero bytes is a valid empty string, not an unterminated one.
    info_bytes.clear();
    EXPECT_EQ(dll->version(), "");

    // Assigning the literal drops its NUL, so the answer ends in f and is refused.
    info_bytes = "abcdef";
    auto text = dll->model();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), (GenTL::Error{-1019, "GCGetInfo returned unterminated string"}));
    EXPECT_TRUE(log.has(err, "GCGetInfo returned unterminated string"));

    // The bytes are properly terminated here; the wrong type alone must cause the refusal.
    info_type = GenTL::INFO_DATATYPE_UINT64;
    info_bytes = std::string("x\0", 2);
    text = dll->id();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), (GenTL::Error{-1019, "GCGetInfo: Datatype mismatch, expected 1, got 8"}));
}

TEST_F(ProducerLibrary, TypedInformationChecksTheDataType)
{
    auto dll = load(0);
    ASSERT_TRUE(dll);
    info_type = GenTL::INFO_DATATYPE_UINT32;
    info_bytes = bytes_of<uint32_t>(1);
    EXPECT_EQ(dll->gentl_version_major(), 1u);

    // The four bytes stay the same and only their type changes. Types must match exactly, so a
    // signed answer is refused even though 1 would fit, while char_encoding below accepts it.
    info_type = GenTL::INFO_DATATYPE_INT32;
    auto major = dll->gentl_version_major();
    ASSERT_FALSE(major);
    EXPECT_EQ(major.error(), (GenTL::Error{-1019, "GCGetInfo: Datatype mismatch, expected 6, got 5"}));
    EXPECT_TRUE(log.has(err, "GCGetInfo: Datatype mismatch, expected 6, got 5"));
    EXPECT_EQ(dll->char_encoding(), 1);
}

TEST_F(ProducerLibrary, FailingCallCarriesTheProducersLastError)
{
    auto dll = load(0);
    ASSERT_TRUE(dll);
    // Replacing a hook after the load still takes effect, since the fake consults the table at
    // each call.
    hooks->GCGetInfo = [](GenTL::TL_INFO_CMD, GenTL::INFO_DATATYPE*, void*, size_t*) {
        return fail(-1006, "bad handle text");
    };
    auto v = dll->vendor();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), (GenTL::Error{-1006, "bad handle text"}));
    EXPECT_TRUE(log.has(err, "GCGetInfo returned bad handle text"));

    // An empty producer text: the log shows the code's name, the error stays empty.
    hooks->GCGetInfo = [](GenTL::TL_INFO_CMD, GenTL::INFO_DATATYPE*, void*, size_t*) { return fail(-1006); };
    log.clear();
    v = dll->vendor();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), (GenTL::Error{-1006, ""}));
    EXPECT_TRUE(log.has(err, "GCGetInfo returned Invalid Handle"));
}

TEST_F(ProducerLibrary, FailingGCGetLastErrorGivesGenericError)
{
    auto dll = load(0);
    ASSERT_TRUE(dll);
    // When the query for the last error itself fails, its code -1009 survives only in the text and
    // the error carries -1001.
    hooks->GCGetLastError = [](GenTL::GC_ERROR*, char*, size_t*) { return GenTL::GC_ERROR{-1009}; };
    auto e = dll->last_error();
    EXPECT_EQ(e, (GenTL::Error{-1001, "GCGetLastError failed (-1009)"}));
    EXPECT_TRUE(log.has(err, "GCGetLastError failed (-1009)"));
}

TEST_F(ProducerLibrary, DebugCountWithoutCounterExportsIsTwoThousand)
{
    auto dll = load(0);
    ASSERT_TRUE(dll);
    EXPECT_EQ(dll->DebugCountObjects(), 2000u);
    EXPECT_TRUE(log.has(err, "Failed to find ObjectTrackerCount function in producer"));
    EXPECT_TRUE(log.has(err, "Failed to find HandleMapCount function in producer"));
}

TEST_F(ProducerLibrary, DebugCountReportsRemainingObjectsOnDestruction)
{
    open("fake_counted");
    install();
    hooks->ObjectTrackerCount = [] { return uint64_t{3}; };
    hooks->HandleMapCount = [] { return uint64_t{0}; };
    {
        auto dll = gentl_dll::load(path_, 4, true);
        ASSERT_TRUE(dll);
        EXPECT_EQ((*dll)->DebugCountObjects(), 3u);
        // Drops what the direct count may have logged, so the single error counted below comes
        // from destruction and the zero HandleMapCount is shown to be silent.
        log.clear();
    }
    EXPECT_EQ(close_calls, 1);
    EXPECT_TRUE(log.has(err, "ObjectTrackerCount reported 3 remaining objects"));
    EXPECT_EQ(log.at_level(err), 1u);
}

TEST_F(ProducerLibrary, ProducersLoadAndUnloadOnSeveralThreadsAtOnce)
{
    // Each thread loads its own producer object and reads through it; nothing of
    // the consumer is shared between them but the logger slot.
    hooks->GCInitLibShared = [] { return GenTL::GC_ERROR{0}; };
    // The hooks from install increment plain ints, which would be a data race with four threads
    // loading at once, so both are replaced by ones without state.
    hooks->GCCloseLib = [] { return GenTL::GC_ERROR{0}; };
    info_type = GenTL::INFO_DATATYPE_STRING;
    info_bytes = std::string("v1\0", 3);
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                auto dll = gentl_dll::load(path_, 4, false);
                if (dll && (*dll)->version() == "v1")
                    ++good;
            }
        });
    for (auto& t : threads)
        t.join();
    // Four threads times 50 loads make 200, so a single failed load or wrong version shows up
    // here.
    EXPECT_EQ(good.load(), 200);
}
