/*
 * Runs a soak test against a set of cameras fed by a virtual producer. run() starts the streams
 * and a property-writing thread, then draws a fault, a camera and a delay from the seeded
 * generator until time is up. Each fault method provokes the producer or the stream, brings the
 * camera back through ensure_streaming(), and files its outcome with record(), which turns a
 * broken outcome into a violation. Memory is sampled twice with all streams stopped and the growth
 * compared. print_report() must come after run(), as it prints the samples and counters that run()
 * leaves behind.
 */
#include "campaign.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace soak {

namespace {

using namespace std::chrono_literals;

// Polls every 2 ms. The predicate is asked once more after the deadline, so a change that came
// during the last sleep still counts. It may run many times and may have side effects:
// check_balanced() uses it to refresh its counts.
template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return pred();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::string counts_text(const GenTL::VIRTCAM_BUFFER_COUNTS& c)
{
    return fmt::format("announced {} returned {} queued {} queued twice {} leaked {}", c.announced, c.returned,
                       c.queued, c.queued_twice, c.leaked);
}

constexpr size_t kViolationsKept = 200;

} // namespace

// Copies the options but keeps references to the producer link and the camera list, so both must
// outlive the campaign. The list must hold at least one camera and keep its size: the per-camera
// vectors are sized here once, and the random picks use size() - 1 as their upper end. The clock
// starts here, not in run(), so time spent before run() comes off the test's duration.
Campaign::Campaign(const Options& options, const VirtcamLink& virtcam, std::vector<std::unique_ptr<Camera>>& cameras)
    : options_(options), virtcam_(virtcam), cameras_(cameras), rng_(options.seed), t0_(std::chrono::steady_clock::now())
{
    faults_.reserve(256);
    violations_.reserve(kViolationsKept);
    last_received_.assign(cameras_.size(), 0);
    last_change_ms_.assign(cameras_.size(), 0);
}

int64_t Campaign::elapsed_ms() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0_).count();
}

// Stores only the pointer, so the text must have static storage, like the literals passed by
// run(). Faults do not beat while they work: a device loss may wait 5 s for the notice and 5 s
// more for frames, besides the reopen tries, before the heartbeat moves again.
void Campaign::beat(const char* what)
{
    doing.store(what);
    heartbeat_ms.store(elapsed_ms());
}

// The counter goes on past the 200 kept texts, and every violation still reaches stderr at once.
// Neither the counter nor the list has a lock; the property writer touches neither, and calls from
// a further thread would need one.
void Campaign::violation(std::string what)
{
    ++violation_count_;
    std::fprintf(stderr, "soak: VIOLATION at %.3f s: %s\n", static_cast<double>(elapsed_ms()) / 1000.0, what.c_str());
    if (violations_.size() < kViolationsKept)
        violations_.push_back(fmt::format("{:.3f} s: {}", static_cast<double>(elapsed_ms()) / 1000.0, what));
}

// Every broken occurrence raises its own violation, even when its row is merged with an earlier
// one below. A merged row keeps its first time and moves only the count and the last time.
void Campaign::record(const char* kind, const Camera& cam, std::string answer, bool broke)
{
    ++fault_count_;
    const int64_t now = elapsed_ms();
    if (broke)
        violation(fmt::format("{} on {}: {}", kind, cam.serial(), answer));
    for (auto& r : faults_)
        if (r.kind == kind && r.camera == cam.serial() && r.answer == answer) {
            ++r.count;
            r.last_ms = now;
            return;
        }
    faults_.push_back({kind, cam.serial(), std::move(answer), broke, 1, now, now});
}

// Sleeps 20 ms after each failed try, so 50 failures add about 1 s to the time of the calls
// themselves. The result is then that of the last try and tries is 51.
CallResult Campaign::reopen(Camera& cam, int& tries)
{
    CallResult r;
    for (tries = 1; tries <= 50; ++tries) {
        r = cam.open_by_identifier();
        if (r.ok)
            return r;
        std::this_thread::sleep_for(20ms);
    }
    return r;
}

