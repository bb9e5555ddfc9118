// Filter benchmarks: white balance, brightness/contrast, saturation/hue,
// gamma tables, smoothing, sharpness/denoise and tonemapping at every level
// the CPU has, at 1920x1080 and 4096x3000, on one thread and on 8 threads
// through the band runner, each next to memcpy of the same traffic (in-place
// filters read and write their planes once: traffic = 2 x plane bytes).
// The pipeline runs the in-place filters and tonemapping on one thread; their
// 8-thread rows show how far bands of the same image would go.
//
//   ovk_bench_kernels --benchmark_filter='filter_'

#include <memory>
#include <string>
#include <vector>

#include "kernel_bench_support.h"
#include "img/simd_level.h"
#include "kernels/color_adjust.h"
#include "kernels/lut_smooth.h"
#include "kernels/sharpness_denoise.h"
#include "kernels/tonemap.h"
#include "kernels/white_balance.h"

namespace {

using namespace kernel_bench;
using namespace img_filter;

// Times image filters by wrapping kernels of differing signatures into one kernel_call shape and
// listing them in a table. Static initialization walks that table and registers a run for each
// entry, image size and thread count, with a memcpy run beside the plain version. When a run
// starts, bench_filter checks the CPU, fills the buffers, calls the filter once untimed and then
// times it through run_banded. The in_place flag decides whether the source doubles as the
// destination, and planes_touched sets how many bytes are reported. Gamma tables and tonemap
// factors are built once and shared by the threads.
struct filter_entry {
  std::string name;
  img::fourcc_type type;
  img::simd_level level;
  bool in_place;
  int planes_touched;  // planes read and written (in place) or planes of each side
  kernel_call run;
};

// The static is built on first use and C++ makes that initialization thread-safe, so band threads
// may arrive here together. Later calls return the same object.
img_pipe::lut_context& bench_lut() {
  static const std::unique_ptr<img_pipe::lut_context> lut = [] {
    auto l = std::make_unique<img_pipe::lut_context>();
    build_gamma_luts(&l->gamma_tables, 0.6f);
    return l;
  }();
  return *lut;
}

const tonemap_factors& bench_factors() {
  static const tonemap_factors fa = [] {
    tonemap_factors f;
    const float m[4] = {0.4f, 0.5f, 1.1f, -0.02f};
    init_tonemap_params(&f, m);
    // Set after init_tonemap_params, so these two values hold whatever that call writes to the
    // struct.
    f.intensity = 0.5f;
    f.global_weight = 0.3f;
    return f;
  }();
  return fa;
}

// The filter works on the first descriptor and the second is ignored. The kernel receives a
// pointer to the parameters stored inside the closure, which stays valid as long as the closure
// does.
kernel_call in_place(img_pipe::filter_kernel k, filter_params p) {
  return [k, p](const img::img_descriptor& d, const img::img_descriptor&) { k(&d, &p); };
}

// Tonemapping needs its scratch row; each band thread keeps its own.
kernel_call tonemap_call(img_pipe::filter_kernel k) {
  return [k](const img::img_descriptor& d, const img::img_descriptor&) {
    thread_local std::vector<uint8_t> scratch;
    // The size follows the band's own descriptor. The minimum of 1 keeps the vector non-empty when
    // no scratch is needed, and repeated calls with the same size do not allocate again, so the
    // timed loop is free of that cost.
    scratch.resize(static_cast<size_t>(std::max(1, tonemap_line_scratch_size(d))));
    filter_params p;
    // Both pointers lead to function statics, so they outlive the call and are shared by the band
    // threads; only the scratch row is private to a thread.
    p.tonemap = &bench_factors();
    p.lut = &bench_lut();
    p.tonemap_scratch = {scratch.data(), scratch.size()};
    k(&d, &p);
  };
}

// The parameters are captured by value, because the local p is gone by the time the benchmark
// runs.
kernel_call sd_call(img_pipe::param_kernel k, int32_t sharpness, int32_t denoise) {
  transform::transform_params p;
  p.sharpness = sharpness;
  p.denoise = denoise;
  return [k, p](const img::img_descriptor& d, const img::img_descriptor& s) { k(d, s, p); };
}

std::vector<filter_entry> entries() {
  std::vector<filter_entry> e;
  // The avx mask holds two bits. bench_filter demands both, so a CPU with AVX2 but no FMA skips
  // those entries.
  const img::simd_level c = img::simd_plain, sse = img::simd_sse41, avx = img::simd_avx2 | img::simd_fma;
  filter_params wb;
  wb.enable = true;
  wb.gains[0] = 1.6f, wb.gains[1] = 1.0f, wb.gains[2] = 2.1f, wb.gains[3] = 1.0f;
  e.push_back({"white_balance_bayer8/c", f::RGGB, c, true, 1, in_place(white_balance_bayer8_c, wb)});
  e.push_back({"white_balance_bayer8/sse41", f::RGGB, sse, true, 1, in_place(white_balance_bayer8_sse41, wb)});
  e.push_back({"white_balance_bayer16/c", f::RG16, c, true, 1, in_place(white_balance_bayer16_c, wb)});
  e.push_back({"white_balance_bayer16/sse41", f::RG16, sse, true, 1, in_place(white_balance_bayer16_sse41, wb)});
  e.push_back({"white_balance_bayerf/c", f::RGf0, c, true, 1, in_place(white_balance_bayerf_c, wb)});

  filter_params bc;
  bc.brightness = 0.1f;
  bc.contrast = 0.4f;
  e.push_back({"brightness_contrast_8/c", f::Y800, c, true, 1, in_place(brightness_contrast_8_c, bc)});
  e.push_back({"brightness_contrast_8/sse41", f::Y800, sse, true, 1, in_place(brightness_contrast_8_sse41, bc)});
  e.push_back({"brightness_contrast_16/c", f::Y16, c, true, 1, in_place(brightness_contrast_16_c, bc)});
  e.push_back({"brightness_contrast_16/sse41", f::Y16, sse, true, 1, in_place(brightness_contrast_16_sse41, bc)});

  filter_params sh;
  sh.saturation = 1.4f;
  sh.hue = 0.2f;
  // Two planes are counted here, while the sharpness entries on the same formats count three, so
  // the reported bytes leave one plane out.
  e.push_back({"saturation_hue_8/c", f::YU8p, c, true, 2, in_place(saturation_hue_8_c, sh)});
  e.push_back({"saturation_hue_8/sse41", f::YU8p, sse, true, 2, in_place(saturation_hue_8_sse41, sh)});
  e.push_back({"saturation_hue_16/c", f::YUGp, c, true, 2, in_place(saturation_hue_16_c, sh)});
  e.push_back({"saturation_hue_16/sse41", f::YUGp, sse, true, 2, in_place(saturation_hue_16_sse41, sh)});

  // Captures nothing and serves both table entries; 8-bit and 16-bit runs differ only in the
  // format of the descriptor passed in.
  auto lut = [](const img::img_descriptor& d, const img::img_descriptor&) {
    apply_lut_to_image(&d, &bench_lut().gamma_tables);
  };
  e.push_back({"apply_lut8/c", f::Y800, c, true, 1, lut});
  e.push_back({"apply_lut16/c", f::Y16, c, true, 1, lut});

  const filter_params none;
  e.push_back({"smooth_2x2_y8/c", f::Y800, c, true, 1, in_place(smooth_2x2_y8_c, none)});
  e.push_back({"smooth_2x2_y8/sse41", f::Y800, sse, true, 1, in_place(smooth_2x2_y8_sse41, none)});
  // Adapts kernels that take two descriptor pointers. Their entries have in_place false, so source
  // and destination are separate buffers.
  auto smooth = [](bayer_smooth_kernel k) {
    return [k](const img::img_descriptor& d, const img::img_descriptor& s) { k(&d, &s); };
  };
  e.push_back({"bayer_2x2_smooth_8/c", f::RGGB, c, false, 1, smooth(bayer_2x2_smooth_8_c)});
  e.push_back({"bayer_2x2_smooth_8/sse41", f::RGGB, sse, false, 1, smooth(bayer_2x2_smooth_8_sse41)});
  e.push_back({"bayer_2x2_smooth_16/c", f::RG16, c, false, 1, smooth(bayer_2x2_smooth_16_c)});
  e.push_back({"bayer_2x2_smooth_16/sse41", f::RG16, sse, false, 1, smooth(bayer_2x2_smooth_16_sse41)});

  // Each pair couples a format with its plane count, so the single-plane and planar runs share the
  // same kernels and differ in name, format and reported bytes.
  for (auto [t, planes] : {std::pair{f::Y800, 1}, std::pair{f::YU8p, 3}}) {
    const std::string n = t == f::Y800 ? "sharpness_denoise_8_y800" : "sharpness_denoise_8_yu8p";
    e.push_back({n + "/c", t, c, false, planes, sd_call(sharpness_denoise_8_c, 7, 10)});
    e.push_back({n + "/sse41", t, sse, false, planes, sd_call(sharpness_denoise_8_sse41, 7, 10)});
  }
  for (auto [t, planes] : {std::pair{f::Y16, 1}, std::pair{f::YUGp, 3}}) {
    const std::string n = t == f::Y16 ? "sharpness_denoise_16_y16" : "sharpness_denoise_16_yugp";
    e.push_back({n + "/c", t, c, false, planes, sd_call(sharpness_denoise_16_c, 7, 10)});
    e.push_back({n + "/sse41", t, sse, false, planes, sd_call(sharpness_denoise_16_sse41, 7, 10)});
    e.push_back({n + "/avx2", t, avx, false, planes, sd_call(sharpness_denoise_16_avx2, 7, 10)});
  }

  e.push_back({"tonemap_y800/c", f::Y800, c, true, 1, tonemap_call(tonemap_y800_c)});
  e.push_back({"tonemap_y16/c", f::Y16, c, true, 1, tonemap_call(tonemap_y16_c)});
  e.push_back({"tonemap_bayer8/c", f::RGGB, c, true, 1, tonemap_call(tonemap_bayer8_c)});
  e.push_back({"tonemap_bayer16/c", f::RG16, c, true, 1, tonemap_call(tonemap_bayer16_c)});
  e.push_back({"tonemap_bayer16/sse41", f::RG16, sse, true, 1, tonemap_call(tonemap_bayer16_sse41)});
  e.push_back({"tonemap_bayer16/avx2", f::RG16, avx, true, 1, tonemap_call(tonemap_bayer16_avx2)});
  e.push_back({"tonemap_bayerf/c", f::RGf0, c, true, 1, tonemap_call(tonemap_bayerf_c)});
  e.push_back({"tonemap_bayerf/sse41", f::RGf0, sse, true, 1, tonemap_call(tonemap_bayerf_sse41)});
  return e;
}

// Bytes of the planes a filter touches on one side.
int64_t touched_bytes(img::fourcc_type t, int32_t w, int32_t h, int planes) {
  // Assumes planes of equal size. With three planes totalling 6,220,800 bytes and planes = 2, the
  // result is 2,073,600 * 2 = 4,147,200. A single-plane format returns its whole size.
  const int64_t all = img::calc_data_size64(t, w, h);
  const int32_t count = img::get_img_type_info(t).plane_count;
  return count > 1 ? all / count * planes : all;
}

void bench_filter(benchmark::State& state, filter_entry e, int32_t w, int32_t h, unsigned threads) {
  // Comparing with the full mask matters for levels of several bits; a test for non-zero would
  // accept a CPU that has just one of them. It comes first, so a skipped run allocates no image.
  if ((img::get_simd_level() & e.level) != e.level) {
    state.SkipWithError("level not available on this CPU");
    return;
  }
  images im(e.type, e.type, w, h);
  if (e.type == f::RGf0) {
    // Float samples in 0..1.
    for (size_t i = 0; i + 4 <= im.src.size; i += 4) {
      // Reads the first random byte of each 4-byte group before the float overwrites it: 51
      // becomes 0.2. Raw random bits could also form NaN or huge values.
      const float v = static_cast<float>(im.src.data[i]) / 255.0f;
      std::memcpy(im.src.data + i, &v, 4);
    }
  }
  // Curve and derived tables are built before the timing, as on a steady stream.
  if (e.in_place) e.run(im.s, im.s);
  else e.run(im.d, im.s);
  for (auto _ : state) {
    // The source is not refilled between passes, so an in-place filter works on its own previous
    // output from the second pass on.
    if (e.in_place) run_banded(e.run, im.s, im.s, threads);
    else run_banded(e.run, im.d, im.s, threads);
    benchmark::ClobberMemory();
  }
  report(state, w, h, 2.0 * static_cast<double>(touched_bytes(e.type, w, h, e.planes_touched)));
}

// The initializer runs before main, so the benchmarks are registered by the time the library looks
// for them. The stored value has no other use.
const int registered = [] {
  const std::pair<int32_t, int32_t> sizes[] = {{1920, 1080}, {4096, 3000}};
  for (const filter_entry& e : entries()) {
    for (auto [w, h] : sizes)
      for (unsigned t : {1u, 8u}) {
        const std::string where = "/" + std::to_string(w) + "x" + std::to_string(h) + "/threads:" + std::to_string(t);
        benchmark::RegisterBenchmark(("filter_" + e.name + where).c_str(), bench_filter, e, w, h, t)
            ->UseRealTime()
            ->MinTime(0.2);
        // Each filter has one plain entry, so this adds its memcpy reference once per size and
        // thread count. Cutting the name at the slash turns "tonemap_y800/c" into "tonemap_y800".
        if (e.level == img::simd_plain) {
          const std::string base = e.name.substr(0, e.name.find('/'));
          benchmark::RegisterBenchmark(("filter_memcpy_like_" + base + where).c_str(), bench_memcpy, w, h,
                                       touched_bytes(e.type, w, h, e.planes_touched), t)
              ->UseRealTime()
              ->MinTime(0.2);
        }
      }
  }
  return 0;
}();

}  // namespace
