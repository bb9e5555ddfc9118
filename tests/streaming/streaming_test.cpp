// Whole streams through the public C API against the virtual camera: every
// pixel format it offers, straight into queue and snap sinks and through the
// transform into other formats (each converted frame compared with the
// pipeline's own conversion of the camera's pattern), device loss during a
// conversion, buffers released after stop, close and library exit, and two
// cameras converting on the shared worker pool at once.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ovkcore.h"
#include "virtcam_support.h"

using namespace std::chrono_literals;
using ovk::test::Watchdog;

namespace {

// The bits field repeats the size held in the code: 0x010C0047 has 0x0C in bits 16 to 23, which is
// 12. Tests pick entries of the table below by position (4 and 11) and check the code there, so a
// change of its order has to be followed in them.
struct Format {
    const char* name;
    OVK_PIXEL_FORMAT code;
    uint32_t bits;
};

// What the virtual camera offers, in its order.
constexpr Format camera_formats[] = {
    {"Mono8", 0x01080001, 8},          {"Mono10p", 0x010A0046, 10},      {"Mono12p", 0x010C0047, 12},
    {"Mono16", 0x01100007, 16},        {"BayerRG8", 0x01080009, 8},      {"BayerGB8", 0x0108000A, 8},
    {"BayerRG12p", 0x010C0059, 12},    {"BayerRG16", 0x0110002F, 16},    {"RGB8", 0x02180014, 24},
    {"BGRa8", 0x02200017, 32},         {"YUV422_8", 0x02100032, 16},     {"PolarizedMono8", 0x8108000A, 8},
    {"PolarizedBayerBG8", 0x8108000D, 8}, {"PolarizedMono16", 0x8110000C, 16},
};
// What a program typically asks for.
constexpr OVK_PIXEL_FORMAT Mono8 = 0x01080001, Mono16 = 0x01100007, BGR8 = 0x02180015, BGRa8 = 0x02200017,
                           BayerRG8 = 0x01080009;
constexpr OVK_PIXEL_FORMAT PolarizedADIMono8 = 0x82200100, PolarizedADIRGB8 = 0x82400102;
// The targets tried for each camera format. A pair without a conversion is accepted if the set-up
// fails with code 8.
constexpr OVK_PIXEL_FORMAT sink_formats[] = {BGRa8, BGR8, Mono8, Mono16, PolarizedADIMono8, PolarizedADIRGB8};

// A line of 128 pixels fills whole bytes in the packed formats too: 160 bytes at 10 bits and 192
// at 12. Both sizes are even, so the polarized formats halve them exactly to 64 by 48.
constexpr uint32_t W = 128, H = 96;

// Asks for the length first, then fetches the text into a string of that size. The length counts
// the terminator, so one character is cut off at the end; a length of 0 gives an empty text.
std::string last_error()
{
    OVK_ERROR code = 0;
    size_t len = 0;
    ovk_get_last_error(&code, nullptr, &len);
    std::string text(len, '\0');
    ovk_get_last_error(&code, text.data(), &len);
    text.resize(len ? len - 1 : 0);
    return std::to_string(code) + " " + text;
}
int32_t last_error_code()
{
    // Starting at -1 keeps a call that wrote nothing from passing as success.
    OVK_ERROR code = -1;
    ovk_get_last_error(&code, nullptr, nullptr);
    return code;
}

// Builds one device entry for the scenario. The large sensor leaves room for the biggest image
// used here, 1920 by 1200.
nlohmann::json camera(const std::string& serial, uint32_t w, uint32_t h, nlohmann::json extra = nlohmann::json::object())
{
    nlohmann::json cam = {{"id", "GEV0-" + serial},
                          {"serial", serial},
                          {"model", "Stream" + serial},
                          {"sensor_width", 8192},
                          {"sensor_height", 8192},
                          {"width", w},
                          {"height", h},
                          {"pixel_format", "Mono8"},
                          {"frame_rate", 0},
                          {"buf_announce_min", 4}};
    // Keys in extra replace the defaults of the same name and add new ones: a pixel_format of
    // BayerRG8 takes the place of Mono8, while lost_after_frames is added.
    cam.update(extra);
    return cam;
}

// The world of the virtual camera, read when the library first loads it.
void use_cameras(const std::vector<nlohmann::json>& cameras)
{
    // The scenario and the path must both be in place before the library starts.
    ovk::test::set_scenario({{"interfaces", {{{"id", "GEV0"}, {"type", "GEV"}, {"devices", cameras}}}}});
    ::setenv("GENICAM_GENTL64_PATH", ovk::test::virtcam_dir().c_str(), 1);
    ASSERT_TRUE(ovk_init_library(nullptr));
}

// The camera's image of frame id: every byte of line y is (id + y) & 0xFF,
// padding 0, the frame id in the first eight bytes.
std::vector<uint8_t> camera_image(const Format& f, uint32_t w, uint32_t h, uint64_t id)
{
    // Rounds a line up to whole bytes.
    const size_t line = (size_t(w) * f.bits + 7) / 8;
    std::vector<uint8_t> image(line * h);
    for (uint32_t y = 0; y < h; ++y)
        std::memset(image.data() + y * line, int((id + y) & 0xFF), line);
    std::memcpy(image.data(), &id, sizeof id);
    return image;
}

// Bytes of an image whose lines follow each other: the pixel size is bits 16
// to 23 of the pixel format's code.
size_t image_bytes(const OVK_IMAGE_TYPE& type)
{
    const uint32_t bits = (type.pixel_format >> 16) & 0xFF;
    // Each line is rounded up to whole bytes before the multiplication: BGRa8 at 128 by 96 gives
    // 512 bytes a line and 49152 in all.
    return (size_t(type.width) * bits + 7) / 8 * type.height;
}

// A frame's bytes, line by line without the pitch's padding.
std::vector<uint8_t> packed_bytes(OVK_IMAGE_BUFFER* buf)
{
    OVK_IMAGE_TYPE type{};
    EXPECT_TRUE(ovk_imagebuffer_get_image_type(buf, &type));
    const size_t size = image_bytes(type);
    const ptrdiff_t pitch = ovk_imagebuffer_get_pitch(buf);
    // A height of 0 would divide by zero, so the line is then taken as empty.
    const size_t line = type.height ? size / type.height : 0;
    const auto* p = static_cast<const uint8_t*>(ovk_imagebuffer_get_ptr(buf));
    std::vector<uint8_t> out(size);
    // A pitch of 0 is read as lines without padding, which one copy can take.
    if (pitch == 0 || size_t(pitch) == line) {
        std::memcpy(out.data(), p, size);
    } else {
        // The source advances by the pitch and the target by the line's own bytes, which leaves
        // the padding out.
        for (uint32_t y = 0; y < type.height; ++y)
            std::memcpy(out.data() + y * line, p + y * pitch, line);
    }
    return out;
}

// The pipeline's own conversion of the camera's image of the frame into type.
std::vector<uint8_t> expected_frame(const Format& f, uint32_t w, uint32_t h, uint64_t id, const OVK_IMAGE_TYPE& type)
{
    std::vector<uint8_t> src = camera_image(f, w, h, id);
    const OVK_IMAGE_TYPE src_type{f.code, w, h};
    std::vector<uint8_t> dst(image_bytes(type));
    OVK_IMAGE_BUFFER* s = nullptr;
    OVK_IMAGE_BUFFER* d = nullptr;
    // The image is a whole number of equal lines, so size divided by height is its exact pitch.
    EXPECT_TRUE(ovk_imagebuffer_wrap_memory(&s, src.data(), src.size(), ptrdiff_t(src.size() / h), &src_type, nullptr,
                                            nullptr))
        << last_error();
    EXPECT_TRUE(ovk_imagebuffer_wrap_memory(&d, dst.data(), dst.size(), ptrdiff_t(dst.size() / type.height), &type,
                                            nullptr, nullptr))
        << last_error();
    // The two buffers differ in pixel format, so the copy converts. It cannot change sizes, so
    // type must have the width w and the height h.
    EXPECT_TRUE(ovk_imagebuffer_copy(s, d, 0)) << last_error();
    // The vectors own the bytes and the buffers only wrap them, so both wrappers go before src is
    // destroyed and dst is handed to the caller.
    ovk_imagebuffer_unref(s);
    ovk_imagebuffer_unref(d);
    return dst;
}

// The number in the metadata is the id from which the expected pattern is rebuilt. Comparing that
// pattern with the pixels therefore also checks that metadata and image belong to the same frame.
uint64_t frame_id(OVK_IMAGE_BUFFER* buf)
{
    OVK_FRAME_METADATA md{};
    EXPECT_TRUE(ovk_imagebuffer_get_metadata(buf, &md));
    return md.device_frame_number;
}

// A queue sink the test pops from itself.
OVK_SINK* make_queue_sink(const OVK_PIXEL_FORMAT* format)
{
    OVK_QUEUESINK_CONFIG cfg{};
    cfg.output_pixel_formats = format;
    // A null format leaves the list empty, and frames then arrive in the camera's own format. The
    // caller owns the returned sink and has to unref it.
    cfg.output_pixel_formats_count = format ? 1 : 0;
    OVK_SINK* sink = nullptr;
    EXPECT_TRUE(ovk_queuesink_create(&sink, &cfg)) << last_error();
    return sink;
}
// Takes its format in the same way as make_queue_sink, but frames are fetched by a snap call
// instead of being popped.
OVK_SINK* make_snap_sink(const OVK_PIXEL_FORMAT* format)
{
    OVK_SNAPSINK_CONFIG cfg{};
    cfg.output_pixel_formats = format;
    cfg.output_pixel_formats_count = format ? 1 : 0;
    OVK_SINK* sink = nullptr;
    EXPECT_TRUE(ovk_snapsink_create(&sink, &cfg)) << last_error();
    return sink;
}

// Collects up to n frames without giving one back, so the sink needs at least n buffers. After ten
// seconds it returns what it has, possibly fewer than n; callers check the size and unref each
// frame.
std::vector<OVK_IMAGE_BUFFER*> pop_frames(OVK_SINK* sink, size_t n)
{
    std::vector<OVK_IMAGE_BUFFER*> frames;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (frames.size() < n && std::chrono::steady_clock::now() < end) {
        OVK_IMAGE_BUFFER* buf = nullptr;
        if (ovk_queuesink_pop_output_buffer(sink, &buf))
            frames.push_back(buf);
        else
            std::this_thread::sleep_for(1ms);
    }
    return frames;
}

// One opened camera of the scenario.
struct Camera {
    // Failures are recorded by EXPECT and do not stop the construction. The index counts within
    // the freshly updated device list.
    explicit Camera(int index = 0)
    {
        EXPECT_TRUE(ovk_devenum_create(&devenum)) << last_error();
        EXPECT_TRUE(ovk_devenum_update_device_list(devenum)) << last_error();
        OVK_DEVICE_INFO* info = nullptr;
        EXPECT_TRUE(ovk_devenum_get_devinfo(devenum, index, &info)) << last_error();
        EXPECT_TRUE(ovk_grabber_create(&grabber)) << last_error();
        EXPECT_TRUE(ovk_grabber_device_open(grabber, info)) << last_error();
        // The grabber has the device open by now, so the device info is no longer needed.
        ovk_devinfo_unref(info);
        EXPECT_TRUE(ovk_grabber_device_get_property_map(grabber, &map)) << last_error();
    }
    ~Camera() { close(); }
    // Tests call this early to control when the device closes, and the destructor calls it again.
    // Each pointer is cleared once released, which makes the second call do nothing. The property
    // map goes before the device it came from.
    void close()
    {
        if (map)
            ovk_propmap_unref(map);
        map = nullptr;
        if (grabber) {
            EXPECT_TRUE(ovk_grabber_device_close(grabber)) << last_error();
            ovk_grabber_unref(grabber);
        }
        grabber = nullptr;
        if (devenum)
            ovk_devenum_unref(devenum);
        devenum = nullptr;
    }
    bool set_format(const char* name) { return ovk_propmap_set_value_string(map, "PixelFormat", name); }
    // The tests read these after stream_stop, so the counters still exist then and no longer move.
    OVK_STREAM_STATS_V2 stats()
    {
        OVK_STREAM_STATS_V2 s{};
        EXPECT_TRUE(ovk_grabber_get_stream_stats_v2(grabber, &s)) << last_error();
        return s;
    }

