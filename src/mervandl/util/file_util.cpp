#include "mervandl/util/file_util.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace ovk::impl {

namespace {

// Closes the file on every way out.
struct FileCloser
{
    FILE* file;
    ~FileCloser()
    {
        if (file != nullptr)
            std::fclose(file);
    }
};

// Physical memory in bytes; the largest size a file read into memory can have.
unsigned long memory_size()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0)
        return std::numeric_limits<unsigned long>::max();
    return static_cast<unsigned long>(pages) * static_cast<unsigned long>(page_size);
}

} // namespace

unexpected make_file_open_error(std::string_view path, int error_number, file_direction direction,
                                const std::source_location& where)
{
    switch (error_number) {
    case EACCES:
        return unexpected{make_error(202, fmt::format("Failed to open file '{}': Access denied.", path),
                                     log_level_error, where)};
    case EINVAL:
        return unexpected{make_error(7, fmt::format("Failed to open file '{}': The path is invalid", path),
                                     log_level_error, where)};
    case ENOENT:
        return unexpected{make_error(203, fmt::format("Failed to open file '{}': Path not found", path),
                                     log_level_error, where)};
    default:
        break;
    }
    const char* system_text = std::strerror(error_number);
    if (direction == file_direction::write)
        return unexpected{make_error(1, fmt::format("Failed to open file '{}' for writing ({})", path, system_text),
                                     log_level_error, where)};
    return unexpected{make_error(1, fmt::format("Failed to open file '{}' for reading ({})", path, system_text),
                                 log_level_error, where)};
}

namespace {

result<FILE*> open_file(const std::filesystem::path& path, const char* mode, file_direction direction)
{
    FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) {
        const int error_number = errno;
        return make_file_open_error(path.native(), error_number, direction);
    }
    return file;
}

} // namespace

result<FILE*> open_file_for_write(const std::filesystem::path& path)
{
    return open_file(path, "wb", file_direction::write);
}

result<FILE*> open_file_for_read(const std::filesystem::path& path)
{
    return open_file(path, "rb", file_direction::read);
}

result<void> write_file(const std::filesystem::path& path, std::span<const std::byte> bytes)
{
    auto opened = open_file_for_write(path);
    if (!opened)
        return unexpected{std::move(opened.error())};
    FileCloser closer{*opened};
    // fwrite of one item of zero bytes reports 0 items: an empty span is simply an empty file.
    if (!bytes.empty() && std::fwrite(bytes.data(), bytes.size(), 1, *opened) != 1)
        return unexpected{make_error(201, "Failed to write file")};
    // What stays in the stream's buffer is written on close: a full disk shows only there.
    if (std::fclose(std::exchange(closer.file, nullptr)) != 0)
        return unexpected{make_error(201, "Failed to write file")};
    return {};
}

result<std::vector<std::byte>> read_file(const std::filesystem::path& path)
{
    auto opened = open_file_for_read(path);
    if (!opened)
        return unexpected{std::move(opened.error())};
    FileCloser closer{*opened};
    FILE* file = *opened;

    // Opening succeeds for a directory or a device node too; only a regular
    // file has a size that says how much there is to read.
    struct stat status {};
    if (fstat(fileno(file), &status) != 0) {
        const int error_number = errno;
        return unexpected{make_error(
            204, fmt::format("Failed to determine the size of file '{}' (errno={})", path.native(), error_number))};
    }
    if (S_ISDIR(status.st_mode))
        return make_file_open_error(path.native(), EINVAL, file_direction::read);
    if (!S_ISREG(status.st_mode))
        return unexpected{make_error(204, fmt::format("Failed to read file '{}': not a regular file", path.native()))};

    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        const int error_number = errno;
        return unexpected{make_error(
            204, fmt::format("Failed to determine the size of file '{}' (errno={})", path.native(), error_number))};
    }
    if (size == 0)
        return std::vector<std::byte>{};
    // A file larger than the machine's memory cannot be held: refuse it before
    // asking the allocator (which would throw, or abort under a sanitizer).
    if (static_cast<unsigned long>(size) > memory_size())
        return unexpected{make_error(204, fmt::format("Failed to read {} bytes from file '{}': the file is too large",
                                                      size, path.native()))};

    std::vector<std::byte> bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return unexpected{make_error(204, fmt::format("Failed to read {} bytes from file '{}': not enough memory",
                                                      size, path.native()))};
    }
    if (std::fread(bytes.data(), bytes.size(), 1, file) != 1) {
        const int error_number = errno;
        return unexpected{
            make_error(204, fmt::format("Failed to read {} bytes from file (errno={})", size, error_number))};
    }
    return bytes;
}

} // namespace ovk::impl
