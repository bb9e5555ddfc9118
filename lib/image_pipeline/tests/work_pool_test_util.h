#pragma once

// Helpers for tests that look at a worker pool's threads; also used by the
// library's pool tests.

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "img_pipe/work_pool.h"

namespace work_pool_test {

inline std::string thread_name(pthread_t t) {
  char buf[32] = {};
  pthread_getname_np(t, buf, sizeof buf);
  return buf;
}

// Blocks every worker in one job at the same time, so each has started (and
// named itself) before the test looks at the names.
inline void occupy_all_workers(img_pipe::parallel_kesil::kesils_work_pool& pool) {
  struct rendezvous {
    std::mutex m;
    std::condition_variable cv;
    size_t arrived = 0;
    size_t left = 0;
    size_t expected = 0;
  } r;
  r.expected = pool.thread_count();
  std::vector<img_pipe::parallel_kesil::job> jobs(r.expected, {&r, [](void* p) {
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

}  // namespace work_pool_test