    OVK_DEVICE_ENUM* devenum = nullptr;
    OVK_GRABBER* grabber = nullptr;
    OVK_PROPERTY_MAP* map = nullptr;
};

// Each test starts the library with its own cameras (use_cameras).
struct StreamingTest : ::testing::Test {
    // A Camera local to a test body has closed before this runs, so the library exits with the
    // grabber already released.
    void TearDown() override
    {
        ovk_exit_library();
        ovk::test::clear_scenario();
        ::unsetenv("GENICAM_GENTL64_PATH");
    }
};

// Checks frames popped or snapped in type against the camera's pattern of format f.
void expect_frames(const std::vector<OVK_IMAGE_BUFFER*>& frames, const Format& f, OVK_PIXEL_FORMAT wanted)
{
    // The frames stay the caller's: nothing is released here. A failed ASSERT leaves this helper
    // only, not the test that called it.
    for (OVK_IMAGE_BUFFER* buf : frames) {
        ASSERT_NE(buf, nullptr);
        OVK_IMAGE_TYPE type{};
        ASSERT_TRUE(ovk_imagebuffer_get_image_type(buf, &type));
        EXPECT_EQ(type.pixel_format, wanted);
        const uint64_t id = frame_id(buf);
        if (wanted == PolarizedADIMono8 || wanted == PolarizedADIRGB8) {
            // Four polarization angles become one pixel; copies cannot change
            // sizes, so only the halved type is checked.
            EXPECT_EQ(type.width, W / 2);
            EXPECT_EQ(type.height, H / 2);
            continue;
        }
        const std::vector<uint8_t> got = packed_bytes(buf);
        // A frame in the camera's own format must match the raw pattern; others are compared with
        // a conversion of that pattern made from the frame's id.
        const std::vector<uint8_t> want = wanted == f.code ? camera_image(f, W, H, id)
                                                           : expected_frame(f, W, H, id, type);
        // Comparing inside EXPECT_TRUE keeps pixel values out of the report, which names the frame
        // and format instead.
        EXPECT_TRUE(got == want) << f.name << " frame " << id << " as 0x" << std::hex << wanted;
    }
}

// Pops n frames one by one, checks each and gives it back; the number checked.
size_t pop_and_check(OVK_SINK* sink, size_t n, const Format& f, OVK_PIXEL_FORMAT wanted)
{
    size_t checked = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    // An empty queue counts as a failure only when ten seconds pass before n frames have come.
    while (checked < n && std::chrono::steady_clock::now() < end) {
        OVK_IMAGE_BUFFER* buf = nullptr;
        if (!ovk_queuesink_pop_output_buffer(sink, &buf)) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        expect_frames({buf}, f, wanted);
        ovk_imagebuffer_unref(buf);
        // Counts the frame even if its contents were wrong; expect_frames has reported that by
        // itself.
        ++checked;
    }
    return checked;
}

// One camera stays open for the whole test. For each format it first streams unconverted into a
// queue sink and a snap sink, then converted into each target that accepts the pair.
TEST_F(StreamingTest, EveryOfferedFormatStreamsStraightAndThroughTheTransform)
{
    Watchdog watchdog(240s, "streaming every format");
    use_cameras({camera("41000001", W, H)});
    Camera cam;
    // Counts the pairs that were converted. The 14 formats and 6 targets make 84 pairs, less 3
    // identical ones; without a lower bound at the end the test would pass even if all 81 were
    // refused.
    int converted = 0;
    for (const Format& f : camera_formats) {
        SCOPED_TRACE(f.name);
        // The format changes between streams: each stream of the previous round has been stopped
        // by now.
        ASSERT_TRUE(cam.set_format(f.name)) << last_error();

        // Straight into both sinks: the camera's own bytes.
        {
            OVK_SINK* queue = make_queue_sink(nullptr);
            ASSERT_TRUE(ovk_grabber_stream_setup(cam.grabber, queue, nullptr, true)) << last_error();
            EXPECT_EQ(pop_and_check(queue, 3, f, f.code), 3u);
            EXPECT_TRUE(ovk_grabber_stream_stop(cam.grabber)) << last_error();
            const auto s = cam.stats();
            // Without a conversion the transform must not have delivered a frame.
            EXPECT_EQ(s.transform_delivered, 0u);
            EXPECT_GE(s.sink_delivered, 3u);
            ovk_sink_unref(queue);

            OVK_SINK* snap = make_snap_sink(nullptr);
            ASSERT_TRUE(ovk_grabber_stream_setup(cam.grabber, snap, nullptr, true)) << last_error();
            OVK_IMAGE_BUFFER* frames2[2] = {};
            // Both frames belong to the test once the call returns 2, and each is released
            // separately.
            ASSERT_EQ(ovk_snapsink_snap_sequence(snap, frames2, 2, 5000), 2u) << last_error();
            expect_frames({frames2[0], frames2[1]}, f, f.code);
            ovk_imagebuffer_unref(frames2[0]);
            ovk_imagebuffer_unref(frames2[1]);
            EXPECT_TRUE(ovk_grabber_stream_stop(cam.grabber)) << last_error();
            ovk_sink_unref(snap);
        }

        // Through the transform into each other format the pipeline reaches.
        for (const OVK_PIXEL_FORMAT& wanted : sink_formats) {
            // Skips the pairs that need no conversion. Mono8, Mono16 and BGRa8 are both offered by
            // the camera and wanted here.
            if (wanted == f.code)
                continue;
            SCOPED_TRACE(testing::Message() << "into 0x" << std::hex << wanted);
            OVK_SINK* queue = make_queue_sink(&wanted);
            if (!ovk_grabber_stream_setup(cam.grabber, queue, nullptr, true)) {
                EXPECT_EQ(last_error_code(), 8) << last_error(); // no conversion for the pair
                ovk_sink_unref(queue);
                continue;
            }
            EXPECT_EQ(pop_and_check(queue, 3, f, wanted), 3u);
            ++converted;
            OVK_DBG_BUFFER_STATS tb{};
            // Asked before the stop, while the converting stream is still set up.
            EXPECT_TRUE(ovk_dbg_grabber_transform_buffer_stats(cam.grabber, &tb)) << last_error();
            EXPECT_GE(tb.num_announced, 3u);
            EXPECT_TRUE(ovk_grabber_stream_stop(cam.grabber)) << last_error();
            const auto s = cam.stats();
            EXPECT_GE(s.transform_delivered, 3u);
            // A converted frame passes the transform before the sink, so the sink's count cannot
            // be the larger one.
            EXPECT_GE(s.transform_delivered, s.sink_delivered);
            ovk_sink_unref(queue);

            OVK_SINK* snap = make_snap_sink(&wanted);
            ASSERT_TRUE(ovk_grabber_stream_setup(cam.grabber, snap, nullptr, true)) << last_error();
            OVK_IMAGE_BUFFER* one = nullptr;
            ASSERT_TRUE(ovk_snapsink_snap_single(snap, &one, 5000)) << last_error();
            expect_frames({one}, f, wanted);
            ovk_imagebuffer_unref(one);
            EXPECT_TRUE(ovk_grabber_stream_stop(cam.grabber)) << last_error();
            ovk_sink_unref(snap);
        }
    }
    // Mono, Bayer, packed, YUV and polarized inputs reach several targets each.
    EXPECT_GE(converted, 30);
}

// Filled by the device-lost callback and read by the test's thread. The mutex guards the name; the
// atomic counter can be polled without it.
struct LossRecord {
    std::atomic<int> calls{0};
    std::mutex m;
    std::string thread_name;
};
void on_device_lost(OVK_GRABBER*, void* user)
{
    auto* r = static_cast<LossRecord*>(user);
    // Linux limits a thread name to 15 characters and a terminator, and "ovk:device_lost" uses all
    // 15.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    {
        std::lock_guard lock(r->m);
        r->thread_name = name;
    }
    // Raised last, so that a test which sees a call also finds the name stored.
    ++r->calls;
}

