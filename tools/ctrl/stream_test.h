#pragma once
// "stream-test": streams from several cameras at once into queue sinks that
// let every frame go at once, and prints per-camera delivery statistics.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <ovkcore.hpp>

namespace ovkctrl {

struct stream_test_options {
    uint32_t interval = 30; // seconds between statistics blocks; with once, the streaming time
    bool once = false;
};

struct StreamTestCommandOptions {
    stream_test_options test;
    std::vector<std::string> identifiers;
};

CLI::App* add_stream_test_command(CLI::App& app, StreamTestCommandOptions& options);

// Identifiers that name no device are left out without a message. The exit
// code is 1 when no camera could be opened and set up.
int stream_test_command(const StreamTestCommandOptions& options);

struct camera_statistics {
    uint64_t device_delivered = 0;
    uint64_t device_transmission_error = 0;
    uint64_t device_transform_underrun = 0;
    uint64_t device_underrun = 0;
    uint64_t transform_delivered = 0;
    uint64_t transform_underrun = 0;
    uint64_t sink_delivered = 0;
    uint64_t sink_underrun = 0;
    uint64_t sink_ignored = 0;
    int64_t resend = -1;
    uint64_t mbps = 0;
    float fps = 0.0f;
    bool lost = false;
};

// One camera of the test, and the listener of its own queue sink.
class camera_instance : public ovk::QueueSinkListener {
public:
    // Opens the device; prints the failure and rethrows when it cannot.
    static std::unique_ptr<camera_instance> create(const ovk::DeviceInfo& device);

    // Takes over a grabber whose device is open (a grabber does not move, so
    // it comes by pointer).
    explicit camera_instance(std::unique_ptr<ovk::Grabber> grabber);
    ~camera_instance() override;
    camera_instance(const camera_instance&) = delete;
    camera_instance& operator=(const camera_instance&) = delete;

    // Connects the queue sink with acquisition deferred; prints the failure and rethrows.
    bool setup_stream();
    // Frames per second since the first frame after the last read; resets the count.
    camera_statistics get_statistics();

    ovk::Grabber& grabber() { return *grabber_; }
    const std::string& display_name() const { return display_name_; }
    const std::string& stream_description() const { return stream_description_; }

    bool sink_connected(ovk::QueueSink& sink, const ovk::ImageType& frame_type, size_t min_buffers) override;
    void sink_disconnected(ovk::QueueSink& sink) override;
    void frames_queued(ovk::QueueSink& sink) override;

private:
    std::unique_ptr<ovk::Grabber> grabber_;
    std::string display_name_;
    std::string stream_description_;
    std::shared_ptr<ovk::QueueSink> sink_;
    std::atomic<bool> device_lost_{false};
    int64_t payload_size_ = 0;
    std::atomic<int64_t> first_frame_time_{0};
    std::atomic<uint64_t> frame_counter_{0};
    ovk::PropInteger resend_counter_;
};

using camera_list = std::vector<std::unique_ptr<camera_instance>>;

// False when no camera could be opened and set up ("Failed to open any camera.").
bool run_stream_test(const stream_test_options& options, std::vector<ovk::DeviceInfo>& devices);

void print_stream_stats(const camera_list& cameras, int64_t start_time_ns);

// Sleeps; from one second on it prints a dot per second and then a line end.
void wait_with_progress(int64_t ms);

} // namespace ovkctrl
