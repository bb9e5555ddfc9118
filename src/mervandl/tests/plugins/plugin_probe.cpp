// A program for the plug-in host tests. It loads a copy of libovkcore from the
// path it is given (so the library's own directory decides which plug-ins are
// found), runs the steps named on its command line and prints what happened,
// one line per step, on standard output; the library logs on standard error.
//
//   ovk_plugin_probe LIBRARY STEP...
//   steps: chdir:DIR  writer:TYPE  display  version  record:FILE  render
//          concurrent:N (N threads create an H.264 writer at once: the first use)
//          stream:N[:FILE] (the first camera streams into a display until N frames
//          were drawn; with FILE also into a queue sink whose first N frames go to
//          an H.264 writer)
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ovkcore.h"

namespace {

// Set once in main before a step runs. The functions below keep the pointers they look up in
// statics, so a library loaded later would not replace those.
void* library = nullptr;

template <class F>
F resolve(const char* name)
{
    // dlsym yields null for a name the library does not export, and the cast keeps it null.
    // Callers that accept such a library have to test the pointer first.
    return reinterpret_cast<F>(dlsym(library, name));
}

// The header supplies only the type: decltype does not evaluate its operand, so the probe needs no
// link against the library. The static is filled when control first reaches the line, so each use
// must come after dlopen.
#define OVK_FN(name) static const auto name##_p = resolve<decltype(&::name)>(#name)

// Reads the error left by the call that just failed, so no other library call may come in between.
std::string last_error()
{
    OVK_FN(ovk_get_last_error);
    OVK_ERROR code = 0;
    char text[1024] = {};
    // Passed in as the capacity of text. The zeroed array still prints as an empty string if the
    // call writes nothing.
    size_t length = sizeof text;
    ovk_get_last_error_p(&code, text, &length);
    return "code=" + std::to_string(code) + " " + text;
}

void report(const std::string& step, bool ok)
{
    // The caller's library call is evaluated before report is entered, and last_error runs only
    // when ok is false, so the text belongs to that call.
    std::printf("%s: %s\n", step.c_str(), ok ? "ok" : last_error().c_str());
}

// The library holds the address of the pixels and of the Frame itself, which is the callback's
// user pointer. A Frame must therefore stay in place, and its pixels must keep their size, until
// released is set.
struct Frame {
    std::vector<unsigned char> pixels;
    bool released = false;
    OVK_IMAGE_BUFFER* handle = nullptr;
};

void frame_released(void*, size_t, void* user)
{
    // Runs when the library lets go of the memory, which is how the steps see whether a reference
    // or lock is still held somewhere.
    static_cast<Frame*>(user)->released = true;
}

// An 8x4 frame (8 or 16 bits per pixel) over program memory whose bytes start at seed.
OVK_IMAGE_BUFFER* wrap(Frame& frame, OVK_PIXEL_FORMAT format, unsigned char seed)
{
    OVK_FN(ovk_imagebuffer_wrap_memory);
    // Bits 16 to 23 of the format hold the bits per pixel. For 0x01080001 that is 8, so a row
    // takes 8 * 8 / 8 = 8 bytes and the frame 32. For 0x01100007 it is 16, giving 16 and 64.
    const size_t pitch = 8 * ((format >> 16) & 0xFF) / 8;
    // Sized before data() is taken below, since a later resize could move the bytes.
    frame.pixels.resize(pitch * 4);
    // Seed 1 gives the bytes 1 to 32 and seed 2 gives 2 to 33, so frames of one type differ in
    // content and can be told apart by checksum.
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = static_cast<unsigned char>(seed + i);
    const OVK_IMAGE_TYPE type{format, 8, 4};
    // The result is not reported. If wrapping fails, handle keeps the null it started with.
    ovk_imagebuffer_wrap_memory_p(&frame.handle, frame.pixels.data(), frame.pixels.size(),
                                  static_cast<ptrdiff_t>(pitch), &type, &frame_released, &frame);
    return frame.handle;
}

constexpr OVK_PIXEL_FORMAT mono8 = 0x01080001u;
constexpr OVK_PIXEL_FORMAT mono16 = 0x01100007u;

// Writer 0 with Bitrate 2500: frames 1 (handed over) and 2 (copied), then one
// of another type that the writer refuses and one that it throws on.
void record(const std::string& file)
{
    // Looked up on the first record step and reused by later ones.
    OVK_FN(ovk_videowriter_create);
    OVK_FN(ovk_videowriter_unref);
    OVK_FN(ovk_videowriter_get_property_map);
    OVK_FN(ovk_videowriter_begin_file);
    OVK_FN(ovk_videowriter_add_frame);
    OVK_FN(ovk_videowriter_add_frame_copy);
    OVK_FN(ovk_videowriter_finish_file);
    OVK_FN(ovk_propmap_set_value_int64);
    OVK_FN(ovk_propmap_get_value_int64);
    OVK_FN(ovk_propmap_unref);
    OVK_FN(ovk_imagebuffer_unref);

    OVK_VIDEO_WRITER* writer = nullptr;
    report("record create", ovk_videowriter_create_p(OVK_VIDEO_WRITER_TYPE_H264, &writer));
    if (!writer)
        return;
    OVK_PROPERTY_MAP* settings = nullptr;
    // The second call needs the map from the first, so && skips it when there is none.
    report("record settings", ovk_videowriter_get_property_map_p(writer, &settings) &&
                                  ovk_propmap_set_value_int64_p(settings, "Bitrate", 2500));
    const OVK_IMAGE_TYPE type{mono8, 8, 4};
    // Begun after the bitrate is set, because the test writer copies its settings into the header
    // at this point: bitrate=2500 here, not the default 4000.
    report("record begin", ovk_videowriter_begin_file_p(writer, file.c_str(), &type, 25.0));
    Frame first, second, wrong, thrown;
    wrap(first, mono8, 1);
    wrap(second, mono8, 2);
    // Same width and height as the file's type. Only the pixel format differs, and that alone must
    // be enough for a refusal.
    wrap(wrong, mono16, 3);
    // Hands the frame's lock to the writer, while the copy below leaves the second frame with the
    // caller.
    report("record add", ovk_videowriter_add_frame_p(writer, first.handle));
    report("record copy", ovk_videowriter_add_frame_copy_p(writer, second.handle));
    // Expected to print an error. The frame was handed over all the same, so its lock has to come
    // back although nothing was recorded.
    report("record wrong type", ovk_videowriter_add_frame_p(writer, wrong.handle));
    wrap(thrown, mono8, 4);
    // Also expected to fail. With ThrowOnAdd at 1 the test writer throws before it gives the lock
    // back, so this frame is released only if its caller does that.
    report("record throws", ovk_propmap_set_value_int64_p(settings, "ThrowOnAdd", 1) &&
                                ovk_videowriter_add_frame_p(writer, thrown.handle));
    ovk_propmap_set_value_int64_p(settings, "ThrowOnAdd", 0);
    // The probe drops its own references before printing, so each flag below tells whether
    // something else still holds the frame. Four times 1 means that no path kept one, refusal and
    // exception included.
    ovk_imagebuffer_unref_p(first.handle);
    ovk_imagebuffer_unref_p(second.handle);
    ovk_imagebuffer_unref_p(wrong.handle);
    ovk_imagebuffer_unref_p(thrown.handle);
    std::printf("record released: %d %d %d %d\n", first.released, second.released, wrong.released,
                thrown.released);
    // Finished by an explicit call so that the result can be reported. Dropping the writer would
    // hide a failure.
    report("record finish", ovk_videowriter_finish_file_p(writer));
    ovk_videowriter_unref_p(writer);
    int64_t bitrate = 0;
    // The settings handle must work without the writer. Only the success of the read is printed,
    // not the value.
    report("record settings after unref", ovk_propmap_get_value_int64_p(settings, "Bitrate", &bitrate));
    ovk_propmap_unref_p(settings);
}

// Both counters run for the whole process and are not reset, so a second render step prints totals
// that include the first.
int closed_calls = 0;
int deleted = 0;
void on_closed(OVK_DISPLAY*, void*)
{
    ++closed_calls;
}
void on_deleted(void*)
{
    ++deleted;
}

// Two frames (the first is dropped), one render, a window-closed notification,
// the renderable types, then the handle goes.
void render()
{
    OVK_FN(ovk_display_create_external_opengl);
    OVK_FN(ovk_display_unref);
    OVK_FN(ovk_display_display_buffer);
    OVK_FN(ovk_display_get_stats);
    OVK_FN(ovk_display_can_render);
    OVK_FN(ovk_display_external_opengl_initialize);
    OVK_FN(ovk_display_external_opengl_render);
    OVK_FN(ovk_display_external_opengl_notify_window_closed);
    OVK_FN(ovk_display_event_add_window_closed);
    OVK_FN(ovk_imagebuffer_unref);

    OVK_DISPLAY* display = nullptr;
    report("render create", ovk_display_create_external_opengl_p(&display));
    if (!display)
        return;
    // The test display refuses to draw until this has been called.
    report("render initialize", ovk_display_external_opengl_initialize_p(display));
    Frame first, second;
    report("render show 1", ovk_display_display_buffer_p(display, wrap(first, mono8, 1)));
    // Nothing was drawn since the first frame, so this one takes its place and the first counts as
    // dropped.
    report("render show 2", ovk_display_display_buffer_p(display, wrap(second, mono8, 2)));
    // With the probe's references gone, only the display can hold a frame. The test display gives
    // 1 for the replaced frame and 0 for the pending one.
    ovk_imagebuffer_unref_p(first.handle);
    ovk_imagebuffer_unref_p(second.handle);
    std::printf("render released before drawing: %d %d\n", first.released, second.released);
    // Drawing consumes the pending frame, so the second flag turns to 1 although the display lives
    // on.
    report("render draw", ovk_display_external_opengl_render_p(display, 640, 480));
    std::printf("render released after drawing: %d\n", second.released);
    OVK_DISPLAY_STATS stats{};
    // The test display has counted one displayed and one dropped frame by now.
    ovk_display_get_stats_p(display, &stats);
    std::printf("render stats: displayed=%llu dropped=%llu\n",
                static_cast<unsigned long long>(stats.num_frames_displayed),
                static_cast<unsigned long long>(stats.num_frames_dropped));
    // The null is the user pointer handed to both callbacks; neither reads it.
    report("render add handler", ovk_display_event_add_window_closed_p(display, &on_closed, nullptr, &on_deleted));
    report("render notify", ovk_display_external_opengl_notify_window_closed_p(display));
    const OVK_IMAGE_TYPE good{mono8, 8, 4};
    const OVK_IMAGE_TYPE bad{mono16, 8, 4};
    report("render can Mono8", ovk_display_can_render_p(display, &good));
    // Expected to print an error, as the test display's list has no Mono16.
    report("render can Mono16", ovk_display_can_render_p(display, &bad));
    // Goes before the print, so that a deletion callback run by this call is counted.
    ovk_display_unref_p(display);
    std::printf("render closed=%d deleted=%d\n", closed_calls, deleted);
}

void version()
{
    // Resolved by name only: the report may not be part of this library build.
    static const auto ovk_get_version_info_p = resolve<bool (*)(char*, size_t*, uint32_t)>("ovk_get_version_info");
    if (!ovk_get_version_info_p) {
        std::printf("version: unavailable\n");
        return;
    }
    std::vector<char> text(4096);
    // In as the capacity, like the length in last_error.
    size_t length = text.size();
    const bool ok = ovk_get_version_info_p(text.data(), &length, 8);
    // On failure the text is left out, since the buffer may hold nothing of use.
    std::printf("version: %s\n%s", ok ? "ok" : last_error().c_str(), ok ? text.data() : "");
}

// Threads released together, so that several ask for the registry before it exists.
void concurrent(int threads)
{
    // Looked up before the threads start, so they contend in the library and not over these
    // statics.
    OVK_FN(ovk_videowriter_create);
    OVK_FN(ovk_videowriter_unref);
    // The gate stays shut until the whole pool exists. Without it the first thread could be done
    // before the last one starts, and the calls would not overlap.
    std::atomic<bool> go{false};
    std::atomic<int> created{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            OVK_VIDEO_WRITER* writer = nullptr;
            // created is atomic because several threads may count at the same moment.
            if (ovk_videowriter_create_p(OVK_VIDEO_WRITER_TYPE_H264, &writer))
                ++created;
            ovk_videowriter_unref_p(writer);
        });
    go = true;
    // The threads use go and created by reference, so they must end before this function returns.
    for (std::thread& t : pool)
        t.join();
    std::printf("concurrent: %d of %d\n", created.load(), threads);
}

