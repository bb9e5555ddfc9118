/*
 * Runs callbacks at their due time on a single worker thread: at() files them in a map ordered by
 * time, run() takes the earliest one, and stop() ends the loop for good.
 */
#include "scheduler.h"

namespace virtcam {

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() { stop(); }

void Scheduler::at(Clock::time_point when, std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    work_.emplace(when, std::move(work));
    // Started on first use: a producer without timed work runs no thread of its own.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  cv_.notify_all();
}

void Scheduler::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    work_.clear();
  }
  cv_.notify_all();
  // A work item that calls stop() is on this very thread, which cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Scheduler::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (work_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto next = work_.begin()->first;
    if (Clock::now() < next) {
      cv_.wait_until(lock, next);
      continue;
    }
    auto work = std::move(work_.begin()->second);
    work_.erase(work_.begin());
    // Unlocked, so that work can itself call at().
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace virtcam
