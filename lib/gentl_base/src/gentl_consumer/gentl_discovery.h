#pragma once

#include <filesystem>
#include <vector>

namespace GenTL::Consumer {

// Directories to search for producer files, in order and without duplicates:
// those of GENICAM_GENTL64_PATH, or in local lookup (the flag, or
// MER_GENTL_CONSUMER_LOCAL_ENUM set to anything) only the core library's own.
std::vector<std::filesystem::path> generate_cti_directory_list(bool& local_lookup);

// The ".cti" entries of one directory, in the file system's order. Never fails.
std::vector<std::filesystem::path> enum_cti_files(const std::filesystem::path& directory);

// The producer files of all directories, without duplicates.
std::vector<std::filesystem::path> find_cti_files(bool& local_lookup);

} // namespace GenTL::Consumer