// Brings a camera from any state back to streaming: opens it if closed, sets up the stream if none
// runs, and does nothing if both are in order. Each piece of text added starts with "; " so that
// it can follow the caller's own answer. It returns false at the first step that fails.
bool Campaign::ensure_streaming(Camera& cam, std::string& answer)
{
    if (!ovk_grabber_is_device_open(cam.grabber())) {
        int tries = 0;
        const CallResult r = reopen(cam, tries);
        if (!r.ok) {
            answer += "; reopen failed: " + r.describe();
            return false;
        }
        // The number of tries is left out on purpose of the text: record() merges rows with equal
        // answers, and a number in it would split them into many.
        answer += tries == 1 ? "; reopened" : "; reopened after retries";
    }
    if (!cam.streaming()) {
        const CallResult r = cam.setup();
        if (!r.ok) {
            answer += "; stream set-up failed: " + r.describe();
            return false;
        }
    }
    return true;
}

// Frames must come again soon after a fault the stream survives.
void Campaign::check_flow(Camera& cam, std::string& answer, bool& broke)
{
    // Only a frame counted after this point will do, so the stream must already run when this is
    // called. broke is only ever set here, never cleared, which keeps an earlier failure standing.
    const uint64_t before = cam.received.load();
    if (wait_for([&] { return cam.received.load() > before; }, 5000ms)) {
        answer += "; frames flow";
    } else {
        answer += "; NO FRAMES within 5 s";
        broke = true;
    }
}

// Every buffer the producer ever had announced went back, none was queued
// twice and none was still announced when its stream closed.
void Campaign::check_balanced(const char* when)
{
    ++balanced_checks_;
    // A snapped frame the program still holds goes back when it lets go of it.
    GenTL::VIRTCAM_BUFFER_COUNTS c{};
    // The predicate leaves its latest reading in c, and the test below judges that same reading.
    // Only the return of buffers is waited for, up to 2 s; the queued-twice and leaked counts are
    // taken as they stand.
    wait_for(
        [&] {
            c = virtcam_.buffer_counts();
            return c.announced == c.returned;
        },
        2000ms);
    if (c.announced != c.returned || c.queued_twice != 0 || c.leaked != 0)
        violation(fmt::format("buffer bookkeeping {}: {}", when, counts_text(c)));
}

// A failed stop is reported but does not keep the other cameras from being stopped. All streams
// must be down before the balance check, because a running stream holds buffers that are announced
// but not yet returned. Restarting is left to the caller.
void Campaign::stop_all(const char* when)
{
    for (auto& cam : cameras_) {
        const CallResult r = cam->stop();
        if (!r.ok)
            violation(fmt::format("stream stop of {} {}: {}", cam->serial(), when, r.describe()));
    }
    check_balanced(when);
}

void Campaign::check_liveness()
{
    const int64_t now = elapsed_ms();
    for (size_t i = 0; i < cameras_.size(); ++i) {
        auto& cam = *cameras_[i];
        const uint64_t n = cam.received.load();
        // A camera that is not streaming has its clock pushed forward, so a stopped stream is not
        // taken for a stall. With the last change at 12000 ms, a check at 17000 ms still passes
        // and one at 17001 ms reports.
        if (n != last_received_[i] || !cam.streaming()) {
            last_received_[i] = n;
            last_change_ms_[i] = now;
        } else if (now - last_change_ms_[i] > 5000) {
            violation(fmt::format("{} ({}) delivered no frame for 5 s while streaming", cam.serial(),
                                  path_name(cam.kind())));
            cam.stop();
            std::string answer;
            ensure_streaming(cam, answer);
            // Restarting the clock gives the new stream a full 5 s before the same camera can be
            // reported again.
            last_change_ms_[i] = now;
        }
    }
}