TEST_F(StreamingTest, DeviceLostDuringConversionsWhileTheProgramPops)
{
    Watchdog watchdog(120s, "device loss while converting");
    // The camera vanishes by itself after 40 frames. Large Bayer images give the conversion real
    // work, and the thread below keeps popping while the device goes.
    use_cameras({camera("41000002", 1920, 1200, {{"pixel_format", "BayerRG8"}, {"lost_after_frames", 40}})});
    Camera cam;
    LossRecord loss;
    ASSERT_TRUE(ovk_grabber_event_add_device_lost(cam.grabber, on_device_lost, &loss, nullptr)) << last_error();
    OVK_SINK* queue = make_queue_sink(&BGRa8);
    ASSERT_TRUE(ovk_grabber_stream_setup(cam.grabber, queue, nullptr, true)) << last_error();

    std::atomic<bool> stop{false};
    std::atomic<int> popped{0};
    // Plays the program's part: it pops and releases frames on its own thread before, during and
    // after the loss, until told to stop.
    std::thread program([&] {
        while (!stop) {
            OVK_IMAGE_BUFFER* buf = nullptr;
            if (ovk_queuesink_pop_output_buffer(queue, &buf)) {
                ++popped;
                ovk_imagebuffer_unref(buf);
            } else {
                std::this_thread::sleep_for(200us);
            }
        }
    });
    ASSERT_TRUE(ovk::test::wait_until([&] { return loss.calls > 0; }, 30s));
    std::this_thread::sleep_for(50ms); // a second report would come now
    stop = true;
    // Joined before the checks, so popped is final and the sink has no other user.
    program.join();

    EXPECT_EQ(loss.calls.load(), 1);
    {
        std::lock_guard lock(loss.m);
        EXPECT_EQ(loss.thread_name, "ovk:device_lost");
    }
    EXPECT_GT(popped.load(), 0);
    EXPECT_FALSE(ovk_grabber_is_device_valid(cam.grabber));
    EXPECT_FALSE(ovk_grabber_is_streaming(cam.grabber));
    // Stopping must still succeed although the loss has already ended the stream.
    EXPECT_TRUE(ovk_grabber_stream_stop(cam.grabber)) << last_error();
    cam.close();
    // Closing the lost device must not produce a second report.
    EXPECT_EQ(loss.calls.load(), 1);
    ovk_sink_unref(queue);
}

