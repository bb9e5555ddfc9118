/*
 * Checks how files are written, read and replaced, together with two small helpers for thread
 * names and timing logs. The file tests work in a temporary folder of their own, let the call run
 * on real files, devices, a pipe or a mount, and compare the error code and usually the message,
 * since callers see both. What root may do differs from what other users may do, so some tests
 * skip themselves for one or the other. Changes to the state of a thread or of the whole process
 * are undone, or made in a thread or process of their own.
 */
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log_capture.h"
#include "mervandl/util/file_util.h"
#include "mervandl/util/profiler.h"
#include "mervandl/util/thread_name.h"
#include "own_process.h"
#include "replacing_save.h"

using namespace ovk::impl;
namespace fs = std::filesystem;

namespace {

// Borrows the bytes of text without a terminator, so "abc" gives 3 bytes. The text must outlive
// the span.
std::span<const std::byte> bytes_of(std::string_view text)
{
    return std::as_bytes(std::span{text.data(), text.size()});
}

class FileUtil : public ::testing::Test
{
protected:
    void SetUp() override { dir_ = ovk::test::make_temp_dir("file"); }
    void TearDown() override
    {
        // Errors are collected here and ignored, so that a failed clean-up step does not fail the
        // test.
        std::error_code ec;
        // Tests leave folders and files without permissions, and a user other than root could not
        // empty such a folder. The permissions are therefore given back before anything is
        // removed.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        // The walk enters a folder only when it moves on from that entry, so the folder has its
        // permissions back by then.
        for (auto& entry : fs::recursive_directory_iterator(dir_, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

} // namespace

TEST_F(FileUtil, WriteThenReadBack)
{
    const auto file = dir_ / "three.bin";
    ASSERT_TRUE(write_file(file, bytes_of("abc")).has_value());
    auto read = read_file(file);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ(std::memcmp(read->data(), "abc", 3), 0);

    // Rewriting truncates.
    ASSERT_TRUE(write_file(file, bytes_of("z")).has_value());
    // One byte, not three: "z" over "abc" must not leave "zbc".
    EXPECT_EQ(fs::file_size(file), 1u);
}

TEST_F(FileUtil, EmptyWriteGivesAnEmptyFile)
{
    const auto file = dir_ / "empty.bin";
    // Gives the empty write something to clear. On a missing file, size 0 would not show that old
    // content goes.
    ASSERT_TRUE(write_file(file, bytes_of("old content")).has_value());
    // The empty span has a null data pointer, which must not be taken for an error.
    auto written = write_file(file, {});
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_EQ(fs::file_size(file), 0u);
    auto read = read_file(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->empty());
}

TEST_F(FileUtil, OpenFailures)
{
    // Several levels are missing, and write_file must report that instead of creating them.
    const auto missing_dir = dir_ / "no" / "such" / "dir" / "x.bin";
    auto w = write_file(missing_dir, bytes_of("x"));
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().code(), 203);
    EXPECT_EQ(w.error().message(), "Failed to open file '" + missing_dir.string() + "': Path not found");

    auto r = read_file(dir_ / "missing.bin");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), 203);

    // Opening a directory for writing fails with EISDIR: code 1 with the system's text.
    auto d = write_file(dir_, bytes_of("x"));
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().code(), 1);
    EXPECT_EQ(d.error().message(),
              "Failed to open file '" + dir_.string() + "' for writing (" + std::strerror(EISDIR) + ")");
}

