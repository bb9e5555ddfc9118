// Lists the cameras, opens the first, sets its image format, streams 100 frames
// into a queue sink that converts them to BGRa8, saves the last one as a PNG
// file and prints the frame rate; the C++ binding (C++17) over libovkcore.
//
// Build against an installed libovkcore:
//     g++ -std=c++17 list_and_capture.cpp -o list_and_capture $(pkg-config --cflags --libs ovkcore)
// Usage: list_and_capture [FILE.png [PIXELFORMAT]]   (defaults: frame.png Mono8)
#include <ovkcore.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr int frame_count = 100;
constexpr int64_t width = 640, height = 480;
constexpr auto wait_time = std::chrono::seconds(30);
// Left to itself the sink takes only the camera's minimum, often one buffer,
// and loses every frame that arrives while that one waits or is held; these
// cover the frame kept here and a stall of several frame times.
constexpr size_t sink_buffers = 16;

// frames_queued runs on the sink's own thread while frames are queued.
class Capture : public ovk::QueueSinkListener {
public:
    // At stream start, before the first frame: gives the sink its buffers. A
    // throw here (or false) refuses the stream, and stream_setup fails.
    bool sink_connected(ovk::QueueSink& sink, const ovk::ImageType&, size_t min_buffers_required) override
    {
        const size_t count = std::max(sink_buffers, min_buffers_required);
        if (!sink.alloc_and_queue_buffers(count))
            return false;
        std::printf("%zu buffers queued\n", count);
        return true;
    }

    void frames_queued(ovk::QueueSink& sink) override
    {
        // An empty queue ends the loop; Ignore keeps that from throwing.
        while (auto frame = sink.pop_output_buffer(ovk::Error::Ignore)) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (frames_ == frame_count)
                continue; // enough: the frame goes back when it leaves scope
            const auto now = std::chrono::steady_clock::now();
            if (frames_ == 0)
                first_ = now;
            last_ = now;
            kept_ = std::move(frame);
            if (++frames_ == frame_count)
                done_.notify_one();
        }
    }

    bool wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, wait_time, [this] { return frames_ == frame_count; });
    }

    int frames()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    double rate()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::chrono::duration<double> span = last_ - first_;
        return frames_ > 1 ? (frames_ - 1) / span.count() : 0.0;
    }
    // The newest frame, the caller's reference until released; unless the camera
    // sent BGRa8 itself, it is a converted copy that does not keep the device open.
    std::shared_ptr<ovk::ImageBuffer> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(kept_);
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int frames_ = 0;
    std::chrono::steady_clock::time_point first_, last_;
    std::shared_ptr<ovk::ImageBuffer> kept_;
};

int run(const std::string& file, const std::string& pixel_format)
{
    const auto devices = ovk::DeviceEnum::enum_devices();
    std::printf("%zu camera(s)\n", devices.size());
    for (size_t i = 0; i < devices.size(); ++i)
        std::printf("  %zu: %s, serial %s\n", i, devices[i].model_name().c_str(), devices[i].serial().c_str());
    if (devices.empty()) {
        std::fprintf(stderr, "no camera found: is GENICAM_GENTL64_PATH set?\n");
        return 1;
    }

    // Declared before the grabber, so it outlives the sink even when a throw
    // leaves the stream running: the grabber then stops it on its way out.
    Capture capture;
    ovk::Grabber grabber;
    grabber.device_open(devices.front());
    const auto map = grabber.device_property_map();
    map.set_value_int64("Width", width);
    map.set_value_int64("Height", height);
    map.set_value_string("PixelFormat", pixel_format);

    ovk::QueueSinkConfig config;
    config.output_pixel_formats = {OVK_PIXEL_FORMAT_BGRa8};
    auto sink = ovk::QueueSink::create(capture, config);
    grabber.stream_setup(sink); // starts acquisition (AcquisitionStart) too
    const bool complete = capture.wait();
    grabber.stream_stop(); // frames still queued go back

    const auto frame = capture.take();
    std::printf("%d frames, %.1f frames per second\n", capture.frames(), capture.rate());
    if (frame) {
        frame->save_as_png(file);
        std::printf("saved %s\n", file.c_str());
    }
    if (!complete) {
        std::fprintf(stderr, "only %d of %d frames\n", capture.frames(), frame_count);
        return 1;
    }
    // Leaving the scope releases the frame, the sink and then the grabber,
    // which closes the device.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // With throwing on, a failure through ovk::Error::Default ends in the catch below.
    ovk::LibraryConfig library;
    library.default_error_behavior = 1;
    ovk::init_library(library);
    int status = 1;
    try {
        status = run(argc > 1 ? argv[1] : "frame.png", argc > 2 ? argv[2] : "Mono8");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
    }
    ovk::exit_library();
    return status;
}