TEST_F(StreamingTest, ConvertedBuffersMayBeReleasedAfterStopCloseAndLibraryExit)
{
    Watchdog watchdog(60s, "late releases");
    use_cameras({camera("41000003", W, H, {{"pixel_format", "BayerRG8"}})});
    std::vector<OVK_IMAGE_BUFFER*> frames;
    {
        // The inner scope destroys the Camera before the library exits; frames is declared outside
        // it and keeps the last buffer beyond that.
        Camera cam;
        OVK_SINK* queue = make_queue_sink(&BGRa8);
        ASSERT_TRUE(ovk_grabber_stream_setup(cam.grabber, queue, nullptr, true)) << last_error();
        frames = pop_frames(queue, 3);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_TRUE(ovk_grabber_stream_stop(cam.grabber)) << last_error();
        ovk_imagebuffer_unref(frames[0]); // after the stop
        cam.close();
        ovk_imagebuffer_unref(frames[1]); // after the close
        ovk_sink_unref(queue);
    }
    ovk_exit_library(); // the last one: the worker pool and logging go
    // The frame still reads as it was converted, then goes after the library's exit.
    const Format& bayer = camera_formats[4];
    ASSERT_EQ(bayer.code, BayerRG8);
    // The pixels are read with the library gone: 128 by 96 at 4 bytes makes 49152.
    EXPECT_EQ(packed_bytes(frames[2]).size(), size_t(W) * H * 4);
    ovk_imagebuffer_unref(frames[2]);
    ASSERT_TRUE(ovk_init_library(nullptr)); // for TearDown's exit
}

