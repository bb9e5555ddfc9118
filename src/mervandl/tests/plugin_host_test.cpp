// The plug-in host end to end: each case runs the probe program in a child
// process on a copy of libovkcore in a scratch directory, beside the plug-ins
// the case installs, because the registry is built once per process from the
// library's own directory.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string, not an exception: inserting the unopened
// buffer only sets the stream's fail bit. A run that left no output therefore shows up in the
// later text checks.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts matches that don't overlap, since each search resumes behind the last match: "aa" occurs
// once in "aaa". The part must not be empty, or the search would stay at the same position
// forever.
size_t count_of(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Inside single quotes the shell takes spaces and dollar signs literally, so each value reaches
// the probe as one argument. The 2 in the reservation is for the quotes.
std::string shell_quoted(const fs::path& path)
{
    std::string text;
    text.reserve(path.native().size() + 2);
    text += '\'';
    text += path.native();
    text += '\'';
    return text;
}

// status holds the raw result of std::system, not a decoded exit code, so tests compare it with 0
// only. Starting at -1 keeps an unfilled result from looking like success.
struct ProbeRun {
    int status = -1;
    std::string out;
    std::string err;
};

// lib_ and work_ are siblings under root_, which lets a case name the library as
// "../lib/libovkcore.so" from the probe's working directory. The captured output goes to root_
// itself, outside both directories.
class PluginHost : public ::testing::Test {
protected:
    // Besides the framework, the scenario loop calls this directly, so it has to set all three
    // paths anew. The filesystem calls throw on failure, which ends the case before any probe
    // runs.
    void SetUp() override
    {
        root_ = ovk::test::make_temp_dir("plugins");
        lib_ = root_ / "lib";
        work_ = root_ / "work";
        fs::create_directories(lib_);
        fs::create_directories(work_);
        // A copy, not a link: the loader reports the path it opened.
        fs::copy_file(OVK_TEST_CORE_LIBRARY, lib_ / "libovkcore.so");
    }
    // Removes the recorded videos and captured output too, so a test must read them before it
    // ends.
    void TearDown() override { fs::remove_all(root_); }

    static fs::path plugin(const std::string& stem) { return fs::path(OVK_TEST_PLUGIN_DIR) / (stem + ".so"); }

    // Has to come before run(), because the child process does the searching. An empty list copies
    // nothing; copying a stem twice into one directory throws.
    void install(const std::vector<std::string>& stems, const fs::path& into)
    {
        for (const std::string& stem : stems)
            fs::copy_file(plugin(stem), into / (stem + ".so"));
    }
    void install(const std::vector<std::string>& stems) { install(stems, lib_); }

    // Builds one shell line and waits for it. With work_ as /t/work, the step display gives: cd
    // '/t/work' && env -u OVK_DEBUG -u OVK_DEBUG_LOG_FILE '<probe>' '/t/lib/libovkcore.so'
    // 'display' >'/t/out.txt' 2>'/t/err.txt'. An empty library selects the copy in lib_; a
    // relative one is resolved from work_. Each run overwrites the output of the one before.
    ProbeRun run(const std::vector<std::string>& steps, const std::string& library = {},
                 const std::vector<std::string>& environment = {})
    {
        std::string command = "cd ";
        command += shell_quoted(work_);
        // Removing both variables keeps the settings of whoever runs the tests from changing the
        // log that the cases check.
        command += " && env -u OVK_DEBUG -u OVK_DEBUG_LOG_FILE ";
        for (const std::string& setting : environment) {
            // The whole NAME=value may be quoted because env parses it, not the shell. Settings
            // must stand before the probe's path, since env runs the first word that isn't an
            // assignment.
            command += shell_quoted(fs::path(setting));
            command += ' ';
        }
        command += shell_quoted(OVK_TEST_PLUGIN_PROBE);
        command += ' ';
        command += shell_quoted(library.empty() ? lib_ / "libovkcore.so" : fs::path(library));
        for (const std::string& step : steps) {
            command += ' ';
            command += shell_quoted(fs::path(step));
        }
        // The shell opens both output files after the cd, so root_ has to be an absolute path. The
        // space before "2>" matters: without it the 2 would become part of the first file's name.
        command += " >";
        command += shell_quoted(root_ / "out.txt");
        command += " 2>";
        command += shell_quoted(root_ / "err.txt");
        ProbeRun result;
        // Returns only after the child has ended, so both files are complete when they are read.
        result.status = std::system(command.c_str());
        result.out = read_file(root_ / "out.txt");
        result.err = read_file(root_ / "err.txt");
        return result;
    }

    fs::path root_;
    fs::path lib_;
    fs::path work_;
};

// A macro, so that a failure is reported at the caller's line. The check isn't fatal, and text is
// evaluated again for the message when it fails.
#define EXPECT_CONTAINS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)

// One bad or odd plug-in per row, each in a process of its own.
struct Scenario {
    const char* name;
    std::vector<std::string> plugins; // test plug-ins to install
    const char* odd_entry;            // "file" or "dir": a non-library with a plug-in name, or null
    // Passed to the probe in this order, one argument each.
    std::vector<std::string> steps;
    std::vector<std::string> in_log; // {lib} stands for the plug-in directory
    // Looked for in standard output, while in_log is looked for in standard error. An empty list
    // checks nothing on its side.
    std::vector<std::string> in_output;
};

// Replaces the first {lib} only; 5 is the length of that marker. The table is fixed while lib_
// changes with each row, so the path can be filled in only when the row runs.
std::string with_lib(const std::string& text, const fs::path& lib)
{
    const size_t at = text.find("{lib}");
    return at == std::string::npos ? text : text.substr(0, at) + lib.string() + text.substr(at + 5);
}

// The code tells how far a plug-in got. With code=7 nothing was registered for the requested type;
// code=1 or code=2 means the factory was reached and failed, threw or returned nothing. So fx_api2
// is refused while fx_api4 is accepted, its own message coming back. The space after "code=7"
// keeps a longer number such as 70 from matching.
const Scenario scenarios[] = {
    {"text file", {}, "file", {"writer:0"},
     {"Failed to load library {lib}/libovkplugin_fake.so: Exec format error"},
     {"writer:0: code=7 ovk_videowriter_create: No video writer library loaded for type 0"}},
    {"directory", {}, "dir", {"display"},
     {"Failed to load library {lib}/libovkplugin_dir.so: Exec format error"},
     {"display: code=7 ovk_display_create_external_opengl: No external OpenGL display library loaded"}},
    {"no export", {"libovkplugin_fx_noexport"}, nullptr, {"writer:0"},
     {"Missing function ovk_plugin_get_info in {lib}/libovkplugin_fx_noexport.so"},
     {"writer:0: code=7 "}},
    {"plug-in API 2", {"libovkplugin_fx_api2"}, nullptr, {"writer:0"},
     {"Plugin API version is 2, expected 3. Ignoring plugin 'fx_api2'"}, {"writer:0: code=7 "}},
    {"plug-in API 4", {"libovkplugin_fx_api4"}, nullptr, {"writer:0"}, {},
     {"writer:0: code=1 ovk_videowriter_create: Failed to create video writer: fx_api4 writer 0"}},
    {"no items", {"libovkplugin_fx_noitems"}, nullptr, {"writer:0"},
     {"Plugin declares 0 items. Ignoring plugin 'fx_noitems'"}, {"writer:0: code=7 "}},
    {"null item of two", {"libovkplugin_fx_nullitem"}, nullptr, {"writer:0", "writer:1"},
     {"Video writer info is null"},
     {"writer:0: code=1 ovk_videowriter_create: Failed to create video writer: fx_nullitem writer 0",
      "writer:1: code=7 ovk_videowriter_create: No video writer library loaded for type 1"}},
    {"writer API 4", {"libovkplugin_fx_vidwrite4"}, nullptr, {"writer:0"},
     {"Plugin vidwrite API is 4, expected 5"}, {"writer:0: code=7 "}},
    {"display API 8", {"libovkplugin_fx_display8"}, nullptr, {"display"},
     {"Plugin display API is 8, expected 9"}, {"display: code=7 "}},
    {"null record", {"libovkplugin_fx_nullinfo"}, nullptr, {"writer:0"},
     {"ovk_plugin_get_info returned NULL in {lib}/libovkplugin_fx_nullinfo.so"}, {"writer:0: code=7 "}},
    {"null item getter", {"libovkplugin_fx_nullgetter"}, nullptr, {"writer:0"},
     {"Plugin has no item getter. Ignoring plugin 'fx_nullgetter'"}, {"writer:0: code=7 "}},
    {"export throws", {"libovkplugin_fx_throws"}, nullptr, {"writer:0"},
     {"failed while describing itself: fixture refuses to describe itself"}, {"writer:0: code=7 "}},
    {"empty factory", {"libovkplugin_fx_emptyfactory"}, nullptr, {"writer:0"},
     {"Plugin 'fx_emptyfactory': video writer item 0 has no factory"}, {"writer:0: code=7 "}},
    {"writer factory returns nothing", {"libovkplugin_fx_nullwriter"}, nullptr, {"writer:0"}, {},
     {"writer:0: code=2 ovk_videowriter_create: Video writer returned NULL"}},
    {"display factory returns nothing", {"libovkplugin_fx_nulldisplay"}, nullptr, {"display"}, {},
     {"display: code=2 ovk_display_create_external_opengl: Display returned NULL"}},
    {"display factory fails", {"libovkplugin_fx_errordisplay"}, nullptr, {"display"}, {},
     {"display: code=1 ovk_display_create_external_opengl: Failed to create display: fx_errordisplay display"}},
    {"factory throws", {"libovkplugin_fx_throwingfactory"}, nullptr, {"writer:0"}, {},
     {"writer:0: code=2 ovk_videowriter_create: Failed to create video writer: fixture factory threw"}},
};

TEST_F(PluginHost, BadPluginsAreSkippedWithTheirWarning)
{
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // Each row gets a new tree, so no plug-in of the previous row is found again. The first
        // pass discards the tree the framework has just set up, and the framework removes the last
        // one.
        TearDown();
        SetUp();
        install(s.plugins);
        // The null test must come first: building a std::string from a null pointer is undefined.
        if (s.odd_entry && std::string(s.odd_entry) == "file")
            std::ofstream(lib_ / "libovkplugin_fake.so") << "not a library\n";
        if (s.odd_entry && std::string(s.odd_entry) == "dir")
            fs::create_directory(lib_ / "libovkplugin_dir.so");
        const ProbeRun r = run(s.steps);
        // A refused writer or display is still a successful run: the probe prints the code and
        // exits with 0.
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& line : s.in_log)
            EXPECT_CONTAINS(r.err, with_lib(line, lib_));
        for (const std::string& line : s.in_output)
            EXPECT_CONTAINS(r.out, line);
    }
}