// The error number is passed in, so cases that are hard to bring about with a real file, such as
// EMFILE, can be checked too.
TEST(FileOpenError, MessagesByErrno)
{
    struct Case
    {
        int error_number;
        file_direction direction;
        int32_t code;
        std::string message;
    };
    // The direction shows only in the general message with code 1: EROFS gives "for writing",
    // EMFILE "for reading". EACCES reads the same both ways.
    const Case cases[] = {
        {EACCES, file_direction::write, 202, "Failed to open file 'p': Access denied."},
        {EACCES, file_direction::read, 202, "Failed to open file 'p': Access denied."},
        {EINVAL, file_direction::write, 7, "Failed to open file 'p': The path is invalid"},
        {ENOENT, file_direction::read, 203, "Failed to open file 'p': Path not found"},
        {EROFS, file_direction::write, 1, std::string("Failed to open file 'p' for writing (") + std::strerror(EROFS) + ")"},
        {EMFILE, file_direction::read, 1, std::string("Failed to open file 'p' for reading (") + std::strerror(EMFILE) + ")"},
    };
    for (const auto& c : cases) {
        auto e = make_file_open_error("p", c.error_number, c.direction);
        EXPECT_EQ(e.error().code(), c.code) << c.error_number;
        EXPECT_EQ(e.error().message(), c.message);
    }
}

TEST_F(FileUtil, WriteThatFailsOnCloseIsAnError)
{
    // /dev/full takes the small write into the stream's buffer and refuses it on the flush.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    auto w = write_file("/dev/full", bytes_of("abc"));
    ASSERT_FALSE(w.has_value());
    // 201 tells a failed write from a failed open: the device opens without trouble and refuses
    // the bytes later.
    EXPECT_EQ(w.error().code(), 201);
    EXPECT_EQ(w.error().message(), "Failed to write file");
}

TEST_F(FileUtil, FilesThatCannotBeHeldGiveTheirOwnError)
{
    // A file far larger than memory, without the disk space (sparse).
    const auto huge = dir_ / "huge.bin";
    {
        // Only creates the file, because resize_file needs an existing one; the inner scope closes
        // it first.
        std::ofstream create(huge);
    }
    // Pages of physical memory times the page size: 1048576 pages of 4096 bytes are 4 GiB, and the
    // file is then made 8 GiB long.
    const auto memory = static_cast<uintmax_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uintmax_t>(sysconf(_SC_PAGESIZE));
    std::error_code ec;
    // A file system may not allow a file of this size. The error is kept in ec, and the case is
    // then left out below.
    fs::resize_file(huge, memory * 2, ec);
    struct Case {
        fs::path path;
        int code;
        std::string text; // part of the message
    };
    // Reading a folder gives code 7, unlike writing to one, which gives 1. The two devices have no
    // usable size: one ends at once, the other never does.
    std::vector<Case> cases{
        {dir_, 7, "Failed to open file '" + dir_.string() + "': The path is invalid"},
        {"/dev/null", 204, "'/dev/null'"},
        {"/dev/zero", 204, "'/dev/zero'"},
    };
    if (!ec)
        cases.push_back({huge, 204, "'" + huge.string() + "'"});
    for (const auto& c : cases) {
        if (!fs::exists(c.path))
            continue;
        SCOPED_TRACE(c.path.string());
        auto r = read_file(c.path);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code(), c.code);
        EXPECT_NE(r.error().message().find(c.text), std::string::npos) << r.error().message();
    }
}

TEST_F(FileUtil, UnsizableFileFailsCleanly)
{
    // A pipe cannot be sized by seeking.
    const auto fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader gives up before the writer writes: take EPIPE instead of the signal.
    auto* previous = std::signal(SIGPIPE, SIG_IGN);
    // Opening a fifo blocks until its other end is opened too, so the writer needs its own thread,
    // and join() returns only because read_file opens the reading end.
    std::thread writer([&] {
        std::ofstream out(fifo);
        out << "data";
    });
    auto r = read_file(fifo);
    writer.join();
    // Restored only after the join: the stream may write as late as its destructor, at the end of
    // the writer's thread.
    std::signal(SIGPIPE, previous);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), 204);
}