// Frames held by the program after the close: those the camera sent keep the
// device open, so the camera cannot be opened again; converted ones are the
// library's copies and do not, and still read as converted after the reopen.
TEST_F(StreamingTest, OnlyFramesAsTheCameraSentThemKeepTheDeviceOpen)
{
    Watchdog watchdog(120s, "held frames and a reopen");
    use_cameras({camera("41000007", W, H, {{"pixel_format", "BayerRG8"}})});
    // reopens tells whether a second grabber can open the camera while the popped frames are still
    // held. A sink_format equal to the camera's BayerRG8 means that the frames arrive as sent.
    struct Case {
        OVK_PIXEL_FORMAT sink_format;
        bool reopens;
    };
    for (const Case c : {Case{BGRa8, true}, Case{BayerRG8, false}}) {
        SCOPED_TRACE(c.sink_format == BGRa8 ? "converted" : "as sent");
        Camera cam;
        OVK_SINK* queue = make_queue_sink(&c.sink_format);
        ASSERT_TRUE(ovk_grabber_stream_setup(cam.grabber, queue, nullptr, true)) << last_error();
        // Adds 12 buffers to those of the set-up, so that 12 frames can be held at once;
        // pop_frames gives none back in between.
        ASSERT_TRUE(ovk_queuesink_alloc_and_queue_buffers(queue, 12)) << last_error();
        std::vector<OVK_IMAGE_BUFFER*> frames = pop_frames(queue, 12);
        ASSERT_EQ(frames.size(), 12u);
        EXPECT_TRUE(ovk_grabber_stream_stop(cam.grabber)) << last_error();
        cam.close();
        ovk_sink_unref(queue);

        // Closing the Camera released its enumerator too, so the device has to be listed anew.
        OVK_DEVICE_ENUM* devenum = nullptr;
        ASSERT_TRUE(ovk_devenum_create(&devenum)) << last_error();
        ASSERT_TRUE(ovk_devenum_update_device_list(devenum)) << last_error();
        OVK_DEVICE_INFO* info = nullptr;
        ASSERT_TRUE(ovk_devenum_get_devinfo(devenum, 0, &info)) << last_error();
        OVK_GRABBER* again = nullptr;
        ASSERT_TRUE(ovk_grabber_create(&again)) << last_error();
        // Both outcomes are checked here with the 12 frames still held: success for converted
        // frames, a refusal for those as sent.
        EXPECT_EQ(ovk_grabber_device_open(again, info), c.reopens) << last_error();
        // BGRa8 takes 4 bytes a pixel, 49152 in all, and BayerRG8 takes one, 12288.
        const size_t bytes = c.sink_format == BGRa8 ? size_t(W) * H * 4 : size_t(W) * H;
        for (OVK_IMAGE_BUFFER* frame : frames) {
            EXPECT_EQ(packed_bytes(frame).size(), bytes);
            ovk_imagebuffer_unref(frame);
        }
        if (!c.reopens) { // the last frame let the device go
            // The same grabber is used again, so the earlier refusal must not have spoilt it.
            EXPECT_TRUE(ovk_grabber_device_open(again, info)) << last_error();
        }
        ovk_grabber_unref(again);
        ovk_devinfo_unref(info);
        ovk_devenum_unref(devenum);
    }
}

