// Benchmarks of the HDR, polarization, pixel-fix, mosaic and packing kernels:
// every kernel at every level the CPU has, at 1920x1080 and 4096x3000, on one
// thread and on 8. Each result carries `x_memcpy`, its time over the time of
// memcpy moving the same traffic (source plus destination bytes, half read
// and half written) on as many threads, measured in the same run.
//
// The kernels that the pipeline runs on the whole image on the calling thread
// (PWL, float to 8 bit, polarization, pixel fix) are split here into bands of
// rows for the 8-thread figures, each band an image of its own, to show how
// they would scale.
//
//   ovk_bench_special_kernels --benchmark_filter='pwl|memcpy'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "img/img_descriptor.h"
#include "img/img_type_info.h"
#include "img/simd_level.h"
#include "img_pipe/band_runner.h"
#include "img_pipe/lut_context.h"
#include "img_pipe/work_pool.h"
#include "kernels/bayer_mosaic.h"
#include "kernels/float_to_8bit.h"
#include "kernels/pixel_fix.h"
#include "kernels/polarization.h"
#include "kernels/pwl.h"
#include "kernels/raw_pack.h"

namespace {

using namespace img_filter;
namespace f = img::fcc;

// Owns one block aligned to 64 bytes. The allocation is rounded up to whole 64-byte units while
// size keeps the requested count: n = 100 allocates (100 + 63) / 64 * 64 = 128 bytes and size
// stays 100. Copying is deleted because two owners would free the same block twice.
struct buffer {
  explicit buffer(size_t n)
      : size(n), data(static_cast<uint8_t*>(::operator new((n + 63) / 64 * 64, std::align_val_t{64}))) {}
  // Memory from the aligned operator new has to go back through the aligned delete with the same
  // alignment.
  ~buffer() { ::operator delete(data, std::align_val_t{64}); }
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;
  size_t size;
  uint8_t* data;
};

// A fixed seed gives the same contents in each run, so figures can be compared. Only size bytes
// are written, not the rounding tail.
void fill_random(buffer& b, uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < b.size; ++i) b.data[i] = static_cast<uint8_t>(rng());
}

// The pool is created on the first call and shared by all multi-threaded runs. Nothing deletes it,
// so its threads last until the process ends.
img_pipe::parallel_kesil::worker_thread_pool* pool() {
  static img_pipe::parallel_kesil::worker_thread_pool* p = [] {
    img_pipe::pool_create_params params;
    params.name = "bench";
    // At least 8 threads, so that the 8-thread figures have their workers on a smaller machine
    // too: 4 hardware threads give 8, 16 give 16.
    params.thread_count = std::max(8u, img_pipe::hardware_thread_count());
    params.max_threads = 64;
    return img_pipe::create_work_pool(params);
  }();
  return p;
}

// Rows [first, first + count) of the source image.
using band_fn = std::function<void(int32_t first, int32_t count)>;

// Runs fn over `rows` rows, split into bands (multiples of 4 rows) on the pool
// when threads > 1. The band runner cuts a stand-in image of one byte per row;
// each band's first row is its offset in it.
void run_bands(const band_fn& fn, int32_t rows, unsigned threads) {
  // One thread means a direct call on the caller's thread, so these figures hold no pool or job
  // cost.
  if (threads <= 1) {
    fn(0, rows);
    return;
  }
  // Grows to the tallest image seen and is then reused. The resize may move the storage, so it has
  // to come before the descriptor takes its pointer.
  static std::vector<uint8_t> rows_stand_in;
  if (rows_stand_in.size() < static_cast<size_t>(rows)) rows_stand_in.resize(static_cast<size_t>(rows));
  const img::img_descriptor d = img::make_img_descriptor_for_memory(f::Y800, 1, rows, rows, rows_stand_in.data());
  img_pipe::parallel_runner runner;
  runner.pool = pool();
  runner.default_threads = threads;
  runner.threads_for_call = threads;
  // The same descriptor serves as destination and source, and the job never touches its pixels.
  // With one byte per row, a band whose data lies 256 bytes past the start begins at row 256. fn
  // and the lambda are captured by reference, so the bands must be finished when run_banded
  // returns.
  auto job_fn = [&](const img::img_descriptor&, const img::img_descriptor& s) {
    fn(static_cast<int32_t>(s.planes[0].data - rows_stand_in.data()), s.height);
  };
  img_pipe::parallel_kesil::func_instance<decltype(job_fn)> job(job_fn);
  img_pipe::run_banded(runner, job, d, d);
}

