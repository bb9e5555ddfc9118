#pragma once
// Runs a test's checks in a fresh run of its test binary, for state that lasts
// as long as the process (a flag set once, a table that only fills), so that
// the test neither depends on nor changes what other tests of the same run see.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace ovk::test {

// How the fresh run ends once its checks have passed: at once, or through
// exit(0), so that the process's exit handlers (static destructors, the
// libraries' unload) run as in a program that returns from main, and a crash
// or sanitizer report there fails the test too.
enum class ChildExit { immediate, through_exit_handlers };

// The checks' failures come back as the child's exit status and, with their
// places and messages, on its standard error, which the failure shows.
inline void in_own_process(const std::function<void()>& checks, ChildExit ending = ChildExit::immediate)
{
    // Re-executes the binary for this test alone instead of forking a process
    // that may already run threads of earlier tests.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::testing::TestPartResultArray results;
            {
                ::testing::ScopedFakeTestPartResultReporter intercept(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                checks();
            }
            int failed = 0;
            for (int i = 0; i < results.size(); ++i) {
                const auto& r = results.GetTestPartResult(i);
                if (r.failed()) {
                    ++failed;
                    std::fprintf(stderr, "%s:%d: %s\n", r.file_name() != nullptr ? r.file_name() : "?",
                                 r.line_number(), r.message());
                }
            }
            std::fflush(stderr);
            if (failed != 0)
                std::_Exit(1);
            if (ending == ChildExit::through_exit_handlers)
                std::exit(0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace ovk::test