// The sink's memory comes from the program, filled with a marker, so that a
// byte no conversion wrote keeps it.
struct MarkedMemory {
    uint8_t marker;
    static bool allocate(void* context, size_t size, size_t alignment, void** ptr, void** user)
    {
        // An alignment below the pointer size, including 0, is raised to it, which also keeps the
        // division on the next line valid.
        const size_t align = alignment < sizeof(void*) ? sizeof(void*) : alignment;
        // The size is rounded up to a multiple of the alignment, as aligned_alloc asks: 100 bytes
        // at an alignment of 64 become 128.
        void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
        if (p == nullptr)
            return false;
        // The marker is written once per allocation, not per frame, so a byte that is skipped in
        // every frame still shows it.
        std::memset(p, static_cast<MarkedMemory*>(context)->marker, size);
        *ptr = p;
        *user = nullptr;
        return true;
    }
    static void free_buffer(void*, void* ptr, void*) { std::free(ptr); }
    // Ends the life of the context that the test made with new; the test itself does not delete
    // it.
    static void release(void* context) { delete static_cast<MarkedMemory*>(context); }
};

// A polarized camera streamed into BGRa8 shows the default display of each
// frame at the camera's size: every byte of every frame written (two streams
// with two markers), each frame the pipeline's own conversion of the frame.
TEST_F(StreamingTest, PolarizedCameraIntoBGRa8WritesEveryByteOfEveryFrame)
{
    Watchdog watchdog(120s, "polarized camera into BGRa8");
    use_cameras({camera("41000006", W, H, {{"pixel_format", "PolarizedMono8"}})});
    Camera cam;
    const Format& polarized = camera_formats[11];
    // Makes sure that position 11 of the table still holds the intended format.
    ASSERT_EQ(polarized.code, 0x8108000Au);
    const size_t frame_bytes = size_t(W) * H * 4;
    std::vector<uint8_t> kept_marker[2];
    // The two values are bitwise complements. A byte whose correct value happens to be 0x5A in
    // every frame looks unwritten in the first run, but the second run with 0xA5 clears it.
    const uint8_t markers[2] = {0x5A, 0xA5};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        OVK_QUEUESINK_CONFIG cfg{};
        cfg.output_pixel_formats = &BGRa8;
        cfg.output_pixel_formats_count = 1;
        cfg.allocator.allocate_buffers = &MarkedMemory::allocate;
        cfg.allocator.free_buffer = &MarkedMemory::free_buffer;
        cfg.allocator.release = &MarkedMemory::release;
        // Handed over to the sink's configuration, whose release callback deletes it.
        cfg.allocator.context = new MarkedMemory{markers[run]};
        OVK_SINK* queue = nullptr;
        ASSERT_TRUE(ovk_queuesink_create(&queue, &cfg)) << last_error();
        ASSERT_TRUE(ovk_grabber_stream_setup(cam.grabber, queue, nullptr, true)) << last_error();
        // A byte keeps the run's marker when it holds it in every frame: the
        // picture changes from frame to frame.
        kept_marker[run].assign(frame_bytes, 1);
        size_t popped = 0;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (popped < 6 && std::chrono::steady_clock::now() < end) {
            OVK_IMAGE_BUFFER* buf = nullptr;
            if (!ovk_queuesink_pop_output_buffer(queue, &buf)) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            ++popped;
            OVK_IMAGE_TYPE type{};
            ASSERT_TRUE(ovk_imagebuffer_get_image_type(buf, &type));
            EXPECT_EQ(type.pixel_format, BGRa8);
            EXPECT_EQ(type.width, W);
            EXPECT_EQ(type.height, H);
            const std::vector<uint8_t> got = packed_bytes(buf);
            ASSERT_EQ(got.size(), frame_bytes);
            // The comparison gives 1 or 0, so a single frame with another value clears the entry
            // for the rest of the run.
            for (size_t i = 0; i < frame_bytes; ++i)
                kept_marker[run][i] &= got[i] == markers[run];
            EXPECT_TRUE(got == expected_frame(polarized, W, H, frame_id(buf), type)) << "frame " << frame_id(buf);
            ovk_imagebuffer_unref(buf);
        }
        EXPECT_EQ(popped, 6u);
        EXPECT_TRUE(ovk_grabber_stream_stop(cam.grabber)) << last_error();
        EXPECT_GE(cam.stats().transform_delivered, 6u);
        ovk_sink_unref(queue);
    }
    // Counts the bytes that held the marker in both runs, which means no conversion wrote them.
    size_t unwritten = 0;
    for (size_t i = 0; i < frame_bytes; ++i)
        unwritten += kept_marker[0][i] && kept_marker[1][i];
    EXPECT_EQ(unwritten, 0u);
}

