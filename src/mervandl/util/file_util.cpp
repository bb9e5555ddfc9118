#include "mervandl/util/file_util.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

namespace {

namespace fs = std::filesystem;

// How a target is written: replaced by a new file, or (not a regular file, or
// a path that cannot be resolved to one) opened and written in place.
struct target_plan
{
    bool direct = true;
    bool exists = false;     // a regular file is there now
    fs::path file;           // the file the rename replaces, links followed
    struct stat status {};   // of that file, when it exists
};

// A link in /proc (/dev/stdout, /dev/fd/N) names an open file, not a path to
// it: replacing what it points at would leave the open file behind.
bool in_proc(const fs::path& dir)
{
    struct statfs info {};
    return ::statfs(dir.empty() ? "." : dir.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

target_plan plan_target(const fs::path& path)
{
    target_plan plan;
    if (path.filename().empty())
        return plan;
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0) {
        if (!S_ISREG(named.st_mode))
            return plan;
        plan.exists = true;
    } else if (errno != ENOENT) {
        return plan; // the direct open says why the path cannot be used
    }

    // Follow the links to the file they name; the rename replaces that file.
    fs::path file = path;
    for (int hops = 0;; ++hops) {
        struct stat link {};
        if (::lstat(file.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            break;
        const fs::path dir = file.parent_path();
        if (hops == 40 || in_proc(dir))
            return plan;
        std::vector<char> text(link.st_size > 0 ? size_t(link.st_size) + 1 : 4096);
        const ssize_t length = ::readlink(file.c_str(), text.data(), text.size());
        if (length <= 0 || size_t(length) >= text.size())
            return plan;
        fs::path next(std::string(text.data(), size_t(length)));
        file = next.is_absolute() ? next : dir / next;
    }
    if (file.filename().empty())
        return plan;
    if (plan.exists) {
        // What the links led to must be the file the path opens.
        if (::stat(file.c_str(), &plan.status) != 0 || plan.status.st_dev != named.st_dev ||
            plan.status.st_ino != named.st_ino)
            return plan;
    }
    plan.file = std::move(file);
    plan.direct = false;
    return plan;
}

std::string unique_suffix()
{
    static std::atomic<unsigned long> counter{0};
    unsigned long long bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits))
        bits = (static_cast<unsigned long long>(::getpid()) << 32) ^ counter.fetch_add(1) ^
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&bits));
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string suffix(8, '0');
    for (char& c : suffix) {
        c = digits[bits % 62];
        bits /= 62;
    }
    return suffix;
}

// A new file beside `file`, hidden and unique (O_EXCL); -1 with errno set.
int create_temporary(const fs::path& file, mode_t mode, fs::path& created)
{
    std::string base = file.filename().native();
    if (base.size() > 200)
        base.resize(200); // the name stays within the file system's limit
    const fs::path dir = file.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = dir / ("." + base + "." + unique_suffix() + ".tmp");
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            created = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

result<replacing_file> open_directly(const fs::path& path);

// The whole of one file into another, which is truncated first.
bool copy_file_into(const fs::path& from, const fs::path& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    bool copied = out >= 0;
    std::vector<char> chunk(copied ? 64 * 1024 : 0);
    while (copied) {
        const ssize_t got = ::read(in, chunk.data(), chunk.size());
        if (got == 0)
            break;
        if (got < 0) {
            copied = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; copied && done < got;) {
            const ssize_t put = ::write(out, chunk.data() + done, size_t(got - done));
            if (put > 0)
                done += put;
            else
                copied = put < 0 && errno == EINTR;
        }
    }
    if (out >= 0 && ::close(out) != 0)
        copied = false;
    ::close(in);
    return copied;
}

} // namespace

replacing_file::replacing_file(FILE* stream, fs::path temp, fs::path target) noexcept
    : stream_(stream), temp_(std::move(temp)), target_(std::move(target))
{
}

