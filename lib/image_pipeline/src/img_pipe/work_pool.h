#pragma once

// The worker pool: a reference-counted FIFO job queue served by a fixed set
// of named threads. One pool serves the whole process (the shared pool); it
// knows nothing about images.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "img_pipe/futex.h"

namespace img_pipe {

namespace parallel_kesil {

// A job: fn(arg). Two machine words, queued by copying.
struct job {
  void* arg = nullptr;
  void (*fn)(void*) = nullptr;
};

class worker_thread_pool {
 public:
  virtual ~worker_thread_pool() = default;
  virtual void add_ref() = 0;
  // The last release destroys the pool; it must not be called on one of the
  // pool's own threads.
  virtual void release() = 0;
  // Appends `count` jobs in order; false (nothing queued) once the pool stops.
  virtual bool enqueue(const job* jobs, size_t count) = 0;
};

class kesils_work_pool final : public worker_thread_pool {
 public:
  // Exactly `thread_count` workers (create_work_pool resolves the automatic
  // count). A pool without workers runs jobs on the enqueuing thread.
  kesils_work_pool(const char* name, size_t thread_count, int32_t priority = 0, bool set_priority = false);
  ~kesils_work_pool() override;

  kesils_work_pool(const kesils_work_pool&) = delete;
  kesils_work_pool& operator=(const kesils_work_pool&) = delete;

  void add_ref() override;
  void release() override;
  bool enqueue(const job* jobs, size_t count) override;

  size_t thread_count() const { return threads_.size(); }
  const std::string& name_prefix() const { return name_prefix_; }
  // Native handles of the workers (for tests and diagnostics).
  std::vector<std::thread::native_handle_type> native_handles();

 private:
  void worker_loop(size_t index);
  bool take_job(job& out);

  std::atomic<int32_t> refcount_{1};
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::vector<job> jobs_;  // FIFO: new jobs at the end
  size_t head_ = 0;        // index of the first job not yet taken
  detail::futex_semaphore pending_;  // jobs not yet taken
  std::atomic<bool> stop_{false};
  std::string name_prefix_;
};

}  // namespace parallel_kesil

struct pool_create_params {
  const char* name = nullptr;  // null: threads stay unnamed
  size_t thread_count = 0;     // 0: automatic
  size_t max_threads = 0;      // limit of the automatic count, 0: 16
  int32_t priority = 0;
  bool set_priority = false;
};

// A new pool with one reference for the caller.
parallel_kesil::kesils_work_pool* create_work_pool(const pool_create_params& params);

// Replaces the shared pool (null allowed), moving the reference held for it.
void set_shared_work_pool(parallel_kesil::worker_thread_pool* pool);

// The shared pool with one reference for the caller; creates the fallback
// pool "kesils" when none is set.
parallel_kesil::worker_thread_pool* get_shared_work_pool();

// Null-safe release and add_ref.
void release_work_pool(parallel_kesil::worker_thread_pool* pool);
void add_ref_work_pool(parallel_kesil::worker_thread_pool* pool);

// Number of processors the OS reports, 0 when unknown.
unsigned hardware_thread_count();

// Names the calling thread / another thread; refusals (over 15 characters) are ignored.
void set_thread_name(const char* name);
void set_thread_name_of(std::thread::native_handle_type thread, const char* name);

}  // namespace img_pipe