// Run as an unprivileged user (the test runner drops root with setpriv), since
// root may write into a read-only directory.
TEST_F(FileUtil, UnprivilegedAccessDenied)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "needs a non-root user";
    const auto ro = dir_ / "readonly";
    fs::create_directories(ro);
    // Without write permission the folder can still be entered and listed, but takes no new file.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    const auto file = ro / "x.bin";
    auto w = write_file(file, bytes_of("x"));
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().code(), 202);
    EXPECT_EQ(w.error().message(), "Failed to open file '" + file.string() + "': Access denied.");

    const auto secret = dir_ / "secret.bin";
    ASSERT_TRUE(write_file(secret, bytes_of("x")).has_value());
    // Taken away only after the write, which needs them.
    fs::permissions(secret, fs::perms::none);
    auto r = read_file(secret);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), 202);
}

TEST_F(FileUtil, AFailedWriteKeepsTheEarlierFile)
{
    // The text is long and repeats every 23 letters, which fits no power-of-two block. Byte 4096
    // is 'c' and not 'a' (4096 % 23 is 2), so a lost or doubled block of that size shows as a
    // shift.
    std::string bytes(20000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + i % 23);
    ovk::test::check_replacing_save(
        dir_,
        [&bytes](const fs::path& p) {
            auto w = write_file(p, bytes_of(bytes));
            // The message is copied into a string because w, which holds it, ends with this
            // lambda.
            return w ? ovk::test::save_outcome{true, 0, {}}
                     : ovk::test::save_outcome{false, w.error().code(), std::string(w.error().message())};
        },
        {bytes, 201, "Failed to write file"});
}

// The stream a replacing_file hands out is the new file: the target keeps its
// bytes until the commit, and a file never committed is removed.
TEST_F(FileUtil, TheTargetChangesOnlyOnCommit)
{
    const auto file = dir_ / "keep.bin";
    ovk::test::put_file(file, "earlier", 0644);
    {
        auto opened = replacing_file::open(file);
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        EXPECT_FALSE(opened->writes_directly());
        ASSERT_GE(std::fputs("abandoned", opened->stream()), 0);
        // Pushes the text out of the stream's buffer. Without it, an unchanged target could merely
        // mean that nothing had been written yet.
        std::fflush(opened->stream());
        EXPECT_EQ(ovk::test::file_bytes(file), "earlier");
        EXPECT_EQ(ovk::test::names_in(dir_).size(), 2u); // the target and the new file
    }
    EXPECT_EQ(ovk::test::file_bytes(file), "earlier");
    EXPECT_EQ(ovk::test::names_in(dir_), std::vector<std::string>{"keep.bin"});

    // The second round uses the same target, now with a commit, so the only difference is that
    // call.
    auto opened = replacing_file::open(file);
    ASSERT_TRUE(opened.has_value());
    std::fputs("replaced", opened->stream());
    std::fflush(opened->stream());
    EXPECT_EQ(ovk::test::file_bytes(file), "earlier");
    ASSERT_TRUE(opened->commit().has_value());
    EXPECT_EQ(ovk::test::file_bytes(file), "replaced");
    EXPECT_EQ(ovk::test::names_in(dir_), std::vector<std::string>{"keep.bin"});

    // A device or a folder must not be replaced by a rename. Refusing to open it is accepted; if
    // it does open, it has to be written directly.
    for (const fs::path& direct : {fs::path("/dev/null"), dir_}) {
        auto d = replacing_file::open(direct);
        if (d.has_value()) {
            EXPECT_TRUE(d->writes_directly()) << direct;
        }
    }
}