// Rows [first, first + count) of a whole-image descriptor.
img::img_descriptor rows_of(img::img_descriptor d, int32_t first, int32_t count) {
  // Only plane 0 is moved, so this suits images whose data lies in a single plane. The cast makes
  // the product pointer-wide before it is added.
  d.planes[0].data += static_cast<intptr_t>(first) * d.planes[0].pitch;
  d.height = count;
  d.size = count * d.planes[0].pitch;
  return d;
}

// A prepared kernel run: its buffers, its band function and its traffic.
struct prepared {
  // Held through unique_ptr so that the pixel addresses stay put when the vector grows or the
  // struct is moved.
  std::vector<std::unique_ptr<buffer>> buffers;
  // Holds descriptors that point into buffers, so it must not be called after this struct is gone.
  band_fn run;
  int32_t rows = 0;
  // Bytes read plus bytes written by one pass over the whole image; bench divides by the memcpy
  // time for this amount.
  double bytes = 0;
};

// Allocates an image inside p and adds its size to the traffic. The returned descriptor doesn't
// own the pixels; p does.
img::img_descriptor add_image(prepared& p, img::fourcc_type t, int32_t w, int32_t h, uint32_t seed) {
  const auto n = static_cast<size_t>(img::calc_data_size64(t, w, h));
  p.buffers.push_back(std::make_unique<buffer>(n));
  // Destinations are filled as well, which touches their pages before timing starts and keeps
  // first-use page faults out of the kernel's figure.
  fill_random(*p.buffers.back(), seed);
  p.bytes += static_cast<double>(n);
  return img::make_img_descriptor_for_memory(img::make_img_format(t, w, h), p.buffers.back()->data);
}

using setup_fn = std::function<prepared(int32_t w, int32_t h)>;

// A benchmark still to be run. The images are made only when bench calls setup, so registering the
// full list allocates none of them.
struct entry {
  std::string name;
  // Taken as a bit mask: bench skips the entry unless the CPU reports all of these bits.
  img::simd_level level;
  setup_fn setup;
};

// Same-size conversions between two types (band = the same rows of both).
setup_fn same_size(img::fourcc_type st, img::fourcc_type dt, img_pipe::transform_kernel k) {
  // Captures by value, because the returned function is called long after same_size has ended.
  return [=](int32_t w, int32_t h) {
    prepared p;
    const img::img_descriptor s = add_image(p, st, w, h, 1), d = add_image(p, dt, w, h, 2);
    p.rows = h;
    // Kernels take the destination first, then the source. Both images have h rows, so one row
    // range fits both.
    p.run = [=](int32_t first, int32_t n) { k(rows_of(d, first, n), rows_of(s, first, n)); };
    return p;
  };
}

// Like same_size, but for kernels that take descriptor pointers and a parameter block. The block
// is filled during setup, outside the measured time.
setup_fn pwl_kernel_setup(img::fourcc_type st, img::fourcc_type dt, img_pipe::pwl_kernel k) {
  return [=](int32_t w, int32_t h) {
    prepared p;
    const img::img_descriptor s = add_image(p, st, w, h, 1), d = add_image(p, dt, w, h, 2);
    auto luts = std::make_shared<pwl_gain_luts>();
    auto params = std::make_shared<transform::transform_params>();
    params->apply_gains = 1;
    // Only gains 0 and 2 are set here; the others keep the defaults of transform_params.
    params->gains[0] = 1.5f;
    params->gains[2] = 1.8f;
    build_pwl_gain_luts(*luts, 6.0f, *params);
    params->pwl_tables = luts.get();
    p.rows = h;
    p.run = [=](int32_t first, int32_t n) {
      const img::img_descriptor sb = rows_of(s, first, n), db = rows_of(d, first, n);
      k(&db, &sb, params.get());
    };
    return p;
  };
}

setup_fn float_setup(img_pipe::float_to_8bit_kernel k) {
  return [=](int32_t w, int32_t h) {
    prepared p;
    const img::img_descriptor s = add_image(p, f::RGf0, w, h, 1), d = add_image(p, f::RGGB, w, h, 2);
    // Values 0..1.
    auto* v = reinterpret_cast<float*>(s.planes[0].data);
    // A ramp from 0.000 to 0.999 that repeats every 1000 pixels: i = 1500 gives 500 / 1000 = 0.5.
    // It writes w * h floats without gaps, so it relies on rows with no padding.
    for (int64_t i = 0; i < static_cast<int64_t>(w) * h; ++i) v[i] = static_cast<float>(i % 1000) / 1000.0f;
    p.rows = h;
    p.run = [=](int32_t first, int32_t n) {
      // Built per band on the stack, so bands on different threads share no parameters.
      filter_params fp;
      fp.dB = 3.0f;
      const img::img_descriptor sb = rows_of(s, first, n), db = rows_of(d, first, n);
      k(&db, &sb, &fp);
    };
    return p;
  };
}

