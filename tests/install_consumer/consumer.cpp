// A C++ program built against an installed libovkcore through its CMake package:
// opens the virtual camera, sets features through typed views, streams into a
// queue sink with a listener and saves a converted image.
#include <ovkcore.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Keeps the newest frame and a running count. The mutex guards last_, which the callback replaces
// while the main program may copy it; count_ is atomic and is read without the lock.
class Listener : public ovk::QueueSinkListener {
public:
    void frames_queued(ovk::QueueSink& sink) override
    {
        while (auto frame = sink.pop_output_buffer(ovk::Error::Ignore)) {
            std::lock_guard lock(mutex_);
            // Replacing last_ drops the reference to the previous frame, so the listener holds on
            // to one frame at most while the stream runs.
            last_ = frame;
            ++count_;
        }
    }
    std::shared_ptr<ovk::ImageBuffer> last()
    {
        std::lock_guard lock(mutex_);
        // The caller gets its own reference, so its frame stays alive when a newer one replaces
        // last_.
        return last_;
    }
    int count() const { return count_; }

private:
    std::mutex mutex_;
    std::shared_ptr<ovk::ImageBuffer> last_;
    std::atomic<int> count_{0};
};

} // namespace

int main(int argc, char** argv)
{
    // The one argument is the directory for the image. Each failed step has its own exit code: 2
    // to 6 for the checks here and 1 for an exception.
    if (argc < 2)
        return 2;
    ovk::LibraryConfig config;
    config.default_error_behavior = 1; // every failure throws
    ovk::init_library(config);
    // The grabber, sink and listener live inside this block, so they are destroyed before
    // exit_library runs, both at the normal end and when an exception is caught.
    try {
        auto devices = ovk::DeviceEnum::enum_devices();
        if (devices.empty()) {
            std::fprintf(stderr, "no camera\n");
            return 3;
        }
        ovk::Grabber grabber;
        grabber.device_open(devices.front());
        auto map = grabber.device_property_map();
        map.find_integer("Width").set_value(320);
        map.find_integer("Height").set_value(240);
        auto format = map.find_enumeration("PixelFormat");
        for (const auto& entry : format.entries())
            if (entry.name() == "BayerRG8")
                format.set_selected_entry(entry);
        // Reading back also catches a camera without a BayerRG8 entry, for which the loop above
        // selects nothing.
        if (format.value() != "BayerRG8" || map.find_integer("Width").value() != 320) {
            std::fprintf(stderr, "features were not set\n");
            return 4;
        }

        Listener listener;
        auto sink = ovk::QueueSink::create(listener);
        grabber.stream_setup(sink);
        // Waits up to 500 times 10 ms, about five seconds, for the first frame; if none comes, the
        // missing frame is noticed below.
        for (int i = 0; i < 500 && listener.count() < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        grabber.stream_stop();
        auto frame = listener.last();
        if (!frame) {
            std::fprintf(stderr, "no frame\n");
            return 5;
        }
        // Bayer data is demosaiced on the way into the file.
        const std::filesystem::path file = std::filesystem::path(argv[1]) / "frame.png";
        frame->save_as_png(file.string());
        if (!std::filesystem::exists(file) || std::filesystem::file_size(file) == 0)
            return 6;
        std::printf("consumer++: %d frames, %s\n", listener.count(), file.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        ovk::exit_library();
        return 1;
    }
    ovk::exit_library();
    return 0;
}
