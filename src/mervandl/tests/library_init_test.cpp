/*
 * Exercises ovk_init_library and ovk_exit_library through the process-wide state they change: the
 * init count, the spdlog loggers, the effective log configuration and the overrides read from
 * OVK_DEBUG and OVK_DEBUG_LOG_FILE. A case sets the environment first, since init reads it, then
 * passes a config and looks at the outcome through get_log_config, the logger getters, captured
 * console output or the log file. Because that state is shared by the whole process, the
 * LibraryInit fixture resets it around each case and gives each case a temporary directory.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <ovkcore.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include "genicam_parser/genicam_error.h"
#include "gentl_consumer/gentl_logger.h"
#include "log_capture.h"
#include "mervandl/last_error.h"
#include "mervandl/library_init.h"
#include "mervandl/logging.h"
#include "own_process.h"

using namespace ovk::impl;
namespace fs = std::filesystem;

namespace {

// Every case starts and ends with the library down and the environment clean.
class LibraryInit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A value inherited from the shell that runs the tests would override the levels and the
        // path that the cases pass in.
        unsetenv("OVK_DEBUG");
        unsetenv("OVK_DEBUG_LOG_FILE");
        dir_ = ovk::test::make_temp_dir("init");
        log_file_ = (dir_ / "ovk.log").string();
    }
    void TearDown() override
    {
        // Inits are counted, so a case that ends with several of them open needs as many exits; a
        // case that already exited skips the loop.
        while (is_library_initialized())
            ovk_exit_library();
        unsetenv("OVK_DEBUG");
        unsetenv("OVK_DEBUG_LOG_FILE");
        // With an error code, a failed permission change or removal does not throw out of the
        // teardown, even when the directory is already gone.
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // The record points into log_file_, so it is valid only while the fixture lives and that
    // string is unchanged. The zero in the third field selects no console target, which leaves the
    // file as the only output.
    OVK_INIT_CONFIG file_config(OVK_LOG_LEVEL api, OVK_LOG_LEVEL internal, uint64_t flags = 0) const
    {
        return OVK_INIT_CONFIG{api, internal, 0, log_file_.c_str(), flags};
    }

    std::vector<std::string> lines() const { return ovk::test::read_lines(log_file_); }

    fs::path dir_;
    std::string log_file_;
};

// Compares only the end of a line, because each line starts with a prefix of logger, level and
// source position that changes whenever code moves.
bool contains_line_ending(const std::vector<std::string>& lines, std::string_view tail)
{
    for (const auto& l : lines)
        if (l.ends_with(tail))
            return true;
    return false;
}

} // namespace

TEST(LogLevels, PublicToSpdlog)
{
    // The two scales run in opposite directions: for 1 to 5 the result is 5 minus the public
    // level, so 1 (error) gives 4 and 5 (trace) gives 0. Zero and anything out of range give 6,
    // which is off.
    const std::pair<int32_t, int32_t> cases[] = {{0, 6}, {1, 4}, {2, 3}, {3, 2}, {4, 1}, {5, 0}, {6, 6}, {-1, 6}, {100, 6}};
    for (auto [pub, lvl] : cases)
        EXPECT_EQ(map_public_log_level(pub), lvl) << pub;
}

TEST_F(LibraryInit, NullConfigGivesSilentLoggers)
{
    EXPECT_FALSE(is_library_initialized());
    EXPECT_TRUE(ovk_init_library(nullptr));
    EXPECT_TRUE(is_library_initialized());
    const LogConfig* c = get_log_config();
    EXPECT_EQ(c->core_level, 6);
    EXPECT_EQ(c->internal_level, 6);
    EXPECT_FALSE(c->to_stdout);
    EXPECT_FALSE(c->to_stderr);
    EXPECT_TRUE(c->log_file.empty());
    ASSERT_NE(get_internal_logger(), nullptr);
    ASSERT_NE(get_core_logger(), nullptr);
    EXPECT_EQ(get_internal_logger()->level(), spdlog::level::off);
    EXPECT_TRUE(get_internal_logger()->sinks().empty());
    // Code that logs through spdlog's free functions therefore ends up in the internal logger too.
    EXPECT_EQ(spdlog::default_logger(), get_internal_logger());
    auto gentl = GenTL::Consumer::get_logger();
    ASSERT_NE(gentl, nullptr);
    EXPECT_EQ(gentl->name(), "gentl_cons");
    EXPECT_EQ(ovk_dbg_count_objects(), 0u);
}

// Two inits need two exits: the first exit leaves the loggers in place, and only the one that
// brings the count to zero drops them.
TEST_F(LibraryInit, CountedInitAndExit)
{
    ovk_init_library(nullptr);
    ovk_init_library(nullptr);
    ovk_exit_library();
    EXPECT_TRUE(is_library_initialized());
    EXPECT_NE(get_internal_logger(), nullptr);
    ovk_exit_library();
    EXPECT_FALSE(is_library_initialized());
    EXPECT_EQ(get_internal_logger(), nullptr);
    EXPECT_EQ(get_core_logger(), nullptr);
    EXPECT_EQ(GenTL::Consumer::get_logger(), nullptr) << "no consumer logger and no default logger after exit";
}

// Two exits come before any init. If they took the count to -2, one init would reach only -1 and
// the library would not count as initialised.
TEST_F(LibraryInit, UnmatchedExitDoesNotDriveTheCountNegative)
{
    ovk_exit_library();
    ovk_exit_library();
    EXPECT_FALSE(is_library_initialized());
    const auto config = file_config(OVK_LOG_INFO, OVK_LOG_OFF);
    ovk_init_library(&config);
    EXPECT_TRUE(is_library_initialized());
    ASSERT_NE(get_core_logger(), nullptr) << "the next init sets the library up";
    EXPECT_TRUE(contains_line_ending(lines(), "] Initializing Ovkara 4 Core Library Version " OVK_VERSION_FOR_TESTS));
    ovk_exit_library();
    EXPECT_FALSE(is_library_initialized());
}

TEST_F(LibraryInit, BannerAndPlatformLines)
{
    const auto config = file_config(OVK_LOG_DEBUG, OVK_LOG_OFF);
    ovk_init_library(&config);
    auto l = lines();
    ASSERT_EQ(l.size(), 3u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(l[0].rfind("[ovk      core][   info][", 0), 0u) << l[0];
    EXPECT_TRUE(l[0].ends_with("] Initializing Ovkara 4 Core Library Version " OVK_VERSION_FOR_TESTS)) << l[0];
    EXPECT_TRUE(l[1].ends_with("] Build: Linux x86_64")) << l[1];
    // The runtime text depends on the machine, so it is asked for here instead of being written
    // out.
    const auto info = get_platform_info();
    EXPECT_TRUE(l[2].ends_with("] Runtime: " + info.runtime)) << l[2];
    EXPECT_NE(info.runtime.find("Linux, "), std::string::npos);
    // The file name is right-aligned in 28 columns: library_init.cpp has 16 characters, so 12
    // spaces come before it.
    EXPECT_EQ(l[0].find(fmt::format("[ovk      core][   info][{:>28}:", "library_init.cpp")), 0u) << l[0];
}

// The local-producer flag lasts as long as the process, so it is set in a
// process of its own: the discovery tests that run later in this one still
// find the producers of their folders.
TEST_F(LibraryInit, NoBannerFlagAndLocalProducerFlag)
{
    ovk::test::in_own_process([this] {
        // Trace is the most talkative level, so an empty log can only come from the no-banner flag
        // and not from filtering.
        const auto config = file_config(OVK_LOG_TRACE, OVK_LOG_OFF, OVK_INIT_NO_BANNER | OVK_INIT_LOCAL_PRODUCERS_ONLY);
        ovk_init_library(&config);
        EXPECT_TRUE(lines().empty());
        EXPECT_TRUE(local_producer_flag());
        ovk_exit_library();
        EXPECT_TRUE(local_producer_flag()) << "never cleared";
        TearDown();
    });
}

TEST_F(LibraryInit, LogFileIsAppendedAndFlushed)
{
    {
        // The temporary stream closes at the end of the statement, so the line is on disk before
        // the library opens the same file.
        std::ofstream(log_file_) << "earlier line\n";
    }
    const auto config = file_config(OVK_LOG_ERROR, OVK_LOG_OFF, OVK_INIT_NO_BANNER);
    ovk_init_library(&config);
    // Recording an error also logs it at error level under the name of the calling function, which
    // is TestBody in a gtest case.
    set_last_error(7, "pValue == NULL");
    // Read while still initialised: every message is flushed at once.
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], "earlier line");
    EXPECT_TRUE(l[1].ends_with("] TestBody: pValue == NULL")) << l[1];
}

TEST_F(LibraryInit, OvkDebugSetsAllLevelsAndStderr)
{
    struct Case
    {
        const char* value;
        int32_t level; // -1: the record's levels stay
    };
    // The variable uses spdlog numbering, 0 to 6, without conversion. Leading blanks and trailing
    // text are tolerated, so "  6" gives 6 and "4xyz" gives 4; values out of range, too large for
    // the type, empty or not numeric leave the record in force.
    const Case cases[] = {{"2", 2}, {"3", 3}, {"0", 0}, {"  6", 6}, {"4xyz", 4}, {"7", -1}, {"-1", -1}, {"abc", -1},
                          {"99999999999", -1}, {"", -1}};
    for (const auto& c : cases) {
        setenv("OVK_DEBUG", c.value, 1);
        const OVK_INIT_CONFIG config{OVK_LOG_ERROR, OVK_LOG_WARNING, 0, nullptr, OVK_INIT_NO_BANNER};
        testing::internal::CaptureStderr();
        ovk_init_library(&config);
        const LogConfig* lc = get_log_config();
        if (c.level >= 0) {
            EXPECT_EQ(lc->core_level, c.level) << c.value;
            EXPECT_EQ(lc->internal_level, c.level) << c.value;
            // For "4xyz" the core level equals the record's own 4, so the internal level and this
            // flag are what show that the override took effect.
            EXPECT_TRUE(lc->to_stderr) << c.value;
            EXPECT_EQ(GenTL::Consumer::get_logger()->level(), c.level) << c.value;
        } else {
            // These are the record's own levels in spdlog numbering: error is 4 and warning is 3.
            EXPECT_EQ(lc->core_level, 4) << c.value;
            EXPECT_EQ(lc->internal_level, 3) << c.value;
            EXPECT_FALSE(lc->to_stderr) << c.value;
        }
        ovk_exit_library();
        // The text is dropped, but the capture has to end here because gtest allows only one
        // stderr capture at a time.
        testing::internal::GetCapturedStderr();
    }
}

// OVK_DEBUG turns stderr on when the record names no console target, as in the case above; a
// record that already asks for stdout keeps just that.
TEST_F(LibraryInit, OvkDebugKeepsStdoutTarget)
{
    setenv("OVK_DEBUG", "1", 1);
    const OVK_INIT_CONFIG config{0, 0, OVK_LOG_TARGET_STDOUT, nullptr, OVK_INIT_NO_BANNER};
    testing::internal::CaptureStdout();
    ovk_init_library(&config);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(get_log_config()->to_stdout);
    EXPECT_FALSE(get_log_config()->to_stderr);
}

TEST_F(LibraryInit, UnparsableOvkDebugWarnsOnTheDefaultLogger)
{
    // Declared before the sink, which keeps only a reference to this stream.
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    auto fallback = std::make_shared<spdlog::logger>("fallback", sink);
    fallback->set_pattern("%l %v");
    // A null config gives loggers without sinks, so the warning can be seen only on the logger
    // that was the default before init.
    spdlog::set_default_logger(fallback);
    setenv("OVK_DEBUG", "verbose", 1);
    ovk_init_library(nullptr);
    EXPECT_EQ(out.str(), "warning Failed to parse environment variable 'OVK_DEBUG' contents=verbose.\n");
    EXPECT_EQ(get_log_config()->internal_level, 6);
}

TEST_F(LibraryInit, OvkDebugLogFileReplacesTheRecordsPath)
{
    const auto other = (dir_ / "env.log").string();
    setenv("OVK_DEBUG_LOG_FILE", other.c_str(), 1);
    const auto config = file_config(OVK_LOG_INFO, OVK_LOG_OFF);
    ovk_init_library(&config);
    EXPECT_EQ(get_log_config()->log_file, other);
    EXPECT_TRUE(fs::exists(other));
    EXPECT_FALSE(fs::exists(log_file_));
    // The library has to go down first, because an init while it is up would only raise the count
    // and not read the changed variable.
    ovk_exit_library();

    setenv("OVK_DEBUG_LOG_FILE", "", 1);
    ovk_init_library(&config);
    EXPECT_TRUE(get_log_config()->log_file.empty()) << "an empty value removes the record's file";
    EXPECT_FALSE(fs::exists(log_file_));
}

// A log file that fails to open does not fail the init: the remaining targets still work, so
// stderr gets both the complaint and the banner and is the one sink left.
TEST_F(LibraryInit, LogFileThatCannotBeOpened)
{
    setenv("OVK_DEBUG_LOG_FILE", "/nonexistent/dir/x.log", 1);
    const OVK_INIT_CONFIG config{OVK_LOG_INFO, OVK_LOG_WARNING, OVK_LOG_TARGET_STDERR, nullptr, 0};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ovk_init_library(&config));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(is_library_initialized());
    EXPECT_NE(err.find("Failed to open log file '/nonexistent/dir/x.log'"), std::string::npos) << err;
    EXPECT_NE(err.find("Initializing Ovkara 4 Core Library Version"), std::string::npos) << err;
    EXPECT_EQ(get_internal_logger()->sinks().size(), 1u);
    EXPECT_TRUE(get_log_config()->log_file.empty()) << "plug-ins must not try the file again";
    EXPECT_FALSE(fs::exists("/nonexistent/dir")) << "no directories are made for a log file";
}

// Needs a non-root user: the runner drops root for these cases.
TEST_F(LibraryInit, UnprivilegedLogFileDenied)
{
    // Root bypasses the permission bits, so the file would be created and the case would prove
    // nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "needs a non-root user";
    const auto ro = dir_ / "readonly";
    fs::create_directories(ro);
    // Without write permission no file can be created inside; the execute bit stays so that the
    // existence check below can still look into the directory.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    const auto denied = (ro / "x.log").string();
    const OVK_INIT_CONFIG config{OVK_LOG_INFO, OVK_LOG_WARNING, OVK_LOG_TARGET_STDERR, denied.c_str(), OVK_INIT_NO_BANNER};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ovk_init_library(&config));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(denied));
    EXPECT_NE(err.find("Failed to open log file '" + denied + "'"), std::string::npos) << err;
}

TEST_F(LibraryInit, BothConsoleTargets)
{
    const OVK_INIT_CONFIG config{OVK_LOG_INFO, OVK_LOG_OFF, OVK_LOG_TARGET_STDOUT | OVK_LOG_TARGET_STDERR, nullptr, 0};
    // Both captures start before init, since the banner is written during it.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ovk_init_library(&config);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Initializing Ovkara 4 Core Library"), std::string::npos) << out;
    EXPECT_NE(err.find("Initializing Ovkara 4 Core Library"), std::string::npos) << err;
}

TEST_F(LibraryInit, SecondInitBuildsFreshLoggers)
{
    const auto first = file_config(OVK_LOG_ERROR, OVK_LOG_ERROR, OVK_INIT_NO_BANNER);
    ovk_init_library(&first);
    // Holding the old logger keeps its memory in use, so the new one cannot get the same address
    // and compare equal by chance.
    auto old_logger = get_internal_logger();
    ovk_exit_library();
    const auto second = file_config(OVK_LOG_TRACE, OVK_LOG_INFO, OVK_INIT_NO_BANNER);
    ovk_init_library(&second);
    EXPECT_NE(get_internal_logger(), old_logger);
    EXPECT_EQ(get_internal_logger()->level(), spdlog::level::info);
    EXPECT_EQ(get_core_logger()->level(), spdlog::level::trace);
    // The consumer's logger follows the internal level (info), not the core level (trace).
    EXPECT_EQ(GenTL::Consumer::get_logger()->level(), spdlog::level::info);
}

TEST_F(LibraryInit, EngineMessagesReachInternal)
{
    struct Case
    {
        OVK_LOG_LEVEL internal;
        bool warning_written;
        bool error_written;
    };
    const Case cases[] = {{OVK_LOG_TRACE, true, true},   {OVK_LOG_WARNING, true, true}, {OVK_LOG_ERROR, false, true},
                          {OVK_LOG_OFF, false, false}};
    for (const auto& c : cases) {
        // Log files are appended to, so lines of the previous round would otherwise satisfy the
        // checks of this one.
        fs::remove(log_file_);
        const auto config = file_config(OVK_LOG_OFF, c.internal, OVK_INIT_NO_BANNER);
        ovk_init_library(&config);
        // While the library is up, the engine's level 2 (warning) is judged by the internal
        // logger's level.
        EXPECT_EQ(GenICam::impl::is_log_level_enabled(2), c.warning_written);
        GENICAM_LOG_WARNING("node '{}' is odd", "Gain");
        GENICAM_LOG_ERROR("node '{}' is broken", "Width");
        const auto l = lines();
        EXPECT_EQ(contains_line_ending(l, "] GenICam: node 'Gain' is odd"), c.warning_written) << c.internal;
        EXPECT_EQ(contains_line_ending(l, "] GenICam: node 'Width' is broken"), c.error_written) << c.internal;
        // With logging off there are no lines, and back() on an empty vector is undefined.
        // Otherwise the error was logged last, so it is the last line, and its file column names
        // this source because the macro records where it is used.
        if (c.error_written) {
            EXPECT_EQ(l.back().find(fmt::format("[ovk  internal][  error][{:>28}:", "library_init_test.cpp")), 0u)
                << l.back();
        }
        ovk_exit_library();
    }
    // After exit the engine's own level decides again.
    GenICam::impl::set_log_level(1);
    EXPECT_FALSE(GenICam::impl::is_log_level_enabled(2));
    GenICam::impl::set_log_level(2);
    EXPECT_TRUE(GenICam::impl::is_log_level_enabled(2));
}
