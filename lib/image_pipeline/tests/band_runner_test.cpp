/*
 * Checks how an image is cut into horizontal bands and how the bands run on a worker pool, then
 * tests a few coefficient and chroma-copy helpers. Table tests pin down the arithmetic of the
 * splitting functions, and the runner tests call plan_bands again to learn how many kernel calls
 * to expect. Where output matters, an image_pair goes through position_kernel once whole and once
 * through run_banded, and the bytes must match. A holding_pool can let one job through and delay
 * the others, which makes the order of the bands and late jobs observable. The real pool is
 * released last, after the work on it has ended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "img/img_descriptor.h"
#include "img_pipe/band_runner.h"
#include "img_pipe/work_pool.h"

using namespace img_pipe;
using img::img_descriptor;

TEST(BandSplit, Examples) {
  struct row {
    uint64_t rows, threads, count, lines, last;
  };
  // Band heights are rounded down to a multiple of 4 and the last band absorbs what is left. For
  // 480 lines on 16 threads, bands of at least 64 lines allow 7; 480 / 7 is 68, and the last band
  // gets 480 - 6 x 68 = 72.
  const row rows[] = {
      {127, 8, 0, 0, 0},      {128, 8, 2, 64, 64},    {1080, 8, 8, 132, 156}, {1080, 16, 16, 64, 120},
      {480, 16, 7, 68, 72},   {480, 1, 0, 0, 0},      {480, 0, 0, 0, 0},      {3000, 4, 4, 748, 756},
      {191, 2, 2, 92, 99},    {200, 3, 3, 64, 72},    {130, 64, 2, 64, 66},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rows << " lines on " << r.threads << " threads");
    const band_split s = split_bands(r.rows, r.threads);
    EXPECT_EQ(s.count, r.count);
    EXPECT_EQ(s.lines, r.lines);
    // A count of 0 means no split. The values are unsigned, so count - 1 would wrap around without
    // this check.
    if (s.count != 0) {
      EXPECT_EQ(r.rows - (s.count - 1) * s.lines, r.last);
      EXPECT_EQ(s.lines % 4, 0u);
      EXPECT_GE(s.lines, 64u);
    }
  }
}

TEST(BandSplit, BandDescriptors) {
  std::vector<uint8_t> mem(img::calc_data_size(img::fcc::I420, 64, 1080));
  const img_descriptor image = img::make_img_descriptor_for_memory(img::make_img_format(img::fcc::I420, 64, 1080),
                                                                   mem.data());
  // The arguments after the image are the band's index, the common band height and whether it is
  // the last band. The last one takes the rest of the image: 1080 - 7 x 132 = 156 lines.
  const img_descriptor b0 = make_band(image, 0, 132, false);
  const img_descriptor b1 = make_band(image, 1, 132, false);
  const img_descriptor b7 = make_band(image, 7, 132, true);
  EXPECT_EQ(b0.flags, img::img_flag_lines_below);
  EXPECT_EQ(b1.flags, img::img_flag_lines_above | img::img_flag_lines_below);
  EXPECT_EQ(b7.flags, img::img_flag_lines_above);
  EXPECT_EQ(b1.height, 132);
  EXPECT_EQ(b7.height, 156);
  EXPECT_EQ(b1.planes[0].data, image.planes[0].data + 132 * 64);
  EXPECT_EQ(b1.planes[1].data, image.planes[1].data + 66 * 32);  // chroma: 66 lines down
  EXPECT_EQ(b1.planes[2].data, image.planes[2].data + 66 * 32);
  EXPECT_EQ(b1.planes[3].data, nullptr);
  // The size is that of the band's own lines, not of the whole image.
  EXPECT_EQ(b1.size, img::calc_data_size(img::fcc::I420, 64, 132));

  // The creator's bits stay; a bottom-up image advances by its negative pitch.
  img_descriptor up{img::fcc::Y800, 8, 256, 2048, img::img_flag_readonly, {{mem.data() + 255 * 8, -8}}};
  // The image's first line is the last one in memory, at 255 x 8. Going down 128 lines subtracts
  // 128 x 8, which leaves 127 x 8.
  const img_descriptor u1 = make_band(up, 1, 128, true);
  EXPECT_EQ(u1.flags, img::img_flag_readonly | img::img_flag_lines_above);
  EXPECT_EQ(u1.planes[0].data, mem.data() + 127 * 8);
  EXPECT_EQ(u1.planes[0].pitch, -8);
}

namespace {

// A test kernel whose output depends on the line's position in the image, so
// that wrongly placed bands show up as different bytes.
void position_kernel(const img_descriptor& dst, const img_descriptor& src) {
  for (int32_t y = 0; y < src.height; ++y) {
    const uint8_t* s = src.line(y);
    uint8_t* d = dst.line(y);
    // The result wraps to a byte: 200 gives 600 + 6 + 1 = 607, stored as 95. The sample's value
    // alone decides it, so a misplaced band shows through the varied source bytes of image_pair.
    for (int32_t x = 0; x < src.width; ++x) d[x] = static_cast<uint8_t>(s[x] * 3 + (s[x] >> 5) + 1);
  }
}

// Bands may finish on several workers at once, so additions to both containers happen under m.
struct recorder {
  std::mutex m;
  std::vector<std::pair<int32_t, uint32_t>> bands;  // height, flags
  std::set<std::thread::id> threads;
};

// The descriptors point into the vectors of the same object, so a copy of an image_pair would
// still refer to the original's pixels. The member order matters too: b takes its size from a,
// which must be constructed first.
struct image_pair {
  std::vector<uint8_t> a, b;
  img_descriptor src, dst;
  image_pair(int32_t w, int32_t h) : a(static_cast<size_t>(w) * h), b(a.size(), 0) {
    // Multiplying the index by a large odd constant and keeping bits 13 to 20 gives neighbouring
    // samples unrelated values: index 0 gives 0 and index 1 gives 187.
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    src = img::make_img_descriptor_for_memory(img::make_img_format(img::fcc::Y800, w, h), a.data());
    dst = img::make_img_descriptor_for_memory(img::make_img_format(img::fcc::Y800, w, h), b.data());
  }
};

}  // namespace

TEST(BandRunner, BandedRunGivesTheBytesOfTheWholeImage) {
  parallel_kesil::kesils_work_pool* pool = create_work_pool({"bands", 8, 0, 0, false});
  // Narrow images are too small to split; wide ones split into cache-sized bands.
  for (int32_t width : {97, 4001, 9001}) {
    for (int32_t height : {127, 128, 480, 1080, 1081}) {
      SCOPED_TRACE(testing::Message() << width << " x " << height);
      image_pair whole(width, height), banded(width, height);
      position_kernel(whole.dst, whole.src);
      // The reference output starts as zeros and this one as 0xA5, so lines that no band writes
      // show up in the comparison.
      std::fill(banded.b.begin(), banded.b.end(), uint8_t{0xA5});

      parallel_runner runner;
      init_runner(runner, true, pool, true, 8);
      // Zero selects the runner's default, the 8 passed to init_runner.
      set_call_threads(runner, 0);
      EXPECT_EQ(runner.threads_for_call, 8u);
      recorder rec;
      // The lock covers just the bookkeeping; holding it during position_kernel would make the
      // bands run one after another. The containers are read without the lock further down, which
      // is sound because run_banded returns after the last band is done.
      auto fn = [&rec](const img_descriptor& d, const img_descriptor& s) {
        {
          std::lock_guard lock(rec.m);
          rec.bands.emplace_back(s.height, s.flags);
          rec.threads.insert(std::this_thread::get_id());
        }
        position_kernel(d, s);
      };
      parallel_kesil::func_instance<decltype(fn)> job(fn);
      run_banded(runner, job, banded.dst, banded.src);
      EXPECT_EQ(whole.b, banded.b);
      // The plan wants the bytes moved per line, source and destination together. At one byte per
      // pixel that is twice the width.
      const band_plan plan = plan_bands(static_cast<uint64_t>(height), 8, 2u * static_cast<uint64_t>(width));
      // Without a split the job is still called once, with the whole image.
      EXPECT_EQ(rec.bands.size(), plan.count == 0 ? 1u : plan.count);
      int32_t total = 0;
      for (auto [h, flags] : rec.bands) total += h;
      EXPECT_EQ(total, height);
      if (plan.count != 0) {
        EXPECT_EQ(rec.threads.count(std::this_thread::get_id()), 0u) << "caller ran a band";
        EXPECT_LE(rec.threads.size(), plan.workers);
      }
      // Makes sure that the large sizes really take the banded path. 4001 x 1080 moves about 8.6
      // MB, above the 4 MiB limit, while 4001 x 480 moves about 3.8 MB and stays whole.
      if ((width == 4001 && height >= 1080) || (width == 9001 && height >= 480)) {
        EXPECT_NE(plan.count, 0u);
      }
      release_runner(runner);
      EXPECT_EQ(runner.pool, nullptr);
    }
  }
  release_work_pool(pool);
}

TEST(BandSplit, PlansByBytes) {
  struct row {
    uint64_t rows, threads, line_bytes;
    band_plan plan;
  };
  // The expected plan is band count, lines per band and workers. 1080 lines in bands of 32 make 33
  // bands, the last with 1080 - 32 x 32 = 56 lines. The limit is hit exactly by 1024 x 4096 =
  // 4194304 bytes, and 1023 x 4100 is 4 bytes short of it.
  const row rows[] = {
      // 1080p and 4096 x 3000 Bayer to BGRa: 32-line bands, every thread.
      {1080, 15, 9600, {33, 32, 15}},
      {3000, 15, 20480, {93, 32, 15}},
      // 640 x 480 of 5 bytes a pixel (1.5 MB): one thread does it faster than waking five.
      {480, 15, 3200, {0, 0, 0}},
      // 2560 x 1920 of the same: 32-line bands, every thread.
      {1920, 15, 12800, {60, 32, 15}},
      // Just under and at 4 MiB of traffic.
      {1023, 15, 4100, {0, 0, 0}},
      {1024, 15, 4096, {16, 64, 15}},
      // Lines of 100 kB: 32 lines at least; no more workers than bands or 64.
      {1000, 100, 100000, {31, 32, 31}},
      {4000, 200, 100000, {125, 32, 64}},
      // Under split_bytes, or unsplittable by split_bands: no split.
      {1080, 8, 400, {0, 0, 0}},
      {127, 8, 100000, {0, 0, 0}},
      {1080, 1, 9600, {0, 0, 0}},
      // Unknown line size: the thread split with a worker per band.
      {1080, 8, 0, {8, 132, 8}},
      {1000, 100, 0, {15, 64, 15}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rows << " lines of " << r.line_bytes << " bytes on " << r.threads);
    const band_plan p = plan_bands(r.rows, r.threads, r.line_bytes);
    EXPECT_EQ(p.count, r.plan.count);
    EXPECT_EQ(p.lines, r.plan.lines);
    EXPECT_EQ(p.workers, r.plan.workers);
    if (p.count != 0) {
      EXPECT_EQ(p.lines % 4, 0u);
      EXPECT_GE(r.rows - (p.count - 1) * p.lines, p.lines) << "the last band takes the remainder";
      // A remainder of two full bands or more would mean that another band could have been cut.
      EXPECT_LT(r.rows - (p.count - 1) * p.lines, 2 * p.lines);
    }
  }
}

namespace {

// A pool that keeps the jobs it is given: the first `forward` go to a real
// pool at once, the rest wait until the test runs them.
class holding_pool final : public parallel_kesil::worker_thread_pool {
 public:
  holding_pool(parallel_kesil::worker_thread_pool* real, size_t forward) : real_(real), forward_(forward) {}
  void add_ref() override { real_->add_ref(); }
  void release() override { real_->release(); }
  // The forward limit applies to each call, not to the pool's lifetime. Jobs are copied into held,
  // but their arg pointers are not followed, so what they point to must live until run_held. The
  // result reports on the forwarded jobs alone.
  bool enqueue(const parallel_kesil::job* jobs, size_t count) override {
    std::lock_guard lock(m_);
    enqueued += count;
    const size_t now = std::min(count, forward_);
    held.insert(held.end(), jobs + now, jobs + count);
    return real_->enqueue(jobs, now);
  }
  // Runs the delayed jobs on the calling thread and takes no lock, so no enqueue may be in
  // progress.
  void run_held() {
    for (const auto& j : held) j.fn(j.arg);
    held.clear();
  }
  size_t enqueued = 0;
  std::vector<parallel_kesil::job> held;

 private:
  std::mutex m_;
  parallel_kesil::worker_thread_pool* real_;
  size_t forward_;
};

}  // namespace

TEST(BandRunner, OneJobRunsBandsUntilNoneIsLeft) {
  // A single worker job runs every band; the jobs that start after the split
  // has returned find nothing left and touch neither the job nor freed memory.
  parallel_kesil::kesils_work_pool* real = create_work_pool({"bands", 2, 0, 0, false});
  holding_pool pool(real, 1);
  image_pair whole(4001, 1080), banded(4001, 1080);
  position_kernel(whole.dst, whole.src);
  std::fill(banded.b.begin(), banded.b.end(), uint8_t{0x3C});
  parallel_runner runner;
  runner.pool = &pool;
  runner.default_threads = 8;
  runner.threads_for_call = 8;
  std::atomic<int> calls{0};
  {
    // fn and job live in this inner scope and are gone before run_held starts the late jobs.
    // run_banded has to return while those jobs are still waiting, so it must wait for bands and
    // not for jobs.
    auto fn = [&calls](const img_descriptor& d, const img_descriptor& s) {
      calls.fetch_add(1);
      position_kernel(d, s);
    };
    parallel_kesil::func_instance<decltype(fn)> job(fn);
    run_banded(runner, job, banded.dst, banded.src);
  }
  const band_plan plan = plan_bands(1080, 8, 2 * 4001);
  // With as many workers as bands, the next check could not tell one job per worker from one per
  // band.
  ASSERT_GT(plan.count, plan.workers);
  EXPECT_EQ(pool.enqueued, plan.workers) << "one job per worker, not per band";
  EXPECT_EQ(calls.load(), static_cast<int>(plan.count));
  EXPECT_EQ(whole.b, banded.b);
  pool.run_held();
  EXPECT_EQ(calls.load(), static_cast<int>(plan.count));
  release_work_pool(real);
}

TEST(BandRunner, TheBandWithTheRemainderGoesFirst) {
  // One worker runs every band in hand-out order: the tall last band first,
  // then the others from the bottom up, each once.
  parallel_kesil::kesils_work_pool* real = create_work_pool({"bands", 2, 0, 0, false});
  holding_pool pool(real, 1);
  // An odd height cannot be a multiple of the band height, which is divisible by 4, so the last
  // band is sure to be taller than the others.
  image_pair pair(4001, 1081);
  parallel_runner runner;
  runner.pool = &pool;
  runner.default_threads = 8;
  runner.threads_for_call = 8;
  // No lock is needed, since a single forwarded job does all the appending and the list is read
  // after run_banded has returned.
  std::vector<std::pair<const uint8_t*, int32_t>> order;  // first source line, height
  {
    auto fn = [&order](const img_descriptor& d, const img_descriptor& s) {
      order.emplace_back(s.planes[0].data, s.height);
      position_kernel(d, s);
    };
    parallel_kesil::func_instance<decltype(fn)> job(fn);
    run_banded(runner, job, pair.dst, pair.src);
  }
  const band_plan plan = plan_bands(1081, 8, 2 * 4001);
  ASSERT_EQ(order.size(), plan.count);
  const auto tail = static_cast<int32_t>(1081 - (plan.count - 1) * plan.lines);
  ASSERT_GT(tail, static_cast<int32_t>(plan.lines));
  for (size_t i = 0; i < order.size(); ++i) {
    const uint64_t band = plan.count - 1 - i;
    // Y800 lines of this pair are 4001 bytes apart without padding, so a band's index gives its
    // first source byte directly.
    EXPECT_EQ(order[i].first, pair.src.planes[0].data + band * plan.lines * 4001) << i;
    EXPECT_EQ(order[i].second, i == 0 ? tail : static_cast<int32_t>(plan.lines)) << i;
  }
  pool.run_held();
  EXPECT_EQ(order.size(), plan.count);
  release_work_pool(real);
}

TEST(BandRunner, NoSplitWithoutPoolOneThreadOrUnequalHeights) {
  parallel_kesil::kesils_work_pool* pool = create_work_pool({"bands", 4, 0, 0, false});
  struct row {
    bool with_pool;
    unsigned threads;
    int32_t dst_height;
  };
  // The rows take away the pool, the second thread and the equal height in turn. In the third,
  // has_parallel_runner is true and fn must still run exactly once.
  for (const row& r : {row{false, 8, 1080}, row{true, 1, 1080}, row{true, 8, 1079}}) {
    parallel_runner runner;
    init_runner(runner, true, r.with_pool ? pool : nullptr, true, 8);
    set_call_threads(runner, r.threads);
    EXPECT_EQ(has_parallel_runner(runner), r.with_pool && r.threads > 1);
    image_pair p(16, 1080);
    p.dst.height = r.dst_height;
    int calls = 0;
    // Starts at a value that the check below rejects, so a callback that never ran cannot pass as
    // flags of 0.
    uint32_t flags = 99;
    auto fn = [&](const img_descriptor&, const img_descriptor& s) {
      ++calls;
      flags = s.flags;
    };
    parallel_kesil::func_instance<decltype(fn)> job(fn);
    run_banded(runner, job, p.dst, p.src);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(flags, 0u) << "an unsplit image keeps its caller's flags";
    release_runner(runner);
  }
  release_work_pool(pool);
}

TEST(BandRunner, ManyConcurrentSplitsOnOnePool) {
  // Splits of several callers interleave on one pool; each waits only for its own bands.
  parallel_kesil::kesils_work_pool* pool = create_work_pool({"bands", 4, 0, 0, false});
  std::vector<std::thread> callers;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. Each caller has
    // its own runner and images; the pool and the mismatch counter are shared.
    callers.emplace_back([&, t] {
      parallel_runner runner;
      init_runner(runner, true, pool, true, 4);
      set_call_threads(runner, 4);
      for (int i = 0; i < 50; ++i) {
        image_pair whole(33 + t, 300 + i), banded(33 + t, 300 + i);
        position_kernel(whole.dst, whole.src);
        auto fn = [](const img_descriptor& d, const img_descriptor& s) { position_kernel(d, s); };
        parallel_kesil::func_instance<decltype(fn)> job(fn);
        run_banded(runner, job, banded.dst, banded.src);
        if (whole.b != banded.b) mismatches.fetch_add(1);
      }
      release_runner(runner);
    });
  }
  // The threads use locals of this test by reference, so they must end before the result is read
  // and the pool is released.
  for (auto& c : callers) c.join();
  EXPECT_EQ(mismatches.load(), 0);
  release_work_pool(pool);
}

TEST(KernelHelpers, Coefficients) {
  struct bc_row {
    float b, c, scale, offset;
  };
  // The rows fit an offset of the brightness, limited to -1..1, plus 0.5 x (1 - scale). Brightness
  // 2 with scale 0.5 gives 1 + 0.25 = 1.25. A NaN contrast gives the same scale as a contrast of
  // 3.
  for (const bc_row& r : {bc_row{0.5f, 3.0f, 3.0f, -0.5f}, bc_row{2.0f, -1.0f, 0.5f, 1.25f},
                          bc_row{-0.25f, 0.0f, 1.0f, -0.25f}, bc_row{-3.0f, -4.0f, 0.0f, -0.5f},
                          bc_row{0.0f, NAN, 3.0f, -1.0f}}) {
    const brightness_contrast bc = brightness_contrast_coeffs(r.b, r.c);
    EXPECT_FLOAT_EQ(bc.scale, r.scale);
    EXPECT_FLOAT_EQ(bc.offset, r.offset);
  }
  const saturation_hue sh = saturation_hue_coeffs(1.0f, 0.0f);
  EXPECT_FLOAT_EQ(sh.a, 1.0f);
  EXPECT_FLOAT_EQ(sh.b, 0.0f);
  EXPECT_FLOAT_EQ(sh.c, 0.0f);
  const saturation_hue half = saturation_hue_coeffs(2.0f, 0.5f);
  // Values near zero need an absolute tolerance, because EXPECT_FLOAT_EQ allows a few units in the
  // last place, which is next to nothing there.
  EXPECT_NEAR(half.a, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(half.b, 2.0f);
  EXPECT_NEAR(half.c, -0.5f, 1e-6f);
}

TEST(KernelHelpers, CopyChromaPlanes) {
  for (img::fourcc_type type : {img::fcc::YU8p, img::fcc::YUGp}) {
    const img::img_format f = img::make_img_format(type, 6, 3);
    std::vector<uint8_t> a(f.size), b(f.size, 0);
    // A 6 x 3 image has three planes of 18 bytes, filled with 1 to 54. None of these is 0, so a
    // chroma byte left uncopied differs from its source.
    std::iota(a.begin(), a.end(), uint8_t{1});
    const img_descriptor src = img::make_img_descriptor_for_memory(f, a.data());
    const img_descriptor dst = img::make_img_descriptor_for_memory(f, b.data());
    copy_chroma_planes(dst, src);
    const size_t plane = f.size / 3;
    for (size_t i = 0; i < plane; ++i) EXPECT_EQ(b[i], 0) << "luma written";
    for (size_t i = plane; i < b.size(); ++i) EXPECT_EQ(b[i], a[i]);
  }
}