void Campaign::fault_device_lost(Camera& cam)
{
    // Read before the unplug, since the handler may already have run by the time control()
    // returns. The start time is taken here too, so the notice time includes the control call and
    // up to one 2 ms polling step.
    const uint64_t lost_before = cam.lost_events.load();
    const int64_t t = elapsed_ms();
    const int rc = virtcam_.control(nlohmann::json{{"op", "remove_device"}, {"id", cam.device_id()}}.dump());
    if (rc != 0) {
        record("device lost", cam, fmt::format("producer refused the unplug ({})", rc), true);
        return;
    }
    std::string answer;
    bool broke = false;
    if (wait_for([&] { return cam.lost_events.load() > lost_before; }, 5000ms)) {
        answer = "device-lost handler ran";
        max_lost_notice_ms_ = std::max(max_lost_notice_ms_, elapsed_ms() - t);
    } else {
        answer = "NO device-lost handler within 5 s";
        broke = true;
    }
    if (ovk_grabber_is_device_valid(cam.grabber())) {
        answer += "; device still valid";
        broke = true;
    }
    // Stop and close have to succeed even though the device is gone. The close also matters for
    // what follows: ensure_streaming() opens the device again only if the grabber no longer has it
    // open.
    const CallResult stopped = cam.stop();
    answer += "; stop " + (stopped.ok ? std::string("ok") : stopped.describe());
    broke |= !stopped.ok;
    const CallResult closed = cam.close();
    broke |= !closed.ok;
    const auto after = virtcam_.buffer_counts();
    if (after.queued_twice != 0 || after.leaked != 0) {
        answer += "; buffers queued twice or left announced";
        broke = true;
    }
    // The device comes back with the camera's own configuration. If the producer refuses it, there
    // is nothing to reopen, so the fault ends here and the camera stays closed.
    nlohmann::json dev = cam.config();
    const int add = virtcam_.control(
        nlohmann::json{{"op", "add_device"}, {"interface", "GEV0"}, {"device", dev}}.dump());
    if (add != 0) {
        record("device lost", cam, answer + fmt::format("; producer refused the re-plug ({})", add), true);
        return;
    }
    broke |= !ensure_streaming(cam, answer);
    if (!broke)
        check_flow(cam, answer, broke);
    record("device lost", cam, answer, broke);
}

void Campaign::fault_start_refused(Camera& cam)
{
    std::string answer;
    bool broke = false;
    cam.stop();
    // The outer braces around the entry make "list" an array with one object; without them it
    // would become a plain object. The module field ties the refusal to this camera, and the count
    // of 1 limits it to a single start.
    virtcam_.control(nlohmann::json{{"op", "faults"},
                                    {"list",
                                     {{{"entry", "DSStartAcquisition"},
                                       {"count", 1},
                                       {"code", -1009},
                                       {"module", cam.device_id()},
                                       {"text", "soak: start refused"}}}}}
                         .dump());
    const CallResult refused = cam.setup();
    // An empty list clears what is left of the fault, so that it cannot hit the restart in
    // ensure_streaming() below.
    virtcam_.control(R"({"op": "faults", "list": []})");
    if (refused.ok) {
        answer = "set-up succeeded although the producer refused the start";
        broke = true;
    } else {
        answer = fmt::format("set-up failed with code {}", refused.code);
        // A set-up that failed must not leave a stream running behind it.
        if (ovk_grabber_is_streaming(cam.grabber())) {
            answer += "; STILL STREAMING";
            broke = true;
        }
    }
    broke |= !ensure_streaming(cam, answer);
    if (!broke)
        check_flow(cam, answer, broke);
    record("start refused", cam, answer, broke);
}