TEST_F(PluginHost, UnknownTypeWarnsOncePerItem)
{
    install({"libovkplugin_fx_type7"});
    const ProbeRun r = run({"writer:0"});
    // One plug-in file is installed, yet three warnings are expected, because the check is made
    // for each item and not for each file.
    EXPECT_EQ(count_of(r.err, "Skipping plugin with unknown type 7"), 3u) << r.err;
}

TEST_F(PluginHost, EmptyDirectoryGivesNoWarning)
{
    // Two near misses of the plug-in name: one has text after ".so", the other a letter before
    // "lib".
    std::ofstream(lib_ / "libovkplugin_x.so.1") << "not matched\n";
    std::ofstream(lib_ / "xlibovkplugin_x.so") << "not matched\n";
    const ProbeRun r = run({"writer:0", "display"});
    // Shows that the search took place and was logged; otherwise an empty log would pass the check
    // for no warnings.
    EXPECT_CONTAINS(r.err, "Looking for plugins in " + lib_.string() + "/");
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_CONTAINS(r.out, "writer:0: code=7 ovk_videowriter_create: No video writer library loaded for type 0");
}

TEST_F(PluginHost, WorkingDirectoryIsNeverSearched)
{
    // A working plug-in as bait: if the working directory were searched, writer:0 would answer
    // "ok" instead of code=7.
    install({"libovkplugin_test_writer"}, work_);
    const ProbeRun r = run({"writer:0"});
    EXPECT_CONTAINS(r.out, "writer:0: code=7 ");
    EXPECT_CONTAINS(r.err, "Looking for plugins in " + lib_.string() + "/");
}

