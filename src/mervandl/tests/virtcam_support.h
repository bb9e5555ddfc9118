#pragma once
// Test access to the virtual camera: its file, a scenario for the process, the
// producer's run-time control, and a watchdog that turns a hang into a failure.

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <gentl/gentl_api.h>

namespace ovk::test {

inline std::filesystem::path virtcam_dir() { return std::filesystem::path(OVK_BINARY_DIR) / "virtcam"; }
inline std::filesystem::path virtcam_path() { return virtcam_dir() / "ovk-virtcam.cti"; }

// The scenario the producer reads at its next initialisation.
inline void set_scenario(const nlohmann::json& scenario)
{
    ::setenv("OVK_VIRTCAM_SCENARIO", scenario.dump().c_str(), 1);
}
inline void clear_scenario() { ::unsetenv("OVK_VIRTCAM_SCENARIO"); }

// Keeps the producer file mapped (the library under test loads the same file,
// so both see one producer) and sends it control commands.
class VirtcamControl {
public:
    explicit VirtcamControl(const std::filesystem::path& path = virtcam_path())
    {
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            ADD_FAILURE() << "dlopen " << path << ": " << ::dlerror();
            return;
        }
        control_ = reinterpret_cast<control_fn>(::dlsym(handle_, "VirtcamControl"));
        EXPECT_NE(control_, nullptr);
    }
    ~VirtcamControl()
    {
        if (handle_ != nullptr)
            ::dlclose(handle_);
    }
    VirtcamControl(const VirtcamControl&) = delete;
    VirtcamControl& operator=(const VirtcamControl&) = delete;

    // GC_ERR_SUCCESS or the producer's code.
    GenTL::GC_ERROR operator()(const nlohmann::json& command) const
    {
        return control_ != nullptr ? control_(command.dump().c_str()) : GenTL::GC_ERR_ERROR;
    }

private:
    using control_fn = GenTL::GC_ERROR (*)(const char*);
    void* handle_ = nullptr;
    control_fn control_ = nullptr;
};

// Aborts the process when it is not disarmed in time, so that a deadlock
// fails the test instead of blocking the run.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit, std::string what = "test")
        : thread_([this, limit, what = std::move(what)] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", what.c_str(),
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Polls until the predicate holds or the time is up; the predicate's last answer.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace ovk::test
