/*
 * Checks that the library's first init installs a shared worker pool for image processing and that
 * the pool lives exactly as long as someone holds a reference. The library holds one from first
 * init to last exit, get_shared_work_pool hands out another that release_work_pool must give back,
 * and a transform state keeps its own. Whoever drops the last reference waits for the queued jobs.
 */
#include <gtest/gtest.h>
#include <ovkcore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "img_pipe/transform_state.h"
#include "img_pipe/work_pool.h"
#include "mervandl/last_error.h"
#include "mervandl/library_init.h"
#include "../../../lib/image_pipeline/tests/work_pool_test_util.h"

using img_pipe::parallel_kesil::job;
using img_pipe::parallel_kesil::kesils_work_pool;

namespace {

OVK_INIT_CONFIG quiet_config() { return OVK_INIT_CONFIG{0, 0, 0, nullptr, OVK_INIT_NO_BANNER}; }

// Takes the library down even when a failed ASSERT leaves the test early, so the next test starts
// from a count of zero.
struct library_down {
  ~library_down() {
    while (ovk::impl::is_library_initialized()) ovk_exit_library();
  }
};

struct slow_counter {
  std::atomic<int> count{0};
  static void run(void* p) {
    // The delay keeps jobs queued while the test moves on to the release: 200 of them are 40 ms of
    // work. Counting after it means that only finished jobs are counted.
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
  // One thread per hardware thread, at most 16: 8 give 8, 32 give 16.
  EXPECT_EQ(pool->thread_count(), std::min<size_t>(img_pipe::hardware_thread_count(), 16));
  work_pool_test::occupy_all_workers(*pool);
  const auto handles = pool->native_handles();
  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(work_pool_test::thread_name(handles[i]), "ovkcore:" + std::to_string(i));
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
  // Pairs with the first get, whose reference kept the pointer valid for the comparisons.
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
    // Given back before the exit, so that the library's reference is the last one.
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
  // Needs no waiting loop, because the reset returns only once the job has run.
  EXPECT_EQ(counter.count.load(), 1);
}
