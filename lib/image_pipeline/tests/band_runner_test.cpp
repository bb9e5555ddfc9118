#include <gtest/gtest.h>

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
  EXPECT_EQ(b1.size, img::calc_data_size(img::fcc::I420, 64, 132));

  // The creator's bits stay; a bottom-up image advances by its negative pitch.
  img_descriptor up{img::fcc::Y800, 8, 256, 2048, img::img_flag_readonly, {{mem.data() + 255 * 8, -8}}};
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
    for (int32_t x = 0; x < src.width; ++x) d[x] = static_cast<uint8_t>(s[x] * 3 + (s[x] >> 5) + 1);
  }
}

struct recorder {
  std::mutex m;
  std::vector<std::pair<int32_t, uint32_t>> bands;  // height, flags
  std::set<std::thread::id> threads;
};

struct image_pair {
  std::vector<uint8_t> a, b;
  img_descriptor src, dst;
  image_pair(int32_t w, int32_t h) : a(static_cast<size_t>(w) * h), b(a.size(), 0) {
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    src = img::make_img_descriptor_for_memory(img::make_img_format(img::fcc::Y800, w, h), a.data());
    dst = img::make_img_descriptor_for_memory(img::make_img_format(img::fcc::Y800, w, h), b.data());
  }
};

}  // namespace

TEST(BandRunner, BandedRunGivesTheBytesOfTheWholeImage) {
  parallel_kesil::kesils_work_pool* pool = create_work_pool({"bands", 8, 0, 0, false});
  for (int32_t height : {127, 128, 480, 1080, 1081}) {
    SCOPED_TRACE(height);
    image_pair whole(97, height), banded(97, height);
    position_kernel(whole.dst, whole.src);

    parallel_runner runner;
    init_runner(runner, true, pool, true, 8);
    set_call_threads(runner, 0);
    EXPECT_EQ(runner.threads_for_call, 8u);
    recorder rec;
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
    const band_split split = split_bands(static_cast<uint64_t>(height), 8);
    EXPECT_EQ(rec.bands.size(), split.count == 0 ? 1u : split.count);
    int32_t total = 0;
    for (auto [h, flags] : rec.bands) total += h;
    EXPECT_EQ(total, height);
    if (split.count != 0) {
      EXPECT_EQ(rec.threads.count(std::this_thread::get_id()), 0u) << "caller ran a band";
    }
    release_runner(runner);
    EXPECT_EQ(runner.pool, nullptr);
  }
  release_work_pool(pool);
}

TEST(BandRunner, NoSplitWithoutPoolOneThreadOrUnequalHeights) {
  parallel_kesil::kesils_work_pool* pool = create_work_pool({"bands", 4, 0, 0, false});
  struct row {
    bool with_pool;
    unsigned threads;
    int32_t dst_height;
  };
  for (const row& r : {row{false, 8, 1080}, row{true, 1, 1080}, row{true, 8, 1079}}) {
    parallel_runner runner;
    init_runner(runner, true, r.with_pool ? pool : nullptr, true, 8);
    set_call_threads(runner, r.threads);
    EXPECT_EQ(has_parallel_runner(runner), r.with_pool && r.threads > 1);
    image_pair p(16, 1080);
    p.dst.height = r.dst_height;
    int calls = 0;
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
  for (auto& c : callers) c.join();
  EXPECT_EQ(mismatches.load(), 0);
  release_work_pool(pool);
}

TEST(KernelHelpers, Coefficients) {
  struct bc_row {
    float b, c, scale, offset;
  };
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
  EXPECT_NEAR(half.a, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(half.b, 2.0f);
  EXPECT_NEAR(half.c, -0.5f, 1e-6f);
}

TEST(KernelHelpers, CopyChromaPlanes) {
  for (img::fourcc_type type : {img::fcc::YU8p, img::fcc::YUGp}) {
    const img::img_format f = img::make_img_format(type, 6, 3);
    std::vector<uint8_t> a(f.size), b(f.size, 0);
    std::iota(a.begin(), a.end(), uint8_t{1});
    const img_descriptor src = img::make_img_descriptor_for_memory(f, a.data());
    const img_descriptor dst = img::make_img_descriptor_for_memory(f, b.data());
    copy_chroma_planes(dst, src);
    const size_t plane = f.size / 3;
    for (size_t i = 0; i < plane; ++i) EXPECT_EQ(b[i], 0) << "luma written";
    for (size_t i = plane; i < b.size(); ++i) EXPECT_EQ(b[i], a[i]);
  }
}