// Polarization products from a source band of rows: a half-size
// destination gets the matching rows; a planar one a chunk of its own (the
// chunks of all bands tile the destination), as if each band were an image.
using pol_kernel = bool (*)(const img::img_descriptor&, const img::img_descriptor&);
setup_fn pol_setup(img::fourcc_type st, img::fourcc_type dt, pol_kernel k, bool planar) {
  return [=](int32_t w, int32_t h) {
    prepared p;
    const img::img_descriptor s = add_image(p, st, w, h, 1);
    // Half the size each way: a 1920x1080 source gets a 960x540 destination.
    const img::img_descriptor d = add_image(p, dt, w / 2, h / 2, 2);
    p.rows = h;
    // Destination rows for each pair of source rows. For the band first = 8, n = 4, a non-planar
    // destination gets 2 rows from row 4, a planar one 8 rows from row 16. The halving is exact
    // because bands start and end on even rows.
    const int32_t per_row = planar ? 4 : 1;
    p.run = [=](int32_t first, int32_t n) {
      img::img_descriptor db = rows_of(d, per_row * (first / 2), per_row * (n / 2));
      (void)k(db, rows_of(s, first, n));
    };
    return p;
  };
}

// Same-size kernels with the filter-parameter form (visualization mode 4).
setup_fn unpolarized_setup(pol_kernel k) {
  return [=](int32_t w, int32_t h) {
    prepared p;
    const img::img_descriptor s = add_image(p, f::ADI1, w, h, 1), d = add_image(p, f::Y800, w, h, 2);
    p.rows = h;
    // No parameter block is passed: the kernel gets just the two bands, destination first.
    p.run = [=](int32_t first, int32_t n) { (void)k(rows_of(d, first, n), rows_of(s, first, n)); };
    return p;
  };
}

// Three inputs and one output, all w by h, so each band takes the same rows from all four. wide
// selects the 16-bit set of types and must agree with the kernel passed in. The traffic counts all
// four images.
setup_fn accumulate_setup(img_pipe::pol_accumulate_kernel k, bool wide) {
  return [=](int32_t w, int32_t h) {
    prepared p;
    const img::img_descriptor m = add_image(p, wide ? f::Y16 : f::Y800, w, h, 1);
    const img::img_descriptor a = add_image(p, wide ? f::ADI2 : f::ADI1, w, h, 2);
    const img::img_descriptor c = add_image(p, wide ? f::RGB6 : f::BGR4, w, h, 3);
    const img::img_descriptor d = add_image(p, wide ? f::ADC2 : f::ADC1, w, h, 4);
    p.rows = h;
    p.run = [=](int32_t first, int32_t n) {
      const img::img_descriptor db = rows_of(d, first, n), mb = rows_of(m, first, n), ab = rows_of(a, first, n),
                                cb = rows_of(c, first, n);
      (void)k(&db, &mb, &ab, &cb);
    };
    return p;
  };
}

// In place; each band is an image of its own with the scratch of its thread.
setup_fn pixel_fix_setup(img::fourcc_type t, void (*k)(const img::img_descriptor*, const filter_params*)) {
  // The kernel overwrites its input and nothing restores it, so from the second iteration on it
  // works on the result of the pass before.
  return [=](int32_t w, int32_t h) {
    prepared p;
    const img::img_descriptor im = add_image(p, t, w, h, 1);
    // A gain pattern to even out: position 0 of each cell 10% darker.
    for (int32_t y = 0; y < h; y += 4)
      for (int32_t x = 0; x < w; x += 2) {
        // Cells are 2 pixels wide and 4 rows high. For Y16 the high byte is scaled, index 1 in
        // little-endian order: 200 * 9 / 10 = 180, with the low byte left alone.
        uint8_t* px = im.line(y) + x * (t == f::Y16 ? 2 : 1);
        px[t == f::Y16 ? 1 : 0] = static_cast<uint8_t>(px[t == f::Y16 ? 1 : 0] * 9 / 10);
      }
    p.bytes *= 2;  // read and written
    p.rows = h;
    p.run = [=](int32_t first, int32_t n) {
      // One scratch per thread, kept between bands and iterations. It only grows, so once it is
      // large enough the timed loop allocates nothing here.
      thread_local std::vector<uint8_t> scratch;
      const img::img_descriptor band = rows_of(im, first, n);
      // The extra 32 bytes leave room to move the start up to a 32-byte boundary.
      const size_t need = pixelfix_scratch_size(img::to_format(band)).bytes + 32;
      if (scratch.size() < need) scratch.resize(need);
      filter_params fp;
      // An address with remainder 16 moves up by 16; one already aligned gives 32 % 32 = 0 and
      // stays. The shift is at most 31, so need - 32 bytes always fit behind it.
      fp.scratch = scratch.data() + (32 - reinterpret_cast<uintptr_t>(scratch.data()) % 32) % 32;
      fp.scratch_size = need - 32;
      k(&band, &fp);
    };
    return p;
  };
}

