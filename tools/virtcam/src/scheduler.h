// One thread (started on first use) that runs timed work: devices and interfaces that come and go,
// devices lost after a time, firmware updates in progress.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace virtcam {

class Scheduler {
 public:
  using Clock = std::chrono::steady_clock;

  Scheduler();
  ~Scheduler();

  void at(Clock::time_point when, std::function<void()> work);
  void after(std::chrono::milliseconds delay, std::function<void()> work) { at(Clock::now() + delay, std::move(work)); }
  // Drops pending work and ends the thread; work already running finishes first.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::function<void()>> work_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace virtcam