void Campaign::fault_queue_fails(Camera& cam)
{
    std::string answer = "three requeues failed";
    bool broke = false;
    virtcam_.control(nlohmann::json{{"op", "faults"},
                                    {"list",
                                     {{{"entry", "DSQueueBuffer"},
                                       {"count", 3},
                                       {"code", -1010},
                                       {"module", cam.device_id()},
                                       {"text", "soak: queue refused"}}}}}
                         .dump());
    // The stream keeps running meanwhile, so its requeues meet the fault. Whether the stream lives
    // through it or ends is only noted in the answer; the verdict rests on the stop, the restart
    // and the frames after it.
    std::this_thread::sleep_for(300ms);
    virtcam_.control(R"({"op": "faults", "list": []})");
    if (!ovk_grabber_is_streaming(cam.grabber()))
        answer += "; stream ended";
    const CallResult stopped = cam.stop();
    answer += stopped.ok ? "; stop ok" : "; stop " + stopped.describe();
    broke |= !stopped.ok;
    broke |= !ensure_streaming(cam, answer);
    if (!broke)
        check_flow(cam, answer, broke);
    record("requeue fails", cam, answer, broke);
}

void Campaign::fault_restart(Camera& cam)
{
    const auto before = virtcam_.buffer_counts();
    std::string answer;
    bool broke = false;
    const CallResult stopped = cam.stop();
    answer = stopped.ok ? "stop ok" : "stop " + stopped.describe();
    broke |= !stopped.ok;
    const auto after = virtcam_.buffer_counts();
    // Compared with the counts from before the stop, so that an earlier mishap is not blamed on
    // this restart. Announced against returned is not compared here, because the other cameras go
    // on streaming and hold buffers of their own.
    if (after.queued_twice != before.queued_twice || after.leaked != before.leaked) {
        answer += "; buffers queued twice or left announced";
        broke = true;
    }
    broke |= !ensure_streaming(cam, answer);
    if (!broke)
        check_flow(cam, answer, broke);
    record("stream stop/start", cam, answer, broke);
}

void Campaign::fault_stop_all()
{
    const uint64_t before = violation_count_;
    stop_all("after every stream stopped");
    // The baseline is due after a quarter of the run, but at 60 s at the latest: 30 s into a run
    // of 120 s, 60 s into one of 600 s. run() tests the same condition and calls this method when
    // it holds. Change both together: with a later limit here, run() would stop every stream on
    // each pass until the baseline was taken.
    if (!warm_taken_ && elapsed_ms() >= static_cast<int64_t>(std::min(60.0, options_.seconds / 4) * 1000)) {
        warm_ = ProcessProbe::settled();
        warm_taken_ = true;
    }
    std::string answer = violation_count_ == before ? "every stop ok, buffers balanced" : "see violations";
    bool broke = false;
    for (auto& cam : cameras_)
        broke |= !ensure_streaming(*cam, answer);
    // A record needs one camera, so the first stands for all of them. Failed stops were already
    // counted by stop_all(), which is why they do not set broke and count twice.
    record("all streams stopped", *cameras_.front(), answer, broke);
}

