/*
 * Checks the worker pool through real threads: how many there are, what they are called, in which
 * order jobs run, and what reference counting does to queued work. A job is a data pointer plus a
 * plain function, so results travel back through a context object on the test's stack, which must
 * outlive the job. Most tests create a pool, enqueue, and drop the last reference; that release
 * drains the queue, so results are checked after it. Every reference taken needs one matching
 * release.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "img_pipe/work_pool.h"
#include "work_pool_test_util.h"

using namespace img_pipe;
using parallel_kesil::job;
using parallel_kesil::kesils_work_pool;
using work_pool_test::occupy_all_workers;
using work_pool_test::thread_name;

namespace {

// The function is static and takes a void pointer so that it fits a job's function slot; the count
// is atomic because several workers may add at once.
struct counter_job {
  std::atomic<int> count{0};
  static void run(void* p) { static_cast<counter_job*>(p)->count.fetch_add(1); }
};

}  // namespace

TEST(WorkPool, AutomaticCountIsProcessorsCappedAt16) {
  kesils_work_pool* pool = create_work_pool({"ovkcore", 0, 0, 0, false});
  // With a cap of 0 the limit is 16: 8 processors give 8 threads, 32 give 16.
  const size_t expected = std::min<size_t>(hardware_thread_count(), 16);
  EXPECT_EQ(pool->thread_count(), expected);
  // A thread sets its own name once it runs, so reading names before this rendezvous could see the
  // old one.
  occupy_all_workers(*pool);
  const auto handles = pool->native_handles();
  for (size_t i = 0; i < handles.size(); ++i) EXPECT_EQ(thread_name(handles[i]), "ovkcore:" + std::to_string(i));
  release_work_pool(pool);

  kesils_work_pool* capped = create_work_pool({"x", 0, 2, 0, false});
  // An explicit cap of 2 lowers the automatic count, yet a single processor still gives 1.
  EXPECT_EQ(capped->thread_count(), std::min<size_t>(hardware_thread_count(), 2));
  release_work_pool(capped);
}

TEST(WorkPool, ExplicitCountAndNameWrapAt100) {
  kesils_work_pool* pool = create_work_pool({"ovkcore", 120, 0, 0, false});
  ASSERT_EQ(pool->thread_count(), 120u);
  occupy_all_workers(*pool);
  const auto handles = pool->native_handles();
  EXPECT_EQ(thread_name(handles[99]), "ovkcore:99");
  // The number in the name is the index modulo 100, so 100 becomes 0 and 119 becomes 19.
  EXPECT_EQ(thread_name(handles[100]), "ovkcore:0");
  EXPECT_EQ(thread_name(handles[119]), "ovkcore:19");
  release_work_pool(pool);
}

TEST(WorkPool, NamePrefixes) {
  struct row {
    const char* name;
    std::string prefix;
  };
  // At most 13 characters of the name are kept before the colon: the 20-letter and 14-letter names
  // are both cut to the 13-letter one, which itself stays whole.
  for (const row& r : {row{"abcdefghijklmnopqrst", "abcdefghijklm:"}, row{"abcdefghijklm", "abcdefghijklm:"},
                       row{"abcdefghijklmn", "abcdefghijklm:"}, row{nullptr, ""}}) {
    kesils_work_pool pool(r.name, 1);
    EXPECT_EQ(pool.name_prefix(), r.prefix);
  }
  // An unnamed pool leaves its threads' names alone (the process name stays).
  kesils_work_pool unnamed(nullptr, 1);
  occupy_all_workers(unnamed);
  // A new Linux thread inherits its creator's name, hence the comparison with the calling thread.
  EXPECT_EQ(thread_name(unnamed.native_handles()[0]), thread_name(pthread_self()));
}

TEST(WorkPool, JobsRunInFifoOrderOnOneWorker) {
  kesils_work_pool* pool = create_work_pool({nullptr, 1, 0, 0, false});
  struct ctx {
    std::mutex m;
    std::vector<int> order;
  } c;
  struct item {
    ctx* c;
    int id;
  };
  std::vector<item> items;
  for (int i = 0; i < 200; ++i) items.push_back({&c, i});
  std::vector<job> jobs;
  // Addresses are taken only after all items are stored, since a growing vector would move them
  // and leave the jobs with dangling pointers.
  for (auto& it : items) {
    jobs.push_back({&it, [](void* p) {
                      auto* i = static_cast<item*>(p);
                      std::lock_guard lock(i->c->m);
                      i->c->order.push_back(i->id);
                    }});
  }
  // More than the 64 reserved at once, and a null job that is skipped.
  jobs.insert(jobs.begin() + 10, job{nullptr, nullptr});
  ASSERT_TRUE(pool->enqueue(jobs.data(), jobs.size()));
  release_work_pool(pool);  // drains, then joins
  // The workers have been joined, so the vector is read without the mutex. 201 entries went in and
  // the null one leaves no trace, giving 200.
  ASSERT_EQ(c.order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(c.order[i], i);
}

TEST(WorkPool, LastReleaseRunsQueuedJobsFirst) {
  counter_job counter;
  kesils_work_pool* pool = create_work_pool({"drain", 3, 0, 0, false});
  // Creation gives one reference and the two calls here add two more, so only the third release
  // below stops the pool.
  pool->add_ref();
  add_ref_work_pool(pool);
  std::vector<job> jobs(500, job{&counter, &counter_job::run});
  ASSERT_TRUE(pool->enqueue(jobs.data(), jobs.size()));
  release_work_pool(pool);
  release_work_pool(pool);
  release_work_pool(pool);  // last: returns after every job ran
  EXPECT_EQ(counter.count.load(), 500);
  // Both functions must accept null and do nothing.
  release_work_pool(nullptr);
  add_ref_work_pool(nullptr);
}

TEST(WorkPool, EnqueueIsRefusedOnceStopping) {
  struct ctx {
    parallel_kesil::worker_thread_pool* pool;
    std::atomic<bool> refused{false};
    std::atomic<bool> started{false};
    counter_job extra;
  } c;
  kesils_work_pool* pool = create_work_pool({nullptr, 2, 0, 0, false});
  c.pool = pool;
  job j{&c, [](void* p) {
          auto* c = static_cast<ctx*>(p);
          c->started = true;
          // The deadline turns a pool that never refuses into a failed expectation instead of a
          // hang.
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (std::chrono::steady_clock::now() < deadline) {
            // Jobs accepted before the stop only bump a counter in the context, which outlives the
            // pool.
            job more{&c->extra, &counter_job::run};
            if (!c->pool->enqueue(&more, 1)) {
              c->refused = true;
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }};
  ASSERT_TRUE(pool->enqueue(&j, 1));
  while (!c.started) std::this_thread::yield();
  // The running job uses the pool without holding a reference, so this release is the last one and
  // triggers the stop.
  release_work_pool(pool);  // sets the stop flag, then waits for the job
  EXPECT_TRUE(c.refused.load());
}

TEST(WorkPool, ZeroThreadsRunJobsInline) {
  kesils_work_pool pool("none", 0);
  EXPECT_EQ(pool.thread_count(), 0u);
  std::thread::id ran_on;
  job j{&ran_on, [](void* p) { *static_cast<std::thread::id*>(p) = std::this_thread::get_id(); }};
  EXPECT_TRUE(pool.enqueue(&j, 1));
  // The plain variable needs no lock, because the job has already run on this thread when enqueue
  // returns.
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(WorkPool, SharedPoolFallbackAndReplacement) {
  // Empties the slot first, so that the next get has to create the fallback pool.
  set_shared_work_pool(nullptr);
  set_shared_work_pool(nullptr);  // nothing set: no effect
  parallel_kesil::worker_thread_pool* a = get_shared_work_pool();
  parallel_kesil::worker_thread_pool* b = get_shared_work_pool();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  auto* fallback = dynamic_cast<kesils_work_pool*>(a);
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->name_prefix(), "kesils:");
  // Each get added a reference; after this one goes, the slot and the first pointer still hold the
  // fallback.
  release_work_pool(b);

  kesils_work_pool* own = create_work_pool({"ovkcore", 2, 0, 0, false});
  set_shared_work_pool(own);
  release_work_pool(own);  // the shared slot keeps it alive
  parallel_kesil::worker_thread_pool* c = get_shared_work_pool();
  EXPECT_EQ(c, own);
  // `a` is still referenced by this test; the slot no longer holds it.
  counter_job counter;
  job j{&counter, &counter_job::run};
  EXPECT_TRUE(a->enqueue(&j, 1));
  release_work_pool(a);  // last reference of the fallback pool: drains it
  EXPECT_EQ(counter.count.load(), 1);
  // Drops the reference from the last get; clearing the slot then gives up the final one.
  release_work_pool(c);
  set_shared_work_pool(nullptr);
}
