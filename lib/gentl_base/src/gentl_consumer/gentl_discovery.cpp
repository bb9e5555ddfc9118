/*
 * Finds GenTL producer files by listing the search directories and collecting the matching entries
 * of each. The directory list comes from the environment or, in local lookup, from the library's
 * own location. File system errors are logged and give an empty result for that directory, so the
 * remaining ones are still searched.
 */
#include "gentl_consumer/gentl_discovery.h"

#include "gentl_consumer/gentl_log.h"
#include "gentl_consumer/gentl_util.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace GenTL::Consumer {

namespace {

constexpr const char* path_variable = "GENICAM_GENTL64_PATH";
constexpr const char* local_variable = "MER_GENTL_CONSUMER_LOCAL_ENUM";

// Keeps the first occurrence, which preserves search order. Paths are compared as written, so "/a"
// and "/a/" count as different.
void append_unique(std::vector<std::filesystem::path>& list, std::filesystem::path p)
{
    if (std::find(list.begin(), list.end(), p) == list.end())
        list.push_back(std::move(p));
}

} // namespace

std::vector<std::filesystem::path> generate_cti_directory_list(bool& local_lookup)
{
    if (local_lookup || std::getenv(local_variable) != nullptr) {
        GENTL_LOG(spdlog::level::info, "MER_GENTL_CONSUMER_LOCAL_ENUM set, switching to local lookup");
        return {GenTL::Util::own_library_path().remove_filename()};
    }

    const char* value = std::getenv(path_variable);
    if (value == nullptr) {
        GENTL_LOG(spdlog::level::warn, "Environment variable not set: '{}'", path_variable);
        return {};
    }
    std::vector<std::filesystem::path> directories;
    // With "/a:/b:/a" the result is /a, /b.
    for (auto& part : GenTL::Util::split_string(value, ':'))
        append_unique(directories, std::filesystem::path(std::move(part)));
    return directories;
}

std::vector<std::filesystem::path> enum_cti_files(const std::filesystem::path& directory)
{
    std::error_code ec;
    // An empty path skips the file system query, leaving ec clear, and is then treated as a
    // missing directory.
    const bool is_dir = !directory.empty() && std::filesystem::is_directory(directory, ec);
    // A missing path is ordinary for a search list, so these two codes fall through to the debug
    // message below.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        GENTL_LOG(spdlog::level::err, "Filesystem Operation failed. Error: '{}'", ec.message());
        return {};
    }
    if (!is_dir) {
        GENTL_LOG(spdlog::level::debug, "Directory '{}' does not exist", directory.string());
        return {};
    }

    GENTL_LOG(spdlog::level::debug, "Searching directory '{}'", directory.string());
    std::vector<std::filesystem::path> files;
    std::filesystem::directory_iterator it(directory, ec);
    // The error_code overloads keep iteration from throwing on file system errors; ec is tested
    // first so that a failed open or step ends the loop.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto& entry_path = it->path();
        // The match is case-sensitive and looks at the name only: "x.CTI" is skipped, while a
        // directory named "x.cti" is listed.
        if (entry_path.extension().native() == ".cti") {
            GENTL_LOG(spdlog::level::debug, "Found GenTL producer file '{}'", entry_path.string());
            files.push_back(entry_path);
        }
    }
    // A failure midway discards the files already found in this directory.
    if (ec) {
        GENTL_LOG(spdlog::level::err, "Filesystem Operation failed. Error: '{}'", ec.message());
        return {};
    }
    return files;
}

std::vector<std::filesystem::path> find_cti_files(bool& local_lookup)
{
    std::vector<std::filesystem::path> files;
    for (const auto& directory : generate_cti_directory_list(local_lookup))
        for (auto& file : enum_cti_files(directory))
            append_unique(files, std::move(file));
    return files;
}

} // namespace GenTL::Consumer