// The grabber's functions by name only: this probe also runs on library builds without them.
using grabber_create_fn = bool (*)(void** grabber);
using grabber_unref_fn = void (*)(void* grabber);
using grabber_open_fn = bool (*)(void* grabber, OVK_DEVICE_INFO* device);
using grabber_setup_fn = bool (*)(void* grabber, void* sink, OVK_DISPLAY* display, bool start_acquisition);
using grabber_stop_fn = bool (*)(void* grabber);

// Streams until both goals are met or time runs out. Later calls are guarded by the handles, so a
// failed step leaves its line in the output and the rest still runs.
void stream(int frames, const std::string& file)
{
    static const auto grabber_create = resolve<grabber_create_fn>("ovk_grabber_create");
    static const auto grabber_unref = resolve<grabber_unref_fn>("ovk_grabber_unref");
    static const auto grabber_open = resolve<grabber_open_fn>("ovk_grabber_device_open");
    static const auto stream_setup = resolve<grabber_setup_fn>("ovk_grabber_stream_setup");
    static const auto stream_stop = resolve<grabber_stop_fn>("ovk_grabber_stream_stop");
    // One missing function is enough to give up, since the steps below need all five.
    if (!grabber_create || !grabber_unref || !grabber_open || !stream_setup || !stream_stop) {
        std::printf("stream: unavailable\n");
        return;
    }
    OVK_FN(ovk_devenum_create);
    OVK_FN(ovk_devenum_unref);
    OVK_FN(ovk_devenum_update_device_list);
    OVK_FN(ovk_devenum_get_devinfo);
    OVK_FN(ovk_devinfo_unref);
    OVK_FN(ovk_display_create_external_opengl);
    OVK_FN(ovk_display_unref);
    OVK_FN(ovk_display_external_opengl_initialize);
    OVK_FN(ovk_display_external_opengl_render);
    OVK_FN(ovk_display_get_stats);
    OVK_FN(ovk_queuesink_create);
    OVK_FN(ovk_queuesink_pop_output_buffer);
    OVK_FN(ovk_sink_unref);
    OVK_FN(ovk_imagebuffer_get_image_type);
    OVK_FN(ovk_imagebuffer_unref);
    OVK_FN(ovk_videowriter_create);
    OVK_FN(ovk_videowriter_unref);
    OVK_FN(ovk_videowriter_begin_file);
    OVK_FN(ovk_videowriter_add_frame);
    OVK_FN(ovk_videowriter_finish_file);

    OVK_DEVICE_ENUM* devices = nullptr;
    OVK_DEVICE_INFO* info = nullptr;
    // Each call needs the one before it. Index 0 is the first camera, and info stays null if the
    // chain breaks.
    report("stream devices", ovk_devenum_create_p(&devices) && ovk_devenum_update_device_list_p(devices) &&
                                 ovk_devenum_get_devinfo_p(devices, 0, &info));
    void* grabber = nullptr;
    OVK_DISPLAY* display = nullptr;
    OVK_SINK* sink = nullptr;
    OVK_VIDEO_WRITER* writer = nullptr;
    // Without a device no grabber is created, and the null grabber then makes the setup and stop
    // lines fail too.
    report("stream open", info && grabber_create(&grabber) && grabber_open(grabber, info));
    report("stream display", ovk_display_create_external_opengl_p(&display) &&
                                 ovk_display_external_opengl_initialize_p(display));
    // Without a file, sink and writer stay null: setup gets no sink, and the loop below waits for
    // drawn frames only.
    if (!file.empty()) {
        const OVK_QUEUESINK_CONFIG config{};
        report("stream sink", ovk_queuesink_create_p(&sink, &config) &&
                                  ovk_videowriter_create_p(OVK_VIDEO_WRITER_TYPE_H264, &writer));
    }
    report("stream setup", grabber && display && stream_setup(grabber, sink, display, true));
    // The application's paint loop: draw whatever frame is pending, and hand
    // the sink's frames to the writer.
    OVK_DISPLAY_STATS stats{};
    int recorded = 0;
    const auto wanted = static_cast<uint64_t>(frames);
    // Runs while either count is short, at most 1000 times. With the 5 ms pause that is at least 5
    // seconds, so a camera that sends nothing cannot hang the test.
    for (int tries = 0; display && tries < 1000 && (stats.num_frames_displayed < wanted || (writer && recorded < frames));
         ++tries) {
        ovk_display_external_opengl_render_p(display, 640, 480);
        ovk_display_get_stats_p(display, &stats);
        OVK_IMAGE_BUFFER* frame = nullptr;
        // Empties the queue on each pass, as several frames may have arrived during the pause, but
        // stops at the wanted number.
        while (writer && recorded < frames && ovk_queuesink_pop_output_buffer_p(sink, &frame)) {
            OVK_IMAGE_TYPE type{};
            ovk_imagebuffer_get_image_type_p(frame, &type);
            // The file is begun here because the image type is known only once a frame has
            // arrived.
            if (recorded == 0 && !ovk_videowriter_begin_file_p(writer, file.c_str(), &type, 30.0))
                report("stream begin", false);
            // Counts accepted frames only, so a refused one is made up for by a later frame.
            if (ovk_videowriter_add_frame_p(writer, frame))
                ++recorded;
            // The popped reference belongs to the probe and is dropped whether or not the writer
            // took the frame.
            ovk_imagebuffer_unref_p(frame);
        }
        usleep(5000);
    }
    // Prints no number: more frames than wanted may be drawn while the writer is still catching
    // up.
    std::printf("stream drawn: %s\n", stats.num_frames_displayed >= wanted ? "enough" : "too few");
    // Stops the stream before the file is finished and before the sink and display it feeds are
    // let go.
    report("stream stop", grabber && stream_stop(grabber));
    if (writer) {
        std::printf("stream recorded: %d\n", recorded);
        report("stream finish", ovk_videowriter_finish_file_p(writer));
    }
    ovk_videowriter_unref_p(writer);
    ovk_sink_unref_p(sink);
    grabber_unref(grabber);
    ovk_display_unref_p(display);
    ovk_devinfo_unref_p(info);
    ovk_devenum_unref_p(devices);
}

} // namespace