// Lists each kernel with its setup and level. The level must match the instruction set the kernel
// uses, as it is the only guard against running it on a CPU that lacks it.
std::vector<entry> entries() {
  std::vector<entry> e;
  auto add = [&](const std::string& name, img::simd_level level, setup_fn s) { e.push_back({name, level, std::move(s)}); };
  const img::simd_level plain = img::simd_plain, sse = img::simd_sse41, avx = img::simd_avx2;
  // PWL.
  add("pwl1_to_rgf0/c", plain, same_size(f::PWL1, f::RGf0, pwl1_to_rgf0_c));
  add("pwl2_to_rgf0/c", plain, same_size(f::PWL2, f::RGf0, pwl2_to_rgf0_c));
  add("pwl3_to_rgf0/c", plain, same_size(f::PWL3, f::RGf0, pwl3_to_rgf0_c));
  add("pwl1_to_rgf0_wb/c", plain, pwl_kernel_setup(f::PWL1, f::RGf0, pwl1_to_rgf0_wb_c));
  add("pwl2_to_rgf0_wb/c", plain, pwl_kernel_setup(f::PWL2, f::RGf0, pwl2_to_rgf0_wb_c));
  add("pwl3_to_rgf0_wb/c", plain, pwl_kernel_setup(f::PWL3, f::RGf0, pwl3_to_rgf0_wb_c));
  add("pwl1_to_rggb/c", plain, pwl_kernel_setup(f::PWL1, f::RGGB, pwl1_to_rggb_c));
  add("pwl2_to_rggb/c", plain, pwl_kernel_setup(f::PWL2, f::RGGB, pwl2_to_rggb_c));
  add("pwl3_to_rggb/c", plain, pwl_kernel_setup(f::PWL3, f::RGGB, pwl3_to_rggb_c));
  add("float_to_8bit/c", plain, float_setup(float_to_8bit_c));
  add("float_to_8bit/sse41", sse, float_setup(float_to_8bit_sse41));
  add("float_to_8bit/avx2", avx, float_setup(float_to_8bit_avx2));
  // Pixel fix.
  add("pixel_fix_y800/c", plain, pixel_fix_setup(f::Y800, pixel_fix_c));
  add("pixel_fix_y800/sse41", sse, pixel_fix_setup(f::Y800, pixel_fix_sse41));
  add("pixel_fix_y16/c", plain, pixel_fix_setup(f::Y16, pixel_fix_c));
  add("pixel_fix_y16/sse41", sse, pixel_fix_setup(f::Y16, pixel_fix_sse41));
  // Polarization.
  struct pol {
    const char* name;
    img::fourcc_type src, dst;
    // Plain, SSE4.1 and AVX2 versions of one product. a is null where there is no AVX2 version,
    // and the loop below then adds no such entry.
    pol_kernel c, s, a;
    bool planar;
  };
  const pol pols[] = {
      {"pol8_to_adi", f::P180, f::ADI1, pol8_to_adi_c, pol8_to_adi_sse41, nullptr, false},
      {"pol8_to_adi_planar", f::P180, f::ADp1, pol8_to_adi_planar_c, pol8_to_adi_planar_sse41, nullptr, true},
      {"pol8_reorder", f::P180, f::PPM1, pol8_reorder_c, pol8_reorder_sse41, pol8_reorder_avx2, false},
      {"pol16_to_adi", f::P116, f::ADI2, pol16_to_adi_c, pol16_to_adi_sse41, nullptr, false},
      {"pol16_to_adi_planar", f::P116, f::ADp2, pol16_to_adi_planar_c, pol16_to_adi_planar_sse41, nullptr, true},
      {"pol16_reorder", f::P116, f::PPM2, pol16_reorder_c, pol16_reorder_sse41, pol16_reorder_avx2, false},
      {"pol8_to_hsv", f::P180, f::HSV4, pol8_to_hsv_c, pol8_to_hsv_sse41, nullptr, false},
      {"pol8_min", f::P180, f::Y800, pol8_min_c, pol8_min_sse41, nullptr, false},
  };
  for (const pol& x : pols) {
    add(std::string(x.name) + "/c", plain, pol_setup(x.src, x.dst, x.c, x.planar));
    add(std::string(x.name) + "/sse41", sse, pol_setup(x.src, x.dst, x.s, x.planar));
    if (x.a) add(std::string(x.name) + "/avx2", avx, pol_setup(x.src, x.dst, x.a, x.planar));
  }
  add("adi8_unpolarized/c", plain, unpolarized_setup(adi8_unpolarized_c));
  add("adi8_unpolarized/sse41", sse, unpolarized_setup(adi8_unpolarized_sse41));
  add("pol_accumulate8/c", plain, accumulate_setup(pol_accumulate8_c, false));
  add("pol_accumulate8/sse41", sse, accumulate_setup(pol_accumulate8_sse41, false));
  add("pol_accumulate16/c", plain, accumulate_setup(pol_accumulate16_c, true));
  add("pol_accumulate16/sse41", sse, accumulate_setup(pol_accumulate16_sse41, true));
  // Mosaic.
  add("mosaic_bgr3_to_rggb/c", plain, same_size(f::BGR3, f::RGGB, mosaic_bgr3_to_rggb_c));
  add("mosaic_bgr3_to_rggb/sse41", sse, same_size(f::BGR3, f::RGGB, mosaic_bgr3_to_rggb_sse41));
  add("mosaic_bgr4_to_rggb/c", plain, same_size(f::BGR4, f::RGGB, mosaic_bgr4_to_rggb_c));
  add("mosaic_bgr4_to_rggb/sse41", sse, same_size(f::BGR4, f::RGGB, mosaic_bgr4_to_rggb_sse41));
  add("mosaic_rgb6_to_rg16/c", plain, same_size(f::RGB6, f::RG16, mosaic_rgb6_to_rg16_c));
  add("mosaic_rgb6_to_rg10/c", plain, same_size(f::RGB6, f::RG10, mosaic_rgb6_to_rg10_c));
  add("mosaic_rgb6_to_rg12/c", plain, same_size(f::RGB6, f::RG12, mosaic_rgb6_to_rg12_c));
  // Packing.
  add("pack_y16_to_12p/c", plain, same_size(f::Y16, f::Y12p, pack_y16_to_12p_c));
  add("pack_y16_to_12p/sse41", sse, same_size(f::Y16, f::Y12p, pack_y16_to_12p_sse41));
  add("pack_y16_to_12g/c", plain, same_size(f::Y16, f::Y1DP, pack_y16_to_12g_c));
  add("pack_y16_to_12g/sse41", sse, same_size(f::Y16, f::Y1DP, pack_y16_to_12g_sse41));
  add("pack_y16_to_12packed/c", plain, same_size(f::Y16, f::Y12P, pack_y16_to_12packed_c));
  add("pack_y16_to_12packed/sse41", sse, same_size(f::Y16, f::Y12P, pack_y16_to_12packed_sse41));
  add("pack_y16_to_10p/c", plain, same_size(f::Y16, f::Y10p, pack_y16_to_10p_c));
  add("pack_y16_to_10g/c", plain, same_size(f::Y16, f::Y10P, pack_y16_to_10g_c));
  add("pack_rgb6_to_rg12packed/c", plain, same_size(f::RGB6, f::RGCP, pack_rgb6_to_rg12packed_c));
  add("pack_rgb6_to_rg12packed/sse41", sse, same_size(f::RGB6, f::RGCP, pack_rgb6_to_rg12packed_sse41));
  add("pack_rgb6_to_rg12g/c", plain, same_size(f::RGB6, f::RGDP, pack_rgb6_to_rg12g_c));
  add("pack_rgb6_to_rg12g/sse41", sse, same_size(f::RGB6, f::RGDP, pack_rgb6_to_rg12g_sse41));
  add("pack_rgb6_to_rg12p/c", plain, same_size(f::RGB6, f::RGCp, pack_rgb6_to_rg12p_c));
  add("pack_rgb6_to_rg12p/sse41", sse, same_size(f::RGB6, f::RGCp, pack_rgb6_to_rg12p_sse41));
  add("pack_rgb6_to_rg10p/c", plain, same_size(f::RGB6, f::RGAp, pack_rgb6_to_rg10p_c));
  add("pack_rgb6_to_rg10g/c", plain, same_size(f::RGB6, f::RGAP, pack_rgb6_to_rg10g_c));
  return e;
}