void Campaign::fault_save_restore(Camera& cam)
{
    std::string answer;
    bool broke = false;
    std::uniform_int_distribution<int> exposure(100, 1500);
    const double wanted = exposure(rng_);
    OVK_PROPERTY_MAP* map = nullptr;
    double set_value = NAN;
    if (ovk_grabber_device_get_property_map(cam.grabber(), &map)) {
        // The writer thread may change it at any moment: stop it for the round trip.
        writing_ = false;
        { std::lock_guard wait_for_write(writer_mutex_); }
        // The value is read back rather than assumed, because the camera may hold something other
        // than what was asked for. If the write or the read fails, set_value stays NaN and the
        // comparison further down is skipped.
        if (ovk_propmap_set_value_double(map, "ExposureTime", wanted))
            ovk_propmap_get_value_double(map, "ExposureTime", &set_value);
        ovk_propmap_unref(map);
    }
    void* data = nullptr;
    size_t size = 0;
    const CallResult saved = last_call(ovk_grabber_device_save_state(cam.grabber(), &std::malloc, &data, &size));
    if (!saved.ok) {
        // Every way out has to let the writer go on, or it would stay idle for the rest of the
        // run.
        writing_ = true;
        record("settings saved/restored", cam, "save failed: " + saved.describe(), true);
        return;
    }
    cam.stop();
    cam.close();
    // The state block came from std::malloc, handed to the save call as its allocator, so
    // std::free is its counterpart. It must live until the open has returned.
    const CallResult opened = cam.open_from_state(data, size);
    std::free(data);
    if (!opened.ok) {
        answer = "open from state failed: " + opened.describe();
        broke = true;
    } else {
        double restored = NAN;
        if (ovk_grabber_device_get_property_map(cam.grabber(), &map)) {
            ovk_propmap_get_value_double(map, "ExposureTime", &restored);
            ovk_propmap_unref(map);
        }
        // The tolerance is relative: 0.0015 for an exposure of 1500, 0.0001 for one of 100. If the
        // value could not be read after the reopen, restored is still NaN, the comparison is false
        // and the fault counts as broken.
        if (std::isnan(set_value)) {
            answer = "restored (exposure not written before)";
        } else if (std::abs(restored - set_value) <= 1e-6 * std::abs(set_value)) {
            answer = "saved, reopened from state, exposure restored";
        } else {
            answer = "exposure NOT restored";
            broke = true;
        }
    }
    writing_ = true;
    broke |= !ensure_streaming(cam, answer);
    if (!broke)
        check_flow(cam, answer, broke);
    record("settings saved/restored", cam, answer, broke);
}

void Campaign::fault_error_event(Camera& cam)
{
    std::string answer = "error event sent";
    bool broke = false;
    const int rc = virtcam_.control(nlohmann::json{{"op", "fire"},
                                                   {"module", cam.device_id()},
                                                   {"type", 0},
                                                   {"code", -1001},
                                                   {"text", "soak: sensor hiccup"}}
                                        .dump());
    if (rc != 0) {
        record("device error event", cam, fmt::format("producer refused the event ({})", rc), true);
        return;
    }
    // Gives the event time to take effect before the device is judged. Unlike the other faults,
    // this one never restarts the stream: the device must stay valid and the frames must keep
    // coming by themselves.
    std::this_thread::sleep_for(100ms);
    if (!ovk_grabber_is_device_valid(cam.grabber())) {
        answer += "; device taken as lost";
        broke = true;
    }
    check_flow(cam, answer, broke);
    record("device error event", cam, answer, broke);
}

// Property writes from a thread of their own while streams start, stop and
// devices go away under it.
void Campaign::property_writer()
{
    // A generator of its own, because rng_ belongs to the thread in run() and is not safe to
    // share. It also keeps the writer's pace from shifting the fault schedule, while still
    // following from the seed.
    std::mt19937_64 rng(options_.seed ^ 0x5eedf00dULL);
    std::uniform_int_distribution<size_t> pick(0, cameras_.size() - 1);
    // Some exposures lie beyond what the fastest camera allows: refused writes are answers too.
    std::uniform_int_distribution<int> exposure(100, 2500);
    std::uniform_int_distribution<int> gain(0, 48);
    while (!stop_writer_.load()) {
        std::this_thread::sleep_for(2ms);
        if (!writing_.load())
            continue;
        // The second look at writing_, now under the lock, closes the gap in which
        // fault_save_restore() could clear the flag between the first look and the lock.
        std::lock_guard one_write(writer_mutex_);
        if (!writing_.load())
            continue;
        auto& cam = *cameras_[pick(rng)];
        OVK_PROPERTY_MAP* map = nullptr;
        OVK_ERROR code = OVK_ERROR_SUCCESS;
        if (ovk_grabber_device_get_property_map(cam.grabber(), &map)) {
            const bool ok = (rng() & 1) ? ovk_propmap_set_value_double(map, "ExposureTime", exposure(rng))
                                        : ovk_propmap_set_value_double(map, "Gain", gain(rng));
            if (!ok)
                ovk_get_last_error(&code, nullptr, nullptr);
            ovk_propmap_unref(map);
        } else {
            ovk_get_last_error(&code, nullptr, nullptr);
        }
        // Slot 0 counts successes. The mask keeps the index inside the 256 slots, so codes that
        // agree in their low eight bits share one.
        write_answers_[static_cast<size_t>(code) & 0xFF].fetch_add(1, std::memory_order_relaxed);
    }
}

