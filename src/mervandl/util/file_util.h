#pragma once
// Opening, writing and reading whole files with error records whose code and
// text say why an open failed.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "mervandl/internal_error.h"

namespace ovk::impl {

enum class file_direction
{
    write,
    read,
};

// The failed open as an error: EACCES 202, EINVAL 7, ENOENT 203, other 1.
unexpected make_file_open_error(std::string_view path, int error_number, file_direction direction,
                                const std::source_location& where = std::source_location::current());

// fopen "wb" / "rb"; the caller owns and closes the FILE*.
result<FILE*> open_file_for_write(const std::filesystem::path& path);
result<FILE*> open_file_for_read(const std::filesystem::path& path);

// Writes all bytes in one write (an empty span gives an empty file).
result<void> write_file(const std::filesystem::path& path, std::span<const std::byte> bytes);

// The whole of a regular file. A directory fails with code 7, any other file
// that is not regular (a device node, a pipe) or one larger than memory with 204.
result<std::vector<std::byte>> read_file(const std::filesystem::path& path);

} // namespace ovk::impl