// A file mounted on its own place (a settings file bind-mounted into a
// container) cannot be replaced by a rename: it takes the finished bytes in place.
TEST_F(FileUtil, AFileMountedOnItsOwnPlaceIsWrittenInPlace)
{
    // Being root is not enough, as a container may forbid new mount namespaces, so a trial run
    // finds out first.
    if (geteuid() != 0 || std::system("unshare -m --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs a mount namespace of its own";
    // A local copy lets the lambda capture the path by value instead of the fixture's this
    // pointer.
    const fs::path dir = dir_;
    ovk::test::in_own_process([dir] {
        ASSERT_EQ(unshare(CLONE_NEWNS), 0);
        // Mounts may be shared between namespaces. Making them all private first keeps the bind
        // mount below from showing up outside this process.
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        const fs::path source = dir / "source";
        const fs::path target = dir / "target";
        ovk::test::put_file(source, "mounted", 0644);
        ovk::test::put_file(target, "earlier", 0644);
        // Both files must exist before the mount. From here on target is another name for the file
        // source, and its own "earlier" is hidden.
        ASSERT_EQ(mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0);
        auto w = write_file(target, bytes_of("replaced in place"));
        ASSERT_TRUE(w.has_value()) << w.error().message();
        EXPECT_EQ(ovk::test::file_bytes(target), "replaced in place");
        // The same bytes under both names show that the mounted file itself was written. The
        // folder listing after it shows that no temporary file stayed behind.
        EXPECT_EQ(ovk::test::file_bytes(source), "replaced in place");
        EXPECT_EQ(ovk::test::names_in(dir), (std::vector<std::string>{"source", "target"}));
        umount(target.c_str());
    });
}

// Permissions stay the earlier file's and the folder's: a read-only file is
// refused as before, and a writable file in a folder that takes no new files
// is still written (in place, the only way it can be).
TEST_F(FileUtil, UnprivilegedPermissionsOfTheEarlierFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "needs a non-root user";
    const auto readonly_file = dir_ / "readonly.bin";
    // The folder is writable here, so a rename over this file would succeed whatever its mode. The
    // refusal has to come from looking at the file's own permission.
    ovk::test::put_file(readonly_file, "earlier", 0444);
    auto w = write_file(readonly_file, bytes_of("new"));
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().code(), 202);
    EXPECT_EQ(w.error().message(), "Failed to open file '" + readonly_file.string() + "': Access denied.");
    EXPECT_EQ(ovk::test::file_bytes(readonly_file), "earlier");

    const auto closed_dir = dir_ / "closed";
    fs::create_directories(closed_dir);
    const auto inside = closed_dir / "x.bin";
    ovk::test::put_file(inside, "earlier", 0644);
    // Closed only now, since the file inside could not be created afterwards.
    fs::permissions(closed_dir, fs::perms::owner_read | fs::perms::owner_exec);
    auto in_place = write_file(inside, bytes_of("new"));
    ASSERT_TRUE(in_place.has_value()) << in_place.error().message();
    EXPECT_EQ(ovk::test::file_bytes(inside), "new");
}

TEST(ThreadName, LongNameIsRefused)
{
    // Runs in a thread of its own so that the test runner's thread keeps its name.
    std::thread([] {
        ASSERT_EQ(set_thread_name("ovk:short"), 0);
        // Linux takes at most 15 characters and a terminator. This name has 20 and must be
        // refused, not cut short, so the earlier name is still there below.
        EXPECT_NE(set_thread_name("a-name-of-20-chars!!"), 0);
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "ovk:short");
    }).join();
}

using ProfilerLog = ovk::test::LogCapture;

TEST_F(ProfilerLog, LogsOnceAtTrace)
{
    start_logging(spdlog::level::off, spdlog::level::trace);
    {
        Profiler p("enum_devices");
        p.stop();
        // Neither the second stop nor the destructor may log again. The two profilers then give
        // two records of two lines each, which puts the second record at l[2].
        p.stop();
    }
    { Profiler scoped("scope_end"); }
    auto l = lines();
    // The message ends in a newline of its own, so each record is followed by an empty line.
    ASSERT_EQ(l.size(), 4u);
    EXPECT_NE(l[0].find("[  trace]"), std::string::npos) << l[0];
    EXPECT_NE(l[0].find("] enum_devices: "), std::string::npos) << l[0];
    EXPECT_TRUE(l[0].ends_with(" us")) << l[0];
    EXPECT_NE(l[2].find("] scope_end: "), std::string::npos) << l[2];
}