void Campaign::run()
{
    beat("opening the cameras");
    for (auto& cam : cameras_) {
        std::string answer;
        // A camera that does not start is reported but stays in the run; a later fault that picks
        // it tries again through ensure_streaming().
        if (!ensure_streaming(*cam, answer))
            violation(fmt::format("{} could not start{}", cam->serial(), answer));
        cam->start_snapper();
    }
    stop_writer_ = false;
    writing_ = true;
    std::thread writer([this] { property_writer(); });

    std::uniform_int_distribution<int> gap(300, 1500);
    std::uniform_int_distribution<size_t> pick(0, cameras_.size() - 1);
    // Weights: device loss, refused start, failing requeues, stop/start,
    // all streams stopped, settings round trip, error event.
    std::discrete_distribution<int> kind({3, 1, 1, 3, 1, 1, 1});
    const auto end = t0_ + std::chrono::milliseconds(static_cast<int64_t>(options_.seconds * 1000));
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(gap(rng_));
    while (std::chrono::steady_clock::now() < end) {
        beat("streaming");
        // Wakes at the next fault, at the end, or after 1 s, whichever is first, so the heartbeat
        // and the stall check go on during long gaps.
        std::this_thread::sleep_until(std::min({next, end, std::chrono::steady_clock::now() + 1s}));
        check_liveness();
        if (!warm_taken_ && elapsed_ms() >= static_cast<int64_t>(std::min(60.0, options_.seconds / 4) * 1000)) {
            // The memory baseline is taken with every stream stopped, as is the last sample.
            beat("all streams stopped");
            fault_stop_all();
        }
        if (std::chrono::steady_clock::now() < next || std::chrono::steady_clock::now() >= end)
            continue;
        // Counted from before the fault. One that takes longer than its gap is therefore followed
        // by the next almost at once.
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(gap(rng_));
        // Drawn even when only_fault replaces it, so that the override does not take a draw out of
        // the seeded sequence.
        int k = kind(rng_);
        if (options_.only_fault >= 0)
            k = options_.only_fault;
        auto& cam = *cameras_[pick(rng_)];
        // The case numbers are the positions in the weight list above, whose sum is 11: device
        // loss and stop/start each come up in about 3 of 11 faults. A new fault needs both a
        // weight and a case, and anything without a case falls to the error event.
        switch (k) {
        case 0: beat("device loss"); fault_device_lost(cam); break;
        case 1: beat("refused start"); fault_start_refused(cam); break;
        case 2: beat("failing requeues"); fault_queue_fails(cam); break;
        case 3: beat("stream stop/start"); fault_restart(cam); break;
        case 4: beat("all streams stopped"); fault_stop_all(); break;
        case 5: beat("settings round trip"); fault_save_restore(cam); break;
        default: beat("error event"); fault_error_event(cam); break;
        }
        // Frames that came during the fault are no stall.
        for (size_t i = 0; i < cameras_.size(); ++i) {
            last_received_[i] = cameras_[i]->received.load();
            last_change_ms_[i] = elapsed_ms();
        }
    }

    beat("final stop");
    // The writer is joined before the final stop and before any device closes, so no property
    // write overlaps the teardown or the last memory sample.
    stop_writer_ = true;
    writer.join();
    stop_all("at the end");
    // Taken like the baseline, with the streams stopped but the devices still open, so that the
    // two samples compare like with like.
    end_streaming_ = ProcessProbe::settled();
    if (!warm_taken_) {
        violation("the run ended before the memory baseline was taken");
    } else {
        // The slack is added to the baseline instead of subtracting the two unsigned sizes, which
        // would wrap if memory had shrunk. With a baseline of 50 MiB and the default 1024 KiB, the
        // limit is 51 MiB.
        if (end_streaming_.rss_bytes > warm_.rss_bytes + options_.rss_slack_kib * 1024)
            violation(fmt::format("resident memory grew by {} KiB after the warm-up (limit {} KiB)",
                                  (end_streaming_.rss_bytes - warm_.rss_bytes) / 1024, options_.rss_slack_kib));
        if (end_streaming_.heap_in_use_bytes > warm_.heap_in_use_bytes + options_.heap_slack_kib * 1024)
            violation(fmt::format("heap in use grew by {} KiB after the warm-up (limit {} KiB)",
                                  (end_streaming_.heap_in_use_bytes - warm_.heap_in_use_bytes) / 1024,
                                  options_.heap_slack_kib));
    }
    for (auto& cam : cameras_) {
        cam->stop_snapper();
        const CallResult r = cam->close();
        if (!r.ok)
            violation(fmt::format("device close of {}: {}", cam->serial(), r.describe()));
    }
    check_balanced("after every device closed");
    beat("teardown");
}

} // namespace soak

