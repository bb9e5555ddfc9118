// ovk-soak [--seed N] [--seconds S | --minutes M] [--rss-slack-kib K] [--heap-slack-kib K]
//          [--cti PATH] [--only-fault K] [--transform on|off]
//
// Streams four virtual cameras at once (a queue sink taken straight, a snap
// sink, BayerRG8 converted to BGRa8 for a queue sink, and a fast queue sink)
// while a schedule drawn from the seed injects faults, then prints one report.
// Exits 1 when an invariant broke, 2 on a usage or set-up error; a watchdog
// aborts the process when the campaign stops making progress.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "campaign.h"

namespace {

using soak::Camera;
using soak::PathKind;

// Builds the JSON for one virtual device. The id is "GEV0-" plus the serial, and that id is what
// control commands such as remove_device look a device up by. The single format is both the
// current one and the whole offered list.
nlohmann::json camera_config(const std::string& serial, const char* format, int width, int height, int fps,
                             int incomplete_every)
{
    return {{"id", "GEV0-" + serial},
            {"serial", serial},
            {"model", "Soak " + serial},
            {"pixel_format", format},
            {"pixel_formats", {format}},
            {"width", width},
            {"height", height},
            {"frame_rate", fps},
            {"incomplete_every", incomplete_every}};
}

void usage()
{
    std::fprintf(stderr,
                 "usage: ovk-soak [--seed N] [--seconds S | --minutes M] [--rss-slack-kib K] [--heap-slack-kib K]\n"
                 "                [--cti PATH] [--only-fault K] [--transform on|off]\n"
                 "faults K: 0 device loss, 1 refused start, 2 failing requeues, 3 stream stop/start,\n"
                 "          4 all streams stopped, 5 settings saved and restored, 6 device error event\n");
}

// Reads the arguments in pairs, so a flag with no value after it fails the parse. --seconds and
// --minutes set the same field and the later one wins: "--minutes 2" gives 120 seconds.
bool parse(int argc, char** argv, soak::Options& o)
{
    o.cti = std::string(OVK_SOAK_VIRTCAM_DIR) + "/ovk-virtcam.cti";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string v = argv[++i];
        try {
            if (a == "--seed")
                o.seed = std::stoull(v);
            else if (a == "--seconds")
                o.seconds = std::stod(v);
            else if (a == "--minutes")
                o.seconds = std::stod(v) * 60;
            else if (a == "--rss-slack-kib")
                o.rss_slack_kib = std::stoull(v);
            else if (a == "--heap-slack-kib")
                o.heap_slack_kib = std::stoull(v);
            else if (a == "--cti")
                o.cti = v;
            else if (a == "--only-fault")
                o.only_fault = std::stoi(v);
            else if (a == "--transform")
                o.transform = v != "off";
            else
                return false;
        } catch (const std::exception&) {
            // The std::sto* functions throw on text that is no number or is out of range; that
            // becomes a usage error here.
            return false;
        }
    }
    return o.seconds > 0;
}

} // namespace

int main(int argc, char** argv)
{
    soak::Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    // Made absolute because the parent directory goes into GENICAM_GENTL64_PATH below, and a bare
    // file name has an empty parent.
    const std::filesystem::path cti = std::filesystem::absolute(options.cti);
    if (!std::filesystem::exists(cti)) {
        std::fprintf(stderr, "ovk-soak: no virtual camera at %s\n", cti.c_str());
        return 2;
    }

    std::vector<std::unique_ptr<Camera>> cameras;
    cameras.push_back(std::make_unique<Camera>("41000001", PathKind::queue,
                                               camera_config("41000001", "Mono8", 320, 240, 200, 50)));
    cameras.push_back(
        std::make_unique<Camera>("41000002", PathKind::snap, camera_config("41000002", "Mono8", 320, 240, 100, 0)));
    if (options.transform)
        cameras.push_back(std::make_unique<Camera>("41000003", PathKind::transform,
                                                   camera_config("41000003", "BayerRG8", 320, 240, 100, 70)));
    cameras.push_back(std::make_unique<Camera>("41000004", PathKind::queue,
                                               camera_config("41000004", "Mono8", 160, 120, 500, 0)));
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& c : cameras)
        devices.push_back(c->config());
    // One interface that carries every camera; the extra braces make "interfaces" an array with
    // one object. Both environment variables are set before the producer is loaded and before the
    // library starts, so they are in place for either.
    const nlohmann::json world = {{"interfaces", {{{"id", "GEV0"}, {"type", "GEV"}, {"devices", devices}}}}};
    ::setenv("OVK_VIRTCAM_SCENARIO", world.dump().c_str(), 1);
    ::setenv("GENICAM_GENTL64_PATH", cti.parent_path().c_str(), 1);

    soak::VirtcamLink virtcam(cti.string());
    if (!virtcam.ok()) {
        std::fprintf(stderr, "ovk-soak: %s\n", virtcam.error().c_str());
        return 2;
    }
    soak::Campaign campaign(options, virtcam, cameras);

    // Aborts when the campaign stops making progress: a hang fails the run.
    std::atomic<bool> done{false};
    // From here on every path must reach the join at the end, since destroying a joinable
    // std::thread terminates the process. The set-up errors above return before the thread exists.
    std::thread watchdog([&] {
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // The heartbeat has to move at least every 90 s until done is set, which includes
            // creating and releasing the cameras. The second look at done spares a run that
            // finished during the sleep.
            if (campaign.elapsed_ms() - campaign.heartbeat_ms.load() > 90000 && !done.load()) {
                std::fprintf(stderr, "ovk-soak: watchdog: no progress for 90 s while \"%s\"\n", campaign.doing.load());
                std::fflush(stderr);
                // abort() skips destructors and joins, which could themselves wait for whatever
                // hangs.
                std::abort();
            }
        }
    });

    // Taken after the producer is loaded and the watchdog runs, as both are still there at the
    // end, but before the library starts, so that a descriptor or thread the library leaves behind
    // shows up as a difference.
    const auto start = soak::ProcessProbe::now();
    OVK_INIT_CONFIG init{};
    init.flags = OVK_INIT_NO_BANNER;
    ovk_init_library(&init);
    bool created = true;
    for (auto& c : cameras) {
        std::string why;
        // A failed camera doesn't end the loop, so the report names each one that failed. The
        // campaign is then skipped, but release, library exit and report still run, and the
        // violation makes the exit code 1.
        if (!c->create(why)) {
            campaign.violation(c->serial() + ": " + why);
            created = false;
        }
    }
    if (created)
        campaign.run();
    for (auto& c : cameras)
        c->release();
    ovk_exit_library();
    // Must follow ovk_exit_library(), or the library's own threads and descriptors would count as
    // left behind.
    const auto end = soak::ProcessProbe::now();
    if (end.open_fds != start.open_fds)
        campaign.violation(fmt::format("open descriptors: {} at the start, {} at the end", start.open_fds, end.open_fds));
    if (end.threads != start.threads)
        campaign.violation(fmt::format("threads: {} at the start, {} at the end", start.threads, end.threads));
    campaign.print_report(start, end);
    // Set before the join, which then waits for at most about one 200 ms sleep of the watchdog.
    done = true;
    watchdog.join();
    return campaign.failed() ? 1 : 0;
}