replacing_file::replacing_file(replacing_file&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)), temp_(std::move(other.temp_)),
      target_(std::move(other.target_))
{
    other.temp_.clear();
}

replacing_file::~replacing_file()
{
    discard();
}

void replacing_file::discard() noexcept
{
    if (stream_ != nullptr)
        std::fclose(std::exchange(stream_, nullptr));
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

result<replacing_file> replacing_file::open(const fs::path& target)
{
    const target_plan plan = plan_target(target);
    if (plan.direct)
        return open_directly(target);

    mode_t mode = 0666; // a new file: the process's umask applies, as for fopen
    if (plan.exists) {
        // The earlier file must be writable: its refusal is the save's answer.
        if (::faccessat(AT_FDCWD, plan.file.c_str(), W_OK, AT_EACCESS) != 0) {
            const int error_number = errno;
            return make_file_open_error(target.native(), error_number, file_direction::write);
        }
        mode = 0600;
    }

    fs::path temp;
    const int fd = create_temporary(plan.file, mode, temp);
    if (fd < 0) {
        const int error_number = errno;
        // A writable file in a folder that takes no new files is written in
        // place, as it always could be.
        if (plan.exists && (error_number == EACCES || error_number == EPERM))
            return open_directly(target);
        return make_file_open_error(target.native(), error_number, file_direction::write);
    }
    if (plan.exists) {
        // The new file takes the earlier one's owner (when allowed) and mode.
        if (plan.status.st_uid != ::geteuid() || plan.status.st_gid != ::getegid()) {
            [[maybe_unused]] const int owned = ::fchown(fd, plan.status.st_uid, plan.status.st_gid);
        }
        if (::fchmod(fd, plan.status.st_mode & 07777) != 0) {
            const int error_number = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return make_file_open_error(target.native(), error_number, file_direction::write);
        }
    }
    FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        const int error_number = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return make_file_open_error(target.native(), error_number, file_direction::write);
    }
    return replacing_file(stream, std::move(temp), plan.file);
}

namespace {

result<replacing_file> open_directly(const fs::path& path)
{
    auto opened = open_file_for_write(path);
    if (!opened)
        return unexpected{std::move(opened.error())};
    return replacing_file::writing_directly(*opened);
}

} // namespace

result<void> replacing_file::commit(const std::source_location& where)
{
    FILE* stream = std::exchange(stream_, nullptr);
    bool whole = stream != nullptr && std::ferror(stream) == 0;
    if (stream != nullptr) {
        whole = std::fflush(stream) == 0 && whole;
        // A replacement must be on the disk before it takes the earlier file's name.
        if (!temp_.empty() && ::fsync(fileno(stream)) != 0 && errno != EINVAL && errno != ENOTSUP)
            whole = false;
        whole = std::fclose(stream) == 0 && whole;
    }
    if (!temp_.empty()) {
        if (whole && ::rename(temp_.c_str(), target_.c_str()) == 0) {
            temp_.clear();
        } else if (whole) {
            // A file mounted on its own place cannot be replaced: it takes the
            // finished bytes in place, as it always could.
            whole = (errno == EBUSY || errno == EXDEV) && copy_file_into(temp_, target_);
        }
        discard();
    }
    if (!whole)
        return unexpected{make_error(201, "Failed to write file", log_level_error, where)};
    return {};
}

result<void> write_file(const std::filesystem::path& path, std::span<const std::byte> bytes)
{
    auto opened = replacing_file::open(path);
    if (!opened)
        return unexpected{std::move(opened.error())};
    // fwrite of one item of zero bytes reports 0 items: an empty span is simply an empty file.
    if (!bytes.empty() && std::fwrite(bytes.data(), bytes.size(), 1, opened->stream()) != 1)
        return unexpected{make_error(201, "Failed to write file")};
    // What stays in the stream's buffer is written on commit: a full disk may show only there.
    return opened->commit();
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
