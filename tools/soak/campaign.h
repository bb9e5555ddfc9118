#pragma once
// The fault schedule: a seeded sequence of faults against the cameras while
// they stream, a thread that writes properties all the while, the checks after
// each fault, and the report at the end.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "camera.h"
#include "process_probe.h"
#include "virtcam_link.h"

namespace soak {

struct Options {
    uint64_t seed = 1;
    double seconds = 600;
    uint64_t rss_slack_kib = 1024;
    uint64_t heap_slack_kib = 1024;
    std::string cti;
    int only_fault = -1; // -1: every kind of fault
    bool transform = true;
};

class Campaign {
public:
    Campaign(const Options& options, const VirtcamLink& virtcam, std::vector<std::unique_ptr<Camera>>& cameras);

    // Streams and injects faults until the time is up; everything stopped and
    // closed at the end.
    void run();
    void print_report(const ProcessProbe& start, const ProcessProbe& end) const;
    void violation(std::string what);
    bool failed() const { return !violations_.empty(); }

    int64_t elapsed_ms() const;
    // Progress for the watchdog.
    std::atomic<int64_t> heartbeat_ms{0};
    std::atomic<const char*> doing{"starting"};

private:
    // Faults are kept by kind, camera and answer, so that a long run needs no
    // more memory than a short one.
    struct FaultRecord {
        const char* kind;
        std::string camera;
        std::string answer;
        bool broke;
        uint64_t count;
        int64_t first_ms;
        int64_t last_ms;
    };

    void beat(const char* what);
    void record(const char* kind, const Camera& cam, std::string answer, bool broke = false);
    bool ensure_streaming(Camera& cam, std::string& answer);
    CallResult reopen(Camera& cam, int& tries);
    void check_flow(Camera& cam, std::string& answer, bool& broke);
    void check_balanced(const char* when);
    void check_liveness();
    void stop_all(const char* when);

    void fault_device_lost(Camera& cam);
    void fault_start_refused(Camera& cam);
    void fault_queue_fails(Camera& cam);
    void fault_restart(Camera& cam);
    void fault_stop_all();
    void fault_save_restore(Camera& cam);
    void fault_error_event(Camera& cam);
    void property_writer();

    Options options_;
    const VirtcamLink& virtcam_;
    std::vector<std::unique_ptr<Camera>>& cameras_;
    std::mt19937_64 rng_;
    std::chrono::steady_clock::time_point t0_;
    std::vector<FaultRecord> faults_;
    std::vector<std::string> violations_;
    uint64_t violation_count_ = 0;
    uint64_t fault_count_ = 0;
    int64_t max_lost_notice_ms_ = 0;
    std::vector<uint64_t> last_received_;
    std::vector<int64_t> last_change_ms_;
    std::atomic<bool> writing_{false};
    std::atomic<bool> stop_writer_{false};
    std::mutex writer_mutex_; // held by the writer for one write
    std::array<std::atomic<uint64_t>, 256> write_answers_{};
    bool warm_taken_ = false;
    ProcessProbe warm_{};
    ProcessProbe end_streaming_{};
    uint64_t balanced_checks_ = 0;
};

} // namespace soak
