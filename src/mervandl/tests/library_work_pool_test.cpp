#include <gtest/gtest.h>
#include <ovkcore.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "img_pipe/transform_state.h"
#include "img_pipe/work_pool.h"
#include "mervandl/last_error.h"
#include "mervandl/library_init.h"

using img_pipe::parallel_kesil::job;
using img_pipe::parallel_kesil::kesils_work_pool;

namespace {

OVK_INIT_CONFIG quiet_config() { return OVK_INIT_CONFIG{0, 0, 0, nullptr, OVK_INIT_NO_BANNER}; }

struct library_down {
  ~library_down() {
    while (ovk::impl::is_library_initialized()) ovk_exit_library();
  }
};

// Holds every worker of the pool in one job at once, so each has named itself.
void occupy_all_workers(kesils_work_pool& pool) {
  struct rendezvous {
    std::mutex m;
    std::condition_variable cv;
    size_t arrived = 0, left = 0, expected = 0;
  } r;
  r.expected = pool.thread_count();
  std::vector<job> jobs(r.expected, job{&r, [](void* p) {
                                          auto* r = static_cast<rendezvous*>(p);
                                          std::unique_lock lock(r->m);
                                          ++r->arrived;
                                          r->cv.notify_all();
                                          r->cv.wait(lock, [r] { return r->arrived == r->expected; });
                                          ++r->left;
                                          r->cv.notify_all();
                                        }});
  ASSERT_TRUE(pool.enqueue(jobs.data(), jobs.size()));
  std::unique_lock lock(r.m);
  r.cv.wait(lock, [&r] { return r.left == r.expected; });
}

struct slow_counter {
  std::atomic<int> count{0};
  static void run(void* p) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    static_cast<slow_counter*>(p)->count.fetch_add(1);
  }
};

}  // namespace

TEST(LibraryWorkPool, InitInstallsNamedSharedPool) {
  library_down guard;
  const OVK_INIT_CONFIG config = quiet_config();
  ASSERT_TRUE(ovk_init_library(&config));
  auto* pool = dynamic_cast<kesils_work_pool*>(img_pipe::get_shared_work_pool());
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->name_prefix(), "ovkcore:");
  EXPECT_EQ(pool->thread_count(), std::min<size_t>(img_pipe::hardware_thread_count(), 16));
  occupy_all_workers(*pool);
  const auto handles = pool->native_handles();
  for (size_t i = 0; i < handles.size(); ++i) {
    char name[32] = {};
    pthread_getname_np(handles[i], name, sizeof name);
    EXPECT_EQ(std::string(name), "ovkcore:" + std::to_string(i));
  }

  // A second init only counts: the same pool stays installed.
  ASSERT_TRUE(ovk_init_library(&config));
  auto* again = img_pipe::get_shared_work_pool();
  EXPECT_EQ(again, pool);
  img_pipe::release_work_pool(again);
  ovk_exit_library();
  auto* still = img_pipe::get_shared_work_pool();
  EXPECT_EQ(still, pool);
  img_pipe::release_work_pool(still);
  img_pipe::release_work_pool(pool);
}

TEST(LibraryWorkPool, LastExitDrainsAndJoinsThePool) {
  library_down guard;
  const OVK_INIT_CONFIG config = quiet_config();
  ASSERT_TRUE(ovk_init_library(&config));
  slow_counter counter;
  {
    auto* pool = img_pipe::get_shared_work_pool();
    std::vector<job> jobs(200, job{&counter, &slow_counter::run});
    ASSERT_TRUE(pool->enqueue(jobs.data(), jobs.size()));
    img_pipe::release_work_pool(pool);
  }
  ovk_exit_library();  // the last reference: every queued job runs before it returns
  EXPECT_EQ(counter.count.load(), 200);
}

TEST(LibraryWorkPool, TransformStateKeepsThePoolPastExit) {
  library_down guard;
  const OVK_INIT_CONFIG config = quiet_config();
  ASSERT_TRUE(ovk_init_library(&config));
  auto state = img_pipe::make_transform_state({});
  ASSERT_NE(state->runner.pool, nullptr);
  ovk_exit_library();
  slow_counter counter;
  job j{&counter, &slow_counter::run};
  EXPECT_TRUE(state->runner.pool->enqueue(&j, 1)) << "the state's reference keeps the pool running";
  state.reset();  // the last release ends the pool after the job
  EXPECT_EQ(counter.count.load(), 1);
}