// A library opened through a relative path keeps the directory it was loaded
// from, whatever the working directory is when plug-ins are first needed.
TEST_F(PluginHost, RelativeLibraryPathIsPinnedAtLoad)
{
    install({"libovkplugin_test_writer"});
    // A decoy in the working directory. Loading it would log a version warning that names fx_api2,
    // which the last check rules out.
    install({"libovkplugin_fx_api2"}, work_);
    // After the chdir, "../lib" would mean /lib, so resolving the path that late would miss the
    // installed writer.
    const ProbeRun r = run({"chdir:/", "writer:0"}, "../lib/libovkcore.so");
    EXPECT_CONTAINS(r.out, "writer:0: ok");
    EXPECT_CONTAINS(r.err, "Looking for plugins in " + lib_.string() + "/");
    EXPECT_EQ(r.err.find("fx_api2"), std::string::npos) << r.err;
}

TEST_F(PluginHost, ConcurrentFirstUseBuildsTheRegistryOnce)
{
    install({"libovkplugin_test_writer"});
    const ProbeRun r = run({"concurrent:8"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_CONTAINS(r.out, "concurrent: 8 of 8");
    // Each build of the registry logs this line, so a second build by a racing thread would make
    // the count 2.
    EXPECT_EQ(count_of(r.err, "Looking for plugins in"), 1u) << r.err;
}

TEST_F(PluginHost, TestWriterRecordsFramesAndSettings)
{
    install({"libovkplugin_test_writer"});
    const fs::path video = work_ / "clip.txt";
    // One process runs all three steps, so they share a single registry.
    const ProbeRun r = run({"writer:1", "writer:2", "record:" + video.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_CONTAINS(r.out, "writer:1: ok");
    EXPECT_CONTAINS(r.out, "writer:2: code=7 ovk_videowriter_create: No video writer library loaded for type 2");
    for (const char* line : {"record create: ok", "record settings: ok", "record begin: ok", "record add: ok",
                             "record copy: ok", "record finish: ok",
                             "record wrong type: code=7 ovk_videowriter_add_frame: Failed to add frame: Frame type "
                             "Mono16 (8x4) does not match the file's type Mono8 (8x4)",
                             "record throws: code=2 ovk_videowriter_add_frame: Failed to add frame: the test writer "
                             "throws on this frame",
                             // Every handed-over frame came back once the program let go.
                             "record released: 1 1 1 1",
                             "record settings after unref: code=13 "})
        EXPECT_CONTAINS(r.out, line);
    const std::vector<std::string> lines = ovk::test::read_lines(video);
    // Fatal, because the lines are indexed below. The four are a header, two frames and the total,
    // so neither the mistyped frame nor the throwing one was recorded.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "ovk-test-video codec=H264 type=Mono8 (8x4) fps=25 bitrate=2500 preset=0");
    // rfind with position 0 is a "starts with" test. An 8x4 Mono8 frame has one byte per pixel,
    // hence 32 bytes.
    EXPECT_EQ(lines[1].rfind("frame 0 add bytes=32 checksum=", 0), 0u);
    EXPECT_EQ(lines[2].rfind("frame 1 copy bytes=32 checksum=", 0), 0u);
    // Compares only from the word "checksum" on, as the beginnings differ anyway. Different sums
    // show that the two recorded frames had different content.
    EXPECT_NE(lines[1].substr(lines[1].find("checksum")), lines[2].substr(lines[2].find("checksum")));
    EXPECT_EQ(lines[3], "frames=2");
}

TEST_F(PluginHost, TestDisplayDropsRendersAndReportsClosing)
{
    install({"libovkplugin_test_display"});
    const ProbeRun r = run({"render"});
    // Status 0 is expected although the Mono16 query is refused: that refusal is one of the
    // expected answers.
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"render create: ok", "render initialize: ok",
          // The first frame went back when the second replaced it; the second
          // stays with the display until it is drawn.
          "render released before drawing: 1 0", "render draw: ok", "render released after drawing: 1",
          "render stats: displayed=1 dropped=1", "render add handler: ok", "render notify: ok",
          "render can Mono8: ok",
          "render can Mono16: code=8 ovk_display_can_render: Unable to render image type Mono16 (8x4): The test "
          "display draws Mono8, RGB8, BGR8 and BGRa8 only",
          "render closed=1 deleted=1"})
        EXPECT_CONTAINS(r.out, line);
}

// The log configuration reaches the plug-ins: their failures log with the host's pattern.
TEST_F(PluginHost, PluginsLogThroughTheHostConfiguration)
{
    install({"libovkplugin_test_display"});
    // The render step asks about Mono16, which the display refuses; that refusal supplies the
    // error line checked here.
    const ProbeRun r = run({"render"});
    EXPECT_CONTAINS(r.err, "[ovk  internal][  error]");
    EXPECT_CONTAINS(r.err, "can_render: The test display draws Mono8");
}

TEST_F(PluginHost, FirstPluginOfATypeInListingOrderWins)
{
    install({"libovkplugin_test_writer", "libovkplugin_fx_writer0"});
    const ProbeRun r = run({"writer:0"});
    // Both offer H.264: whichever file the listing returns first is used.
    const bool test_writer_first = r.out.find("writer:0: ok") != std::string::npos;
    // fx_writer0 is recognised by its name in the output, the test writer by "ok". Directory order
    // isn't specified, so the test accepts either winner, but not both or neither.
    const bool fixture_first = r.out.find("fx_writer0 writer 0") != std::string::npos;
    EXPECT_TRUE(test_writer_first != fixture_first) << r.out;
}

// A display attached to a stream: the device hands it every frame, in
// producer buffers or in buffers the display made itself. With a sink as well,
// the program records the sink's frames with the test writer.
TEST_F(PluginHost, StreamFeedsTheTestDisplayAndTheWriter)
{
    install({"libovkplugin_test_display", "libovkplugin_test_writer"});
    // GenTL producers are looked up through this variable. Setting it for the child replaces an
    // inherited value, so the stream uses the producer from the build tree.
    const std::string producers = "GENICAM_GENTL64_PATH=" + (fs::path(OVK_BINARY_DIR) / "virtcam").string();
    const fs::path video = work_ / "stream.txt";
    // The first two cases differ only in who makes the buffers. The third adds a path to the step,
    // which turns on the sink and the recording.
    const struct {
        const char* display_buffers;
        std::string step;
    } cases[] = {{"0", "stream:3"}, {"1", "stream:3"}, {"0", "stream:3:" + video.string()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step + " display buffers " + c.display_buffers);
        const ProbeRun r =
            run({c.step}, {}, {producers, std::string("OVK_TEST_DISPLAY_CREATES_BUFFERS=") + c.display_buffers});
        // Skipping returns from the whole test, so the recording checks after the loop aren't
        // reached either.
        if (r.out.find("stream: unavailable") != std::string::npos)
            GTEST_SKIP() << "this library build has no grabber";
        EXPECT_EQ(r.status, 0) << r.err;
        for (const char* line : {"stream devices: ok", "stream open: ok", "stream display: ok", "stream setup: ok",
                                 "stream drawn: enough", "stream stop: ok"})
            EXPECT_CONTAINS(r.out, line);
        // True for the third case only, the one whose step carries the path.
        if (c.step.find(video.string()) != std::string::npos) {
            for (const char* line : {"stream sink: ok", "stream recorded: 3", "stream finish: ok"})
                EXPECT_CONTAINS(r.out, line);
        }
    }
    const std::vector<std::string> lines = ovk::test::read_lines(video);
    // A header, three frames and the total make five lines, which puts the total at index 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("ovk-test-video codec=H264 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[4], "frames=3");
}

TEST_F(PluginHost, VersionReportListsPlugins)
{
    install({"libovkplugin_test_writer", "libovkplugin_test_display"});
    const ProbeRun r = run({"version"});
    if (r.out.find("version: unavailable") != std::string::npos)
        GTEST_SKIP() << "this library build has no version report";
    EXPECT_CONTAINS(r.out, "Plugins:\n");
    // The writer plug-in is one file but appears under two names, so the report lists items and
    // not files.
    EXPECT_CONTAINS(r.out, "Test H264 Writer:");
    EXPECT_CONTAINS(r.out, "Test H265 Writer:");
    EXPECT_CONTAINS(r.out, "Test Display:");
    EXPECT_CONTAINS(r.out, OVK_VERSION_FOR_TESTS);
}

} // namespace