namespace soak {

// The start and end samples come from the caller, the two between them from run(). It only reads,
// so it can be called once the cameras are closed, but the camera objects must still exist for
// their totals.
void Campaign::print_report(const ProcessProbe& start, const ProcessProbe& end) const
{
    const auto mib = [](uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); };
    fmt::print("==== soak report: seed {}, {:.0f} s, {} cameras\n", options_.seed, options_.seconds, cameras_.size());
    fmt::print("\n-- frames per camera and path (stream statistics summed over {} stream runs)\n", [&] {
        uint64_t n = 0;
        for (const auto& c : cameras_)
            n += c->stream_runs;
        return n;
    }());
    fmt::print("{:<9} {:<16} {:>10} {:>10} {:>10} {:>10} {:>10} {:>10} {:>10} {:>10} {:>8}\n", "camera", "path",
               "delivered", "incompl.", "converted", "dropped", "sink out", "ignored", "received", "bad", "runs");
    for (const auto& c : cameras_) {
        const auto& t = c->totals;
        const uint64_t dropped = t.device_underrun + t.device_transform_underrun + t.transform_underrun + t.sink_underrun;
        fmt::print("{:<9} {:<16} {:>10} {:>10} {:>10} {:>10} {:>10} {:>10} {:>10} {:>10} {:>8}\n", c->serial(),
                   path_name(c->kind()), t.device_delivered, t.device_transmission_error, t.transform_delivered,
                   dropped, t.sink_delivered, t.sink_ignored, c->received.load(), c->bad_frames.load(), c->stream_runs);
    }
    fmt::print("dropped = frames lost for lack of a queued buffer at the producer + transform underruns (producer's and\n"
               "conversion's) + sink underruns; received = frames the program took from the sink and checked.\n");

    fmt::print("\n-- latency, camera timestamp to the program (us)\n");
    fmt::print("{:<9} {:<16} {:<11} {:>10} {:>8} {:>8} {:>8}\n", "camera", "path", "kind", "samples", "p50", "p99",
               "max");
    // Quantiles are upper bounds of histogram buckets, capped at the largest sample. A sample of
    // 1000 us falls into the bucket from 992 to 1023, so a quantile there prints 1023, or the
    // maximum if that is lower.
    for (const auto& c : cameras_)
        fmt::print("{:<9} {:<16} {:<11} {:>10} {:>8} {:>8} {:>8}\n", c->serial(), path_name(c->kind()),
                   c->kind() == PathKind::transform ? "conversion" : "delivery", c->latency.count(),
                   c->latency.quantile(0.5), c->latency.quantile(0.99), c->latency.max());

