#pragma once
// One virtual camera on its own grabber and the path its frames take to the
// program: a queue sink taken straight, a snap sink, or a queue sink that asks
// for BGRa8 from a BayerRG8 camera (the conversion on the shared pool).

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "histogram.h"
#include "ovkcore.h"

namespace soak {

enum class PathKind { queue, snap, transform };
const char* path_name(PathKind kind);

// The outcome of a library call: ok, or its code and message.
struct CallResult {
    bool ok = true;
    OVK_ERROR code = OVK_ERROR_SUCCESS;
    std::string text;
    std::string describe() const;
};
CallResult last_call(bool ok);

class Camera {
public:
    Camera(std::string serial, PathKind kind, nlohmann::json config);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    const std::string& serial() const { return serial_; }
    std::string device_id() const { return "GEV0-" + serial_; }
    PathKind kind() const { return kind_; }
    const nlohmann::json& config() const { return config_; }
    OVK_GRABBER* grabber() const { return grabber_; }

    bool create(std::string& why);
    // Gives the grabber and the sink back to the library.
    void release();
    // Opening resets the camera's clock, so delivery latency is host time
    // against the frame's own timestamp.
    CallResult open_by_identifier();
    CallResult open_from_state(const void* data, size_t size);
    CallResult setup();
    // Stops the stream and adds its final statistics to the totals.
    CallResult stop();
    CallResult close();
    bool streaming() const { return streaming_; }

    // Frames that came out of the camera's path, checked.
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> bad_frames{0};
    std::atomic<uint64_t> lost_events{0};
    std::atomic<uint64_t> notifications{0};
    std::atomic<uint64_t> snap_failures{0};
    LatencyHistogram latency;
    OVK_STREAM_STATS_V2 totals{};
    uint64_t stream_runs = 0;

    // The snapping thread runs while the device is open, from start_snapper
    // to stop_snapper.
    void start_snapper();
    void stop_snapper();

private:
    CallResult after_open(bool ok);
    void launch_snapper();
    void halt_snapper();
    void watch_exposure();
    void unwatch_exposure();
    void take(OVK_IMAGE_BUFFER* buffer);
    static void on_frames(OVK_SINK* sink, void* context);
    static void on_lost(OVK_GRABBER* grabber, void* user);
    static void on_exposure(OVK_PROPERTY* prop, void* user);

    std::string serial_;
    PathKind kind_;
    nlohmann::json config_;
    OVK_GRABBER* grabber_ = nullptr;
    OVK_SINK* sink_ = nullptr;
    OVK_PROPERTY* exposure_ = nullptr;
    bool streaming_ = false;
    std::atomic<int64_t> epoch_ns_{0};
    // The producer's counters at the last stop since the device opened.
    OVK_STREAM_STATS_V2 device_seen_{};
    bool snap_wanted_ = false;
    std::atomic<bool> snap_run_{false};
    std::thread snapper_;
};

int64_t host_now_ns();

} // namespace soak