// Seconds per memcpy of `bytes` of traffic (half read, half written) on
// `threads` threads: the best of a few runs, remembered per size.
double memcpy_seconds(double bytes, unsigned threads) {
  // The key is the traffic and the thread count, so kernels that move equal amounts share one
  // measurement.
  static std::map<std::pair<int64_t, unsigned>, double> known;
  const auto key = std::pair{static_cast<int64_t>(bytes), threads};
  if (auto it = known.find(key); it != known.end()) return it->second;
  const auto half = static_cast<size_t>(bytes / 2);
  const int32_t rows = 1000;
  // Rounded up so that 1000 rows cover the half: 2,073,600 bytes give rows of 2074 bytes,
  // 2,074,000 in all. The excess stays below 1000 bytes.
  const size_t row = (half + rows - 1) / rows;
  buffer a(row * rows), b(row * rows);
  fill_random(a, 5);
  const band_fn copy = [&](int32_t first, int32_t n) {
    std::memcpy(b.data + static_cast<size_t>(first) * row, a.data + static_cast<size_t>(first) * row,
                static_cast<size_t>(n) * row);
  };
  // Larger than any real run, so the first one replaces it.
  double best = 1e30;
  // b is not filled beforehand, so the first copy may also pay for its page faults; taking the
  // minimum drops that run.
  for (int i = 0; i < 20; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    // Uses the same splitting and pool as the kernels, so the ratio compares like with like.
    run_bands(copy, rows, threads);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  known[key] = best;
  return best;
}

void bench(benchmark::State& state, const entry& e, int32_t w, int32_t h, unsigned threads) {
  // Checked before setup, so an unsupported kernel costs no images and is never called.
  if ((img::get_simd_level() & e.level) != e.level) {
    state.SkipWithError("level not available on this CPU");
    return;
  }
  prepared p = e.setup(w, h);
  // Measured before the clock below starts, so the copies don't count as kernel time.
  const double copy = memcpy_seconds(p.bytes, threads);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    run_bands(p.run, p.rows, threads);
    // Makes the compiler treat the written pixels as used, so it can't drop or defer the stores.
    benchmark::ClobberMemory();
  }
  // A clock of its own, because the ratio needs the elapsed time inside this function. 2 s over
  // 1000 iterations is 2 ms each; against a 0.5 ms memcpy x_memcpy is 4.0.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double n = static_cast<double>(state.iterations());
  // Stored as a total; kIsRate has the library divide it by the measured time.
  state.counters["Mpx/s"] = benchmark::Counter(n * w * h / 1e6, benchmark::Counter::kIsRate);
  state.counters["GB/s"] = benchmark::Counter(n * p.bytes / 1e9, benchmark::Counter::kIsRate);
  // Kernel time over memcpy time of the same traffic (1.0: as fast as memcpy).
  state.counters["x_memcpy"] = seconds / n / copy;
}

// The initializer runs before main, so the benchmarks are registered by the time the library looks
// for them. The value itself carries nothing. Each entry yields four benchmarks: two sizes by two
// thread counts.
const int registered = [] {
  const std::pair<int32_t, int32_t> sizes[] = {{1920, 1080}, {4096, 3000}};
  for (const entry& e : entries())
    for (auto [w, h] : sizes)
      for (unsigned t : {1u, 8u}) {
        // Gives names such as pwl1_to_rgf0/c/1920x1080/threads:8, which the filter option matches.
        const std::string name = e.name + "/" + std::to_string(w) + "x" + std::to_string(h) + "/threads:" +
                                 std::to_string(t);
        // The library keeps copies of the arguments, needed because e belongs to a temporary list.
        // Wall time is used since work on pool threads is missing from the calling thread's CPU
        // time.
        benchmark::RegisterBenchmark(name.c_str(), bench, e, w, h, t)->UseRealTime()->MinTime(0.2);
      }
  return 0;
}();

}  // namespace