    const auto counts = virtcam_.buffer_counts();
    fmt::print("\n-- buffers at the virtual camera: {} (balance checked {} times)\n", counts_text(counts),
               balanced_checks_);

    fmt::print("\n-- process\n");
    fmt::print("resident memory: start {:.2f} MiB, after warm-up {:.2f} MiB, end of streaming {:.2f} MiB, after "
               "teardown {:.2f} MiB (allowed growth after warm-up {} KiB; the two samples between taken after the "
               "allocator gave its free pages back, as found before: {:.2f} MiB and {:.2f} MiB)\n",
               mib(start.rss_bytes), mib(warm_.rss_bytes), mib(end_streaming_.rss_bytes), mib(end.rss_bytes),
               options_.rss_slack_kib, mib(warm_.rss_as_found_bytes), mib(end_streaming_.rss_as_found_bytes));
    fmt::print("heap in use: start {:.2f} MiB, after warm-up {:.2f} MiB, end of streaming {:.2f} MiB, after teardown "
               "{:.2f} MiB (allowed growth after warm-up {} KiB); free bytes the allocator keeps: after warm-up "
               "{:.2f} MiB, end of streaming {:.2f} MiB\n",
               mib(start.heap_in_use_bytes), mib(warm_.heap_in_use_bytes), mib(end_streaming_.heap_in_use_bytes),
               mib(end.heap_in_use_bytes), options_.heap_slack_kib, mib(warm_.heap_free_held_bytes),
               mib(end_streaming_.heap_free_held_bytes));
    fmt::print("open descriptors: start {}, during streaming {}, end {}\n", start.open_fds, end_streaming_.open_fds,
               end.open_fds);
    fmt::print("threads: start {}, during streaming {}, end {}\n", start.threads, end_streaming_.threads,
               end.threads);

    fmt::print("\n-- faults injected: {} (and {} incomplete frames from the cameras themselves)\n", fault_count_, [&] {
        uint64_t n = 0;
        for (const auto& c : cameras_)
            n += c->totals.device_transmission_error;
        return n;
    }());
    fmt::print("{:<24} {:<9} {:>6} {:>9} {:>9}  {}\n", "fault", "camera", "times", "first s", "last s",
               "how the library answered");
    // One row per distinct kind, camera and answer, so the times column adds up to the number of
    // faults printed above.
    for (const auto& r : faults_)
        fmt::print("{:<24} {:<9} {:>6} {:>9.1f} {:>9.1f}  {}{}\n", r.kind, r.camera, r.count,
                   static_cast<double>(r.first_ms) / 1000.0, static_cast<double>(r.last_ms) / 1000.0,
                   r.broke ? "BROKEN: " : "", r.answer);
    fmt::print("slowest device-lost notice: {} ms\n", max_lost_notice_ms_);

    fmt::print("\n-- property writes from another thread, by answer\n");
    for (size_t code = 0; code < write_answers_.size(); ++code)
        if (const uint64_t n = write_answers_[code].load())
            fmt::print("  {}: {}\n", code == 0 ? std::string("ok") : fmt::format("code {}", code), n);
    fmt::print("property notifications (ExposureTime):");
    for (const auto& c : cameras_)
        fmt::print(" {} {}", c->serial(), c->notifications.load());
    fmt::print("\nsnap calls that returned no frame (stream stopped or timeout): ");
    for (const auto& c : cameras_)
        if (c->kind() == PathKind::snap)
            fmt::print("{} {} ", c->serial(), c->snap_failures.load());
    fmt::print("\n\n-- violations: {}\n", violation_count_);
    // Lists at most the first 200 texts, while the number above and the verdict below use the full
    // count.
    for (const auto& v : violations_)
        fmt::print("  {}\n", v);
    fmt::print("==== {}\n", violation_count_ == 0 ? "PASS" : "FAIL");
    std::fflush(stdout);
}

} // namespace soak
