/*
 * Opens the chosen cameras, streams from all of them together and prints delivery rates, once or
 * in an endless loop. Each camera is created, set up and only then started, so that slow opening
 * does not stagger the streams. The sink's callback counts frames into atomics, which the printing
 * side reads and resets through get_statistics; the device-lost callback shares only a flag.
 * Cameras that fail to open or set up are dropped, and the run goes on with the others.
 */
#include "stream_test.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "lookup.h"

namespace ovkctrl {
namespace {

// The steady clock does not follow changes of the system time, so differences between two readings
// are true durations; a single reading means nothing by itself.
int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sleeps the whole time: a sleep that a signal interrupts goes on with what is left.
void sleep_ms(int64_t ms)
{
    // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

// The parser keeps references to the fields of o and fills them while parsing, so o must outlive
// the app's parse.
CLI::App* add_stream_test_command(CLI::App& app, StreamTestCommandOptions& o)
{
    auto* cmd = app.add_subcommand("stream-test", "Streams from the specified device and prints statistics 'ovk-ctrl "
                                                  "stream-test <device-id-0> <device-id-1> --interval 30'.");
    cmd->add_option("device-id", o.identifiers, "List of devices to use.")->required();
    cmd->add_option("-i,--interval", o.test.interval, "Interval in which to print stream statistics.")
        ->type_name("UINT");
    cmd->add_flag("--once", o.test.once, "If set, the interval is only run once.");
    return cmd;
}

int stream_test_command(const StreamTestCommandOptions& o)
{
    std::vector<ovk::DeviceInfo> devices;
    for (const auto& identifier : o.identifiers) {
        if (auto device = find_device(identifier))
            devices.push_back(std::move(device));
    }
    // If no identifier matched, the list is empty and run_stream_test returns false, which gives
    // exit code 1.
    return run_stream_test(o.test, devices) ? 0 : 1;
}

std::unique_ptr<camera_instance> camera_instance::create(const ovk::DeviceInfo& device)
{
    auto grabber = std::make_unique<ovk::Grabber>();
    try {
        grabber->device_open(device, ovk::Error::Throw);
    } catch (const std::exception& e) {
        fmt::print("> Failed to open/create device '{}' due to {}\n", device.unique_name(), e.what());
        // Rethrown so that run_stream_test skips this device; the message is printed here, where
        // the device's name is at hand.
        throw;
    }
    return std::make_unique<camera_instance>(std::move(grabber));
}

camera_instance::camera_instance(std::unique_ptr<ovk::Grabber> grabber) : grabber_(std::move(grabber))
{
    const auto device = grabber_->device();
    display_name_ = fmt::format("{} ({})", device.model_name(), device.serial());
    // The user ID is optional: a failed read is ignored, and an empty one leaves the brackets out,
    // as in "Cam A (SER001)" against "Cam A (SER001)[left]".
    const std::string user_id = device.user_id(ovk::Error::Ignore);
    if (!user_id.empty())
        display_name_ += fmt::format("[{}]", user_id);
    // The callback holds this, so the object must stay at its address and outlive the grabber's
    // callbacks. It may run on another thread, hence the atomic flag, which nothing sets back to
    // false.
    grabber_->event_add_device_lost([this](ovk::Grabber&) { device_lost_.exchange(true, std::memory_order_relaxed); });
}

camera_instance::~camera_instance()
{
    // The grabber goes first, while this listener is still whole: it stops the
    // stream (which joins the sink's delivery thread) and joins its device-lost
    // thread, so no callback can reach members that are already gone.
    grabber_.reset();
    resend_counter_ = ovk::PropInteger();
    sink_.reset();
}

bool camera_instance::setup_stream()
{
    try {
        const auto driver_map = grabber_->driver_property_map();
        // A missing counter does not stop the setup; get_statistics shows -1 whenever its value
        // cannot be read.
        resend_counter_ = driver_map.find_integer("StreamResendRequestedPackets", ovk::Error::Ignore);

        auto device_map = grabber_->device_property_map();
        // These four values only feed the printed description, so failed reads are ignored instead
        // of costing the camera its place in the test.
        const auto format_name = device_map.find_enumeration("PixelFormat").selected_entry(ovk::Error::Ignore).name();
        const auto width = device_map.find_integer("Width").value(ovk::Error::Ignore);
        const auto height = device_map.find_integer("Height").value(ovk::Error::Ignore);
        const auto frame_rate = device_map.find_float("AcquisitionFrameRate").value(ovk::Error::Ignore);
        stream_description_ = fmt::format("{} {}x{}@{:.2f}", format_name, width, height, frame_rate);

        // The sink gets this object as its listener, so frames_queued can be called once the
        // stream runs.
        sink_ = ovk::QueueSink::create(*this, {}, ovk::Error::Throw);
        grabber_->stream_setup(sink_, false, ovk::Error::Throw);

        device_map = grabber_->device_property_map();
        // Read after the stream is set up, and with Throw, because the Mbps figure is computed
        // from it; a failure here fails the whole setup.
        payload_size_ = device_map.find_integer("PayloadSize").value(ovk::Error::Throw);

        fmt::print("= Device {:36} Stream: {}\n", display_name_, stream_description_);
        return true;
    } catch (const std::exception& e) {
        fmt::print("Failed to open/create device '{}' due to {}\n", display_name_, e.what());
        throw;
    }
}

// Returning true accepts whatever image type the stream brings, since the frames are only counted.
bool camera_instance::sink_connected(ovk::QueueSink&, const ovk::ImageType&, size_t) { return true; }

void camera_instance::sink_disconnected(ovk::QueueSink&) {}

void camera_instance::frames_queued(ovk::QueueSink& sink)
{
    const int64_t now = steady_now_ns();
    // Under load one call brings several frames: the rate counts the frames.
    uint64_t popped = 0;
    // The popped buffer is a temporary that is dropped at the end of each loop test, so no frame
    // is held; the loop ends when the queue gives an empty buffer.
    while (sink.pop_output_buffer(ovk::Error::Ignore))
        ++popped;
    // fetch_add returns the count before the addition, so zero marks the first batch since the
    // last reset. After a reset, a batch of 3 sees 0 and stores the time; a following batch of 2
    // sees 3 and leaves it alone.
    if (popped != 0 && frame_counter_.fetch_add(popped, std::memory_order_relaxed) == 0)
        first_frame_time_.store(now, std::memory_order_relaxed);
}

camera_statistics camera_instance::get_statistics()
{
    const int64_t elapsed = steady_now_ns() - first_frame_time_.load(std::memory_order_relaxed);
    // Reading and zeroing in one atomic step loses no frame: one that arrives meanwhile counts
    // towards the next interval. Without any frame the count is 0, so the rate is 0 however old
    // the stored time is.
    const uint64_t frames = frame_counter_.exchange(0, std::memory_order_relaxed);

    camera_statistics s;
    // Below 1000 ns the division by 1000 would give a zero divisor, so fps keeps its default of 0.
    // For 60 frames in 2 s, elapsed / 1000 is 2000000 microseconds and the result is 30.
    if (elapsed > 999)
        s.fps = static_cast<float>(frames) * 1000000.0f / static_cast<float>(elapsed / 1000);

    // Unlike the frame count, these counters are copied without being reset here.
    const auto counters = grabber_->stream_statistics();
    s.device_delivered = counters.device_delivered;
    s.device_transmission_error = counters.device_transmission_error;
    s.device_transform_underrun = counters.device_transform_underrun;
    s.device_underrun = counters.device_underrun;
    s.transform_delivered = counters.transform_delivered;
    s.transform_underrun = counters.transform_underrun;
    s.sink_delivered = counters.sink_delivered;
    s.sink_underrun = counters.sink_underrun;
    s.sink_ignored = counters.sink_ignored;

    // A local Error stores the failure, so an unreadable counter becomes -1 instead of an
    // exception that would end the printing.
    ovk::Error err;
    const int64_t resend = resend_counter_.value(err);
    s.resend = err.code() != 0 ? -1 : resend;
    // Bytes per frame times frames per second times 8 bits, in millions: 1000000 bytes at 30 fps
    // give 240. The cast drops the fraction.
    s.mbps = static_cast<uint64_t>(static_cast<float>(payload_size_) * s.fps * 8.0f / 1000000.0f);
    s.lost = device_lost_.load(std::memory_order_relaxed);
    return s;
}

void wait_with_progress(int64_t ms)
{
    if (ms >= 1000) {
        // Sleeps in whole seconds, and a rest of up to 10 ms is dropped: 2005 takes two passes,
        // while 2500 takes three. Callers here pass whole seconds.
        do {
            sleep_ms(1000);
            ms -= 1000;
            fmt::print(".");
            // A dot without a line end would otherwise stay in the buffer of stdout and not show
            // up as time passes.
            std::fflush(stdout);
        } while (ms > 10);
        fmt::print("\n");
    } else if (ms > 0) {
        sleep_ms(ms);
    }
}

void print_stream_stats(const camera_list& cameras, int64_t start_time_ns)
{
    // Integer division keeps whole seconds, so 90.7 s prints as 00:01:30.
    const std::chrono::seconds offset((steady_now_ns() - start_time_ns) / 1000000000);
    fmt::print("Offset: {:%H:%M:%S}\n", offset);

    // The heading uses the same column widths as the rows below, so a width changed in one must
    // change in the other; its 0.00 and 0 are fixed fillers.
    fmt::print("= {:^36} dev: {:>7}/{:>3}/{:>3}/{:>3} snk: {:>7}/{:>3}/{:>3} fps: {:>7.2f}", "device-name", "deliv",
               "err", "tr", "ur", "deliv", "ur", "ig", 0.0);
    fmt::print(" pckt: {:>5}", "res");
    fmt::print(" Mbps: {:>6}", 0);
    fmt::print("\n");

    int64_t mbps_sum = 0;
    for (const auto& camera : cameras) {
        const auto s = camera->get_statistics();
        // A lost camera shows "lost" in place of its rates.
        const std::string fps = s.lost ? std::string("lost") : fmt::format("{:.2f}", s.fps);
        const std::string mbps = s.lost ? std::string("lost") : fmt::format("{}", s.mbps);
        fmt::print("= {:^36} dev: {:>7}/{:>3}/{:>3}/{:>3} snk: {:>7}/{:>3}/{:>3} fps: {:>7} pckt: {:>5} Mbps: {:>6}\n",
                   camera->display_name(), s.device_delivered, s.device_transmission_error,
                   s.device_transform_underrun, s.device_underrun, s.sink_delivered, s.sink_underrun, s.sink_ignored,
                   fps, s.resend, mbps);
        mbps_sum += static_cast<int64_t>(s.mbps);
    }
    fmt::print("Sum of Gbit per second: {}\n", static_cast<float>(mbps_sum) / 1000.0f);
}

bool run_stream_test(const stream_test_options& options, std::vector<ovk::DeviceInfo>& devices)
{
    camera_list cameras;
    for (const auto& device : devices) {
        try {
            // The camera stays local until both steps succeed; if setup_stream throws, it is
            // destroyed here and its device does not enter the list.
            auto camera = camera_instance::create(device);
            camera->setup_stream();
            cameras.push_back(std::move(camera));
        } catch (const std::exception&) {
            // The failure was reported where it happened, if at all; the next device is tried.
        }
    }
    if (cameras.empty()) {
        fmt::print("Failed to open any camera.\n");
        return false;
    }

    fmt::print("Stream stats list:\n");
    fmt::print("  dev: device_delivered/device_transmission_error/device_transform_underrun/device_underrun\n");
    fmt::print("  snk: sink_delivered/sink_underrun/sink_ignored\n");
    fmt::print("  pckt: res ^=  resend-packets-send\n");
    fmt::print("\n");
    fmt::print("Starting Streams for {} cameras.\n", cameras.size());

    // Taken before the first start, so the printed offset includes the time that starting the
    // cameras takes.
    const int64_t start = steady_now_ns();
    for (const auto& camera : cameras)
        camera->grabber().acquisition_start();

    // Widened before multiplying: an interval of 4294968 s gives 4294968000 ms, which no longer
    // fits into 32 bits.
    const int64_t interval_ms = static_cast<int64_t>(options.interval) * 1000;
    if (options.once) {
        fmt::print("Started all camera streams. Streaming for {} seconds.\n", options.interval);
        wait_with_progress(interval_ms);
        for (const auto& camera : cameras)
            camera->grabber().acquisition_stop();
        fmt::print("Stopped all camera streams.\n");
        fmt::print("\n");
        fmt::print("Device list:\n");
        for (const auto& camera : cameras)
            fmt::print("= {:^27} {}\n", camera->display_name(), camera->stream_description());
        fmt::print("\n\n");
        // The cameras are stopped but must still exist, because the statistics are read from their
        // grabbers.
        print_stream_stats(cameras, start);
        // Leaves null pointers in the list, so nothing may use its elements after this loop.
        for (auto& camera : cameras)
            camera.reset();
        return true;
    }

    fmt::print("Started all camera streams. Looping endlessly.\n");
    // The loop has no exit of its own: statistics repeat until the process is ended or an
    // exception leaves the function.
    for (;;) {
        wait_with_progress(interval_ms);
        fmt::print("\n");
        print_stream_stats(cameras, start);
        fmt::print("\n");
    }
}

} // namespace ovkctrl