// Returns 2 for wrong usage, a library that does not load or an unknown step. A failed step still
// ends in 0, so tests have to read the output.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LIBRARY STEP...\n", argv[0]);
        return 2;
    }
    // RTLD_NOW makes an unresolved function symbol fail here and not in the middle of a step.
    // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    OVK_FN(ovk_init_library);
    OVK_FN(ovk_exit_library);
    OVK_FN(ovk_videowriter_create);
    OVK_FN(ovk_videowriter_unref);
    OVK_FN(ovk_display_create_external_opengl);
    OVK_FN(ovk_display_unref);

    // Logs go to standard error, so standard output holds only the step lines.
    const OVK_INIT_CONFIG config{OVK_LOG_DEBUG, OVK_LOG_DEBUG, OVK_LOG_TARGET_STDERR, nullptr, OVK_INIT_NO_BANNER};
    ovk_init_library_p(&config);
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        // Everything after the first colon: "stream:5:a.txt" gives "5:a.txt", and "display" gives
        // an empty string.
        const std::string arg = step.find(':') == std::string::npos ? "" : step.substr(step.find(':') + 1);
        if (step.rfind("chdir:", 0) == 0) {
            // Lasts for the rest of the run, so relative paths in later steps start from the new
            // directory.
            report(step, chdir(arg.c_str()) == 0);
        } else if (step.rfind("writer:", 0) == 0) {
            OVK_VIDEO_WRITER* writer = nullptr;
            // The number is passed on unchecked, so a test can also ask for a type that no plug-in
            // offers.
            report(step, ovk_videowriter_create_p(std::stoi(arg), &writer));
            ovk_videowriter_unref_p(writer);
        } else if (step == "display") {
            OVK_DISPLAY* display = nullptr;
            report(step, ovk_display_create_external_opengl_p(&display));
            ovk_display_unref_p(display);
        } else if (step == "version") {
            version();
        } else if (step.rfind("record:", 0) == 0) {
            record(arg);
        } else if (step.rfind("stream:", 0) == 0) {
            const size_t colon = arg.find(':');
            // "5:a.txt" splits into 5 and "a.txt". Without a colon, substr up to npos takes all of
            // "5" and the file name is empty.
            stream(std::stoi(arg.substr(0, colon)), colon == std::string::npos ? "" : arg.substr(colon + 1));
        } else if (step.rfind("concurrent:", 0) == 0) {
            concurrent(std::stoi(arg));
        } else if (step == "render") {
            render();
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 2;
        }
    }
    ovk_exit_library_p();
    // The library stays loaded: plug-in code may run until the process ends.
    return 0;
}