TEST_F(StreamingTest, TwoCamerasConvertOnTheSharedPoolAtOnce)
{
    Watchdog watchdog(120s, "two converting cameras");
    use_cameras({camera("41000004", 640, 480, {{"pixel_format", "BayerRG8"}}),
                 camera("41000005", 640, 480, {{"pixel_format", "BayerRG8"}})});
    // Both cameras are open at the same time, each with its own grabber and sink.
    Camera a(0), b(1);
    OVK_SINK* qa = make_queue_sink(&BGRa8);
    OVK_SINK* qb = make_queue_sink(&BGRa8);
    ASSERT_TRUE(ovk_grabber_stream_setup(a.grabber, qa, nullptr, true)) << last_error();
    ASSERT_TRUE(ovk_grabber_stream_setup(b.grabber, qb, nullptr, true)) << last_error();

    const Format& bayer = camera_formats[4];
    // Takes 60 frames from one sink. It has no deadline of its own, so a stream that stalls is
    // left to the watchdog.
    auto consume = [&](OVK_SINK* sink, std::vector<uint64_t>& ids) {
        for (int n = 0; n < 60;) {
            OVK_IMAGE_BUFFER* buf = nullptr;
            if (!ovk_queuesink_pop_output_buffer(sink, &buf)) {
                std::this_thread::sleep_for(200us);
                continue;
            }
            ++n;
            ids.push_back(frame_id(buf));
            // Compares every tenth frame, 6 of the 60. The id was pushed just before, so
            // ids.back() belongs to this frame. The expected image is converted here as well,
            // while both streams go on converting.
            if (n % 10 == 0) {
                OVK_IMAGE_TYPE type{};
                ovk_imagebuffer_get_image_type(buf, &type);
                EXPECT_TRUE(packed_bytes(buf) == expected_frame(bayer, 640, 480, ids.back(), type));
            }
            ovk_imagebuffer_unref(buf);
        }
    };
    // Each thread fills its own vector, and the test reads them after both joins, so no lock is
    // needed.
    std::vector<uint64_t> ids_a, ids_b;
    std::thread ta([&] { consume(qa, ids_a); });
    std::thread tb([&] { consume(qb, ids_b); });
    ta.join();
    tb.join();
    // Frames must come in the order the camera numbered them. Gaps are allowed, since a lost frame
    // leaves one.
    for (const auto* ids : {&ids_a, &ids_b})
        EXPECT_TRUE(std::is_sorted(ids->begin(), ids->end()));

    EXPECT_TRUE(ovk_grabber_stream_stop(a.grabber)) << last_error();
    EXPECT_TRUE(ovk_grabber_stream_stop(b.grabber)) << last_error();
    for (Camera* cam : {&a, &b}) {
        const auto s = cam->stats();
        EXPECT_GE(s.transform_delivered, 60u);
        // Once the stream has stopped, each frame the transform delivered must also have reached
        // the sink, so the counts are equal.
        EXPECT_EQ(s.transform_delivered, s.sink_delivered);
    }
    a.close();
    b.close();
    ovk_sink_unref(qa);
    ovk_sink_unref(qb);
}

} // namespace
