/*
 * Checks how producer files are located: which directories are searched, which entries in them
 * count, and what is logged on the way. Each test builds a small tree under the temporary
 * directory, points an environment variable at it and compares the returned paths. Environment
 * changes are undone by scoped objects, so tests sharing a process do not affect one another. The
 * last test goes one step further and loads what the lookup found.
 */
#include "consumer_test_support.h"
#include "gentl_consumer/gentl_discovery.h"
#include "gentl_consumer/gentl_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace consumer_test;
using namespace GenTL::Consumer;
namespace fs = std::filesystem;
using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;

namespace {

// Sets or clears one environment variable for the life of the object.
class EnvVar {
public:
    // A null value clears the variable, while an empty string sets it to empty, a difference the
    // lookup tests rely on. Only the name's pointer is kept, so the name must outlive the object.
    EnvVar(const char* name, const char* value) : name_(name)
    {
        // Copied into a string at once, because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class Discovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's trees.
        // Anything left by an earlier run with the same id is removed first.
        root = fs::temp_directory_path() / ("ovk_gentl_discovery_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "a");
        fs::create_directories(root / "b");
    }
    void TearDown() override
    {
        // One test takes the read permission away from this directory, and remove_all could not
        // list it without getting that back.
        fs::permissions(root / "a", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    void touch(const fs::path& p) { std::ofstream(p) << "x"; }

    fs::path root;
    LogCapture log;
    // Cleared for every test in the fixture, so a value from the caller's environment cannot
    // switch the lookup to local mode.
    EnvVar no_local{"MER_GENTL_CONSUMER_LOCAL_ENUM", nullptr};
};

std::vector<fs::path> sorted(std::vector<fs::path> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST_F(Discovery, NoVariableAndNoLocalLookupFindsNothing)
{
    EnvVar path("GENICAM_GENTL64_PATH", nullptr);
    bool local = false;
    EXPECT_TRUE(find_cti_files(local).empty());
    EXPECT_TRUE(log.has(warn, "Environment variable not set: 'GENICAM_GENTL64_PATH'"));
}

TEST_F(Discovery, DirectoryListKeepsFirstOccurrencesAndEmptyParts)
{
    // Parts are compared as paths, so "/a//b" and "/a/b" count as one directory. An empty part
    // between two colons is kept, but a wholly empty value gives no directories, and being set it
    // draws no warning.
    struct Case {
        const char* value;
        std::vector<fs::path> dirs;
    };
    const Case cases[] = {
        {"/a:/b:/a", {"/a", "/b"}},
        {"/a::/b:", {"/a", "", "/b"}},
        {"/a//b:/a/b", {"/a//b"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EnvVar path("GENICAM_GENTL64_PATH", c.value);
        log.clear();
        bool local = false;
        EXPECT_EQ(generate_cti_directory_list(local), c.dirs) << c.value;
        EXPECT_FALSE(log.has(warn, "Environment variable not set: 'GENICAM_GENTL64_PATH'"));
    }
}

TEST_F(Discovery, SameFileNameInTwoDirectoriesIsListedTwiceAndRepeatsOnce)
{
    touch(root / "a" / "p.cti");
    touch(root / "b" / "p.cti");
    // The third part repeats the first with a trailing slash. The two differ as paths, yet both
    // yield a/p.cti once the file name is appended, so the repeat has to be recognised among the
    // files.
    const std::string value = (root / "a").string() + ":" + (root / "b").string() + ":" + (root / "a").string() + "/";
    EnvVar path("GENICAM_GENTL64_PATH", value.c_str());
    bool local = false;
    auto files = find_cti_files(local);
    EXPECT_EQ(files, (std::vector<fs::path>{root / "a" / "p.cti", root / "b" / "p.cti"}));
}

TEST_F(Discovery, OnlyExactCtiExtensionMatchesWhateverTheEntryIs)
{
    const auto dir = root / "a";
    touch(dir / "a.cti");
    touch(dir / "b.CTI");
    touch(dir / "c.cti.bak");
    // A name that is only a leading dot and letters has no extension in std::filesystem, so this
    // one must not match.
    touch(dir / ".cti");
    fs::create_directories(dir / "d.cti");
    // A dangling link: the match goes by name alone and does not need the target to exist.
    fs::create_symlink(dir / "missing", dir / "e.cti");
    // Directory iteration has no defined order, so the result is sorted before the comparison.
    auto files = sorted(enum_cti_files(dir));
    EXPECT_EQ(files, (std::vector<fs::path>{dir / "a.cti", dir / "d.cti", dir / "e.cti"}));
    EXPECT_TRUE(log.has(debug, "Searching directory '" + dir.string() + "'"));
    EXPECT_TRUE(log.has(debug, "Found GenTL producer file '" + (dir / "a.cti").string() + "'"));
}

TEST_F(Discovery, MissingAndEmptyDirectoriesAreLoggedAtDebugLevel)
{
    EXPECT_TRUE(enum_cti_files(root / "nope").empty());
    EXPECT_TRUE(log.has(debug, "Directory '" + (root / "nope").string() + "' does not exist"));
    EXPECT_TRUE(enum_cti_files("").empty());
    EXPECT_TRUE(log.has(debug, "Directory '' does not exist"));
    // A regular file given in place of a directory yields an empty list too.
    touch(root / "file");
    EXPECT_TRUE(enum_cti_files(root / "file").empty());
}

TEST_F(Discovery, UnreadableDirectoryGivesEmptyListAndAnErrorLine)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    touch(root / "a" / "p.cti");
    // Execute without read lets the directory be reached but not listed, so the failure arises
    // when its entries are read.
    fs::permissions(root / "a", fs::perms::owner_exec, fs::perm_options::replace);
    EXPECT_TRUE(enum_cti_files(root / "a").empty());
    auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogLine& l) {
        return l.level == err && l.text.starts_with("Filesystem Operation failed. Error: '");
    }));
}

TEST_F(Discovery, LocalLookupUsesTheLibrarysOwnDirectory)
{
    touch(root / "a" / "x.cti");
    EnvVar path("GENICAM_GENTL64_PATH", (root / "a").c_str());
    const auto own = GenTL::Util::own_library_path();
    // remove_filename keeps the trailing slash, which the check on the last character below
    // depends on.
    const auto expected = fs::path(own).remove_filename();

    bool local = true;
    EXPECT_EQ(generate_cti_directory_list(local), std::vector<fs::path>{expected});
    EXPECT_TRUE(log.has(info, "MER_GENTL_CONSUMER_LOCAL_ENUM set, switching to local lookup"));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected.native().back(), '/');

    // The variable chooses local lookup even when set to the empty value, and
    // then the producer next to the library is what is found.
    const auto beside = expected / ("ovk_local_lookup_" + std::to_string(getpid()) + ".cti");
    fs::copy_file(fake_path(), beside, fs::copy_options::overwrite_existing);
    EnvVar local_env("MER_GENTL_CONSUMER_LOCAL_ENUM", "");
    // With the argument false, only the variable can bring about local lookup here.
    local = false;
    EXPECT_EQ(generate_cti_directory_list(local), std::vector<fs::path>{expected});
    auto files = find_cti_files(local);
    // Removed before the checks, which need just the returned paths, so no producer stays beside
    // the library.
    fs::remove(beside);
    EXPECT_NE(std::find(files.begin(), files.end(), beside), files.end());
    // GENICAM_GENTL64_PATH is not read at all.
    EXPECT_EQ(std::find(files.begin(), files.end(), root / "a" / "x.cti"), files.end());
}

TEST_F(Discovery, LoadsEveryProducerFoundThroughTheVariable)
{
    const auto dir = fake_dir();
    EnvVar path("GENICAM_GENTL64_PATH", dir.c_str());
    bool local = false;
    auto files = sorted(find_cti_files(local));
    // Stops here if too few files turn up, since the loop would pass on an empty list without
    // loading anything.
    ASSERT_GE(files.size(), 3u);
    for (const auto& f : files)
        EXPECT_TRUE(GenTL::Consumer::gentl_dll::load(f, 0, false)) << f;
}
