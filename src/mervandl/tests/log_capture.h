/*
 * Provides private log files for tests: make_temp_dir and read_lines stand alone for use by other
 * fixtures, while LogCapture combines them. A derived test calls start_logging once SetUp has
 * chosen the file, logs, and then checks lines().
 */
#pragma once
// Test fixture: sets logging up with a log file in a fresh directory and reads
// back the lines that were written.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "mervandl/logging.h"

namespace ovk::test {

inline std::filesystem::path make_temp_dir(const char* tag)
{
    // The process id separates test processes running side by side, the serial number separates
    // directories within one.
    static std::atomic<int> serial{0};
    auto dir = std::filesystem::temp_directory_path() /
               (std::string("ovk_") + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    // An earlier process with the same id may have left a directory behind.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::vector<std::string> read_lines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    // A missing file gives an empty list, not an error.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class LogCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = make_temp_dir("log");
        file_ = dir_ / "test.log";
    }
    void TearDown() override
    {
        // Stops logging before the directory holding its file goes.
        ovk::impl::shutdown_logging();
        std::filesystem::remove_all(dir_);
    }

    // Both levels in spdlog numbering.
    void start_logging(int core_level, int internal_level)
    {
        ovk::impl::LogConfig config;
        config.core_level = core_level;
        config.internal_level = internal_level;
        config.log_file = file_.string();
        ovk::impl::setup_logging(std::move(config));
    }

    std::vector<std::string> lines() const { return read_lines(file_); }

    std::filesystem::path dir_;
    std::filesystem::path file_;
};

} // namespace ovk::test
