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

// A file that replaces its target only once it is whole. The bytes go into a
// new file beside the target (unique name, the target's mode), and commit()
// renames that over the target after every byte is written and synced. A file
// that is not committed, or whose commit fails, is removed: the target stays
// exactly as it was, or absent. A symbolic link is followed: the file it
// names is replaced and the link kept. A target that is not a regular file (a
// pipe, a terminal, /dev/stdout) is written directly, as it cannot be replaced.
class replacing_file
{
public:
    // Open errors name the target's path, with the codes of make_file_open_error.
    static result<replacing_file> open(const std::filesystem::path& target);

    replacing_file(replacing_file&& other) noexcept;
    replacing_file& operator=(replacing_file&&) = delete;
    ~replacing_file();

    FILE* stream() const noexcept { return stream_; }
    bool writes_directly() const noexcept { return temp_.empty(); }

    // Puts the file in place. Any failure of the stream, the flush, the sync,
    // the close or the rename: code 201 "Failed to write file".
    result<void> commit(const std::source_location& where = std::source_location::current());

    // The target itself, opened by the caller; the object owns and closes it.
    static replacing_file writing_directly(FILE* stream) noexcept { return replacing_file(stream, {}, {}); }

private:
    replacing_file(FILE* stream, std::filesystem::path temp, std::filesystem::path target) noexcept;
    void discard() noexcept;

    FILE* stream_ = nullptr;
    std::filesystem::path temp_;   // empty when writing the target directly
    std::filesystem::path target_; // the file the rename replaces
};

// Writes all bytes in one write (an empty span gives an empty file) through a
// replacing_file: a failed write leaves the earlier file unchanged.
result<void> write_file(const std::filesystem::path& path, std::span<const std::byte> bytes);

// The whole of a regular file. A directory fails with code 7, any other file
// that is not regular (a device node, a pipe) or one larger than memory with 204.
result<std::vector<std::byte>> read_file(const std::filesystem::path& path);

} // namespace ovk::impl
