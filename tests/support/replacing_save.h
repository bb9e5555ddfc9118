#pragma once
// Checks that a save replaces its file only once the file is whole: a save
// that fails part-way (the file-size limit stands in for a full disk) keeps
// the earlier file byte for byte and leaves no file of its own behind; a save
// that succeeds writes its bytes, keeps the earlier file's mode, writes
// through a symbolic link to the file it names, and still writes a pipe or
// /dev/stdout directly.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ovk::test {

struct save_outcome
{
    bool ok = false;
    int code = 0;
    std::string message;
};

// Saves to the path and reports the call's result and last error.
using save_to_path = std::function<save_outcome(const std::filesystem::path&)>;

// Lowers the file-size limit for the scope; a write past it fails with EFBIG
// (as one on a full disk fails with ENOSPC) instead of raising SIGXFSZ.
class file_size_limit
{
public:
    explicit file_size_limit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
    bool ok_ = false;
};

inline std::string file_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void put_file(const std::filesystem::path& file, const std::string& bytes, mode_t mode)
{
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    ::chmod(file.c_str(), mode);
}

inline std::vector<std::string> names_in(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline mode_t mode_of(const std::filesystem::path& file)
{
    struct stat status {};
    ::stat(file.c_str(), &status);
    return status.st_mode & 07777;
}

inline mode_t process_umask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The expected bytes of a good save, and the error of a save that runs out of
// room part-way (code 201 and the writer's text).
struct replacing_save_expectation
{
    std::string bytes;
    int failure_code = 201;
    std::string failure_message; // the last error's text ends with it
    bool through_pipe = true;    // the format needs no seeking
};

// Runs every case in a fresh folder under `root`.
inline void check_replacing_save(const std::filesystem::path& root, const save_to_path& save,
                                 const replacing_save_expectation& expect)
{
    namespace fs = std::filesystem;
    ASSERT_GE(expect.bytes.size(), 64u);
    // An earlier file that differs from every good save: one marker per case.
    const std::string earlier_a(expect.bytes.size(), 'A');
    const std::string earlier_b(expect.bytes.size() / 3, 'B');
    const rlim_t room = expect.bytes.size() / 2;

    struct Case
    {
        const char* name;
        bool link;           // save through a symbolic link "link" to "target"
        bool earlier;        // "target" holds an earlier file
        std::string earlier_bytes;
        mode_t earlier_mode;
        bool limited;        // room for half the file
    };
    const Case cases[] = {
        {"over an earlier file, no room", false, true, earlier_a, 0640, true},
        {"over a shorter earlier file, no room", false, true, earlier_b, 0604, true},
        {"no earlier file, no room", false, false, {}, 0, true},
        {"over an earlier file", false, true, earlier_b, 0604, false},
        {"over an earlier file of the same size", false, true, earlier_a, 0640, false},
        {"no earlier file", false, false, {}, 0, false},
        {"through a link, no room", true, true, earlier_a, 0640, true},
        {"through a link", true, true, earlier_b, 0604, false},
        {"through a dangling link", true, false, {}, 0, false},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / ("case" + std::to_string(run++));
        fs::create_directories(dir);
        const fs::path target = dir / "target";
        const fs::path link = dir / "link";
        if (c.earlier)
            put_file(target, c.earlier_bytes, c.earlier_mode);
        if (c.link)
            fs::create_symlink("target", link);
        std::vector<std::string> names_before = names_in(dir);

        save_outcome got;
        {
            file_size_limit limit(c.limited ? room : RLIM_INFINITY);
            ASSERT_TRUE(limit.ok());
            got = save(c.link ? link : target);
        }

        if (c.limited) {
            EXPECT_FALSE(got.ok);
            EXPECT_EQ(got.code, expect.failure_code) << got.message;
            EXPECT_TRUE(got.message.ends_with(expect.failure_message)) << got.message;
            EXPECT_EQ(names_in(dir), names_before) << "a file of the failed save was left behind";
            if (c.earlier) {
                EXPECT_TRUE(file_bytes(target) == c.earlier_bytes) << "the earlier file was changed";
                EXPECT_EQ(mode_of(target), c.earlier_mode);
            }
        } else {
            ASSERT_TRUE(got.ok) << got.code << ": " << got.message;
            if (!c.earlier && !c.link)
                names_before.push_back("target");
            if (!c.earlier && c.link)
                names_before = {"link", "target"};
            EXPECT_EQ(names_in(dir), names_before);
            EXPECT_TRUE(file_bytes(target) == expect.bytes) << "the saved bytes differ";
            EXPECT_EQ(mode_of(target), c.earlier ? c.earlier_mode : (0666 & ~process_umask()));
        }
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced";
            EXPECT_EQ(fs::read_symlink(link), "target");
        }
    }

    // A pipe is written directly, with every byte, and stays a pipe.
    if (expect.through_pipe) {
        SCOPED_TRACE("a FIFO");
        const fs::path dir = root / "fifo";
        fs::create_directories(dir);
        const fs::path fifo = dir / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        std::thread reader([&] { received = file_bytes(fifo); });
        const save_outcome got = save(fifo);
        reader.join();
        EXPECT_TRUE(got.ok) << got.code << ": " << got.message;
        EXPECT_TRUE(received == expect.bytes) << received.size() << " bytes through the pipe";
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"fifo"});
        EXPECT_TRUE(fs::is_fifo(fifo));
    }

    // /dev/stdout names the open standard output, here a file opened for
    // appending: a save writes into that open file, so what the process writes
    // afterwards follows the saved bytes in the same file.
    {
        SCOPED_TRACE("/dev/stdout");
        const fs::path dir = root / "stdout";
        fs::create_directories(dir);
        const fs::path out = dir / "out";
        std::fflush(stdout);
        const int saved_stdout = ::dup(1);
        const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(file, 0);
        ::dup2(file, 1);
        ::close(file);
        const save_outcome got = save("/dev/stdout");
        const bool tail_written = ::write(1, "tail", 4) == 4;
        ::dup2(saved_stdout, 1);
        ::close(saved_stdout);
        EXPECT_TRUE(got.ok) << got.code << ": " << got.message;
        EXPECT_TRUE(tail_written);
        EXPECT_TRUE(file_bytes(out) == expect.bytes + "tail") << file_bytes(out).size() << " bytes in the file";
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"out"});
    }
}

} // namespace ovk::test
