/*
 * Hands batches of function pointers to worker threads through a mutex-guarded array and a
 * semaphore that counts the jobs in it. A caller appends under the lock and then releases one
 * permit per job; a worker acquires a permit, takes the front job and runs it outside the lock.
 * Destruction sets the stop flag, wakes the workers and joins them after they have emptied the
 * queue. The functions at the end manage one process-wide pointer that owns a reference of its
 * own, so a pool lives until both that pointer and its other holders let go.
 */
#include "img_pipe/work_pool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <string>

namespace img_pipe {
namespace parallel_kesil {

// Workers start in the body, when the members already exist, and after the name prefix is set,
// because worker_loop reads the prefix without a lock.
kesils_work_pool::kesils_work_pool(const char* name, size_t thread_count, int32_t priority, bool set_priority) {
  jobs_.reserve(64);
  if (name != nullptr) {
    std::string n(name);
    if (n.size() >= 14) n.resize(13);
    name_prefix_ = n + ":";
  }
  threads_.reserve(thread_count);
  for (size_t i = 0; i < thread_count; ++i) threads_.emplace_back([this, i] { worker_loop(i); });
  if (set_priority) {
    for (auto& t : threads_) {
      sched_param param{};
      int policy = 0;
      // The thread keeps its current scheduling policy and only the priority value changes; a
      // thread whose policy can't be read is left as it is.
      if (pthread_getschedparam(t.native_handle(), &policy, &param) != 0) continue;
      param.sched_priority = priority;
      pthread_setschedparam(t.native_handle(), policy, &param);  // refusal ignored
    }
  }
}

kesils_work_pool::~kesils_work_pool() {
  // The flag must be set before the permits are released, or a woken worker could find it still
  // false and block again. One permit per worker is enough to end each blocked acquire.
  stop_.store(true);
  pending_.release(static_cast<int32_t>(threads_.size()));
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void kesils_work_pool::add_ref() { refcount_.fetch_add(1, std::memory_order_relaxed); }

void kesils_work_pool::release() {
  // The acquire-release order makes the writes of the other holders visible to the thread that
  // deletes the pool. add_ref can be relaxed because its caller already holds a reference.
  if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool kesils_work_pool::enqueue(const job* jobs, size_t count) {
  if (count == 0) return !stop_.load();
  if (threads_.empty()) {
    // Without workers the jobs run on the caller's thread, in order.
    if (stop_.load()) return false;
    for (size_t i = 0; i < count; ++i) {
      if (jobs[i].fn != nullptr) jobs[i].fn(jobs[i].arg);
    }
    return true;
  }
  {
    std::lock_guard lock(mutex_);
    if (stop_.load()) return false;
    jobs_.insert(jobs_.end(), jobs, jobs + count);
  }
  // Permits follow the insertion, so a worker that gets one finds the job already in the array.
  pending_.release(static_cast<int32_t>(count));
  return true;
}

// Taking a job advances head_ instead of erasing the front, so nothing is shifted. With three jobs
// queued, head_ goes 1, 2, 3; at 3 it equals the size and both are reset.
bool kesils_work_pool::take_job(job& out) {
  std::lock_guard lock(mutex_);
  if (head_ == jobs_.size()) return false;
  out = jobs_[head_++];
  if (head_ == jobs_.size()) {
    // Queue drained: start again at the front, keeping the storage.
    jobs_.clear();
    head_ = 0;
  }
  return true;
}

void kesils_work_pool::worker_loop(size_t index) {
  if (!name_prefix_.empty()) {
    const std::string name = name_prefix_ + std::to_string(index % 100);
    set_thread_name(name.c_str());
  }
  job j;
  while (!stop_.load()) {
    pending_.acquire();
    // The permit may come from the destructor rather than from a job, so the flag is checked
    // again; jobs left over go to the drain loop below.
    if (stop_.load()) break;
    if (!take_job(j)) continue;
    if (j.fn != nullptr) j.fn(j.arg);
  }
  // Drain: finish what is still queued, in queue order. An empty job is
  // skipped here too, so that no job queued behind it is lost.
  while (take_job(j)) {
    if (j.fn != nullptr) j.fn(j.arg);
  }
}

std::vector<std::thread::native_handle_type> kesils_work_pool::native_handles() {
  std::vector<std::thread::native_handle_type> handles;
  handles.reserve(threads_.size());
  for (auto& t : threads_) handles.push_back(t.native_handle());
  return handles;
}

}  // namespace parallel_kesil

namespace {

// Automatic count: the processors, at most max_threads (0: 16); none when unknown.
size_t pool_thread_count(size_t thread_count, size_t max_threads) {
  // An explicit count is not capped. For the automatic count, 32 processors give 16 workers by
  // default and 8 with max_threads 8; an unknown processor count gives 0, so jobs run on the
  // enqueuing thread.
  if (thread_count != 0) return thread_count;
  const size_t n = hardware_thread_count();
  return std::min(n, max_threads != 0 ? max_threads : size_t{16});
}

std::mutex shared_pool_mutex;
parallel_kesil::worker_thread_pool* shared_pool = nullptr;

}  // namespace

parallel_kesil::kesils_work_pool* create_work_pool(const pool_create_params& params) {
  return new parallel_kesil::kesils_work_pool(params.name, pool_thread_count(params.thread_count, params.max_threads),
                                              params.priority, params.set_priority);
}

void set_shared_work_pool(parallel_kesil::worker_thread_pool* pool) {
  parallel_kesil::worker_thread_pool* previous = nullptr;
  {
    std::lock_guard lock(shared_pool_mutex);
    // Setting the pool that is already shared changes no reference count.
    if (pool == shared_pool) return;
    previous = shared_pool;
    shared_pool = pool;
    add_ref_work_pool(pool);
  }
  // Outside the lock: the last release joins the workers.
  release_work_pool(previous);
}

parallel_kesil::worker_thread_pool* get_shared_work_pool() {
  std::lock_guard lock(shared_pool_mutex);
  // The new pool's initial reference belongs to shared_pool and add_ref makes the caller's, so the
  // count is 2. Both steps stay under the lock: two first callers can't create two pools, and a
  // concurrent replacement can't release the pool in between.
  if (shared_pool == nullptr) shared_pool = create_work_pool({"kesils", 0, 0, 0, false});
  shared_pool->add_ref();
  return shared_pool;
}

void release_work_pool(parallel_kesil::worker_thread_pool* pool) {
  if (pool != nullptr) pool->release();
}

void add_ref_work_pool(parallel_kesil::worker_thread_pool* pool) {
  if (pool != nullptr) pool->add_ref();
}

unsigned hardware_thread_count() {
  const int n = get_nprocs();
  return n > 0 ? static_cast<unsigned>(n) : 0u;
}

void set_thread_name(const char* name) {
  if (name != nullptr) pthread_setname_np(pthread_self(), name);
}

void set_thread_name_of(std::thread::native_handle_type thread, const char* name) {
  if (name != nullptr) pthread_setname_np(thread, name);
}

}  // namespace img_pipe
