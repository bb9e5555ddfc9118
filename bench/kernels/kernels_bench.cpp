// Pixel-kernel benchmarks. Every kernel at every level the CPU has, at
// 1920x1080 and 4096x3000, on one thread and through the band runner on all
// threads; memcpy of the same traffic (source plus destination bytes) and the
// kernel's own traffic with no compute (its bus floor) in the same binary, and
// OpenCV's cvtColor on the same buffers where it has the conversion (for the
// by-matrix demosaic: cvtColor, then cv::transform).
// Counters: Mpx/s and GB/s (source plus destination bytes).
//
//   ovk_bench_kernels --benchmark_filter='edge|memcpy|opencv'

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel_bench_support.h"
#include "img/img_descriptor.h"
#include "img/img_type_info.h"
#include "img/simd_level.h"
#include "img_pipe/band_runner.h"
#include "img_pipe/work_pool.h"
#include "kernels/edge_debayer.h"
#include "kernels/mono_rgb.h"
#include "kernels/matrix_debayer.h"
#include "kernels/raw_depth.h"
#include "kernels/yugp.h"
#include "kernels/yuv_packed.h"
#include "kernels/yuv_planar.h"

#ifdef OVK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace img_filter;
using namespace kernel_bench;
namespace f = img::fcc;

// Times pixel-format conversions and demosaic kernels against memcpy, a no-compute traffic run
// and, when built in, OpenCV. entries() builds a table that pairs each kernel with its source
// format, destination format and required CPU level, with every kernel wrapped into the same
// kernel_call shape. A static initializer crosses the table with image sizes and thread counts and
// registers the runs before main. bench_kernel then allocates the images, repeats the kernel
// through run_banded and reports rates. The OpenCV runs take their thread count from
// cv::setNumThreads instead of the band runner.
struct kernel_entry {
  std::string name;
  img::fourcc_type src, dst;
  img::simd_level level;
  kernel_call run;
};

// Only the function pointer is captured, so the wrapper can be copied freely and holds no state
// between calls.
kernel_call plain(img_pipe::transform_kernel k) {
  return [k](const img::img_descriptor& d, const img::img_descriptor& s) { k(d, s); };
}
// Takes the parameters by value and keeps a copy in the closure, because the callers pass locals
// of entries() that are gone when the kernel runs. The kernel reads that copy on each call.
kernel_call with_params(img_pipe::param_kernel k, transform::transform_params p) {
  return [k, p](const img::img_descriptor& d, const img::img_descriptor& s) { k(d, s, p); };
}

std::vector<kernel_entry> entries() {
  std::vector<kernel_entry> e;
  // Adds a plain and an SSE4.1 entry for one conversion. The part of the name before the slash
  // must be the same in both, since registration cuts there to name the reference runs.
  auto add2 = [&](const std::string& name, img::fourcc_type s, img::fourcc_type d, img_pipe::transform_kernel c,
                  img_pipe::transform_kernel sse) {
    e.push_back({name + "/c", s, d, img::simd_plain, plain(c)});
    e.push_back({name + "/sse41", s, d, img::simd_sse41, plain(sse)});
  };
  add2("convert_8_to_16", f::Y800, f::Y16, convert_8_to_16_c, convert_8_to_16_sse41);
  add2("convert_16_to_8", f::Y16, f::Y800, convert_16_to_8_c, convert_16_to_8_sse41);
  add2("raw10_to_16", f::Y10, f::Y16, raw10_to_16_c, raw10_to_16_sse41);
  add2("raw10_to_8", f::Y10, f::Y800, raw10_to_8_c, raw10_to_8_sse41);
  add2("raw12_to_16", f::Y12, f::Y16, raw12_to_16_c, raw12_to_16_sse41);
  add2("raw12_to_8", f::Y12, f::Y800, raw12_to_8_c, raw12_to_8_sse41);
  add2("raw10g_to_16", f::Y10P, f::Y16, raw10g_to_16_c, raw10g_to_16_sse41);
  add2("raw10g_to_8", f::Y10P, f::Y800, raw10g_to_8_c, raw10g_to_8_sse41);
  add2("raw10p_to_16", f::Y10p, f::Y16, raw10p_to_16_c, raw10p_to_16_sse41);
  add2("raw10p_to_8", f::Y10p, f::Y800, raw10p_to_8_c, raw10p_to_8_sse41);
  add2("raw12g_to_16", f::Y1DP, f::Y16, raw12g_to_16_c, raw12g_to_16_sse41);
  add2("raw12g_to_8", f::Y1DP, f::Y800, raw12g_to_8_c, raw12g_to_8_sse41);
  add2("raw12packed_to_16", f::Y12P, f::Y16, raw12packed_to_16_c, raw12packed_to_16_sse41);
  add2("raw12packed_to_8", f::Y12P, f::Y800, raw12packed_to_8_c, raw12packed_to_8_sse41);
  add2("raw12p_to_16", f::Y12p, f::Y16, raw12p_to_16_c, raw12p_to_16_sse41);
  add2("raw12p_to_8", f::Y12p, f::Y800, raw12p_to_8_c, raw12p_to_8_sse41);
  add2("hsv4_to_bgr4", f::HSV4, f::BGR4, hsv4_to_bgr4_c, hsv4_to_bgr4_sse41);
  add2("hsv3_to_bgr4", f::HSV3, f::BGR4, hsv3_to_bgr4_c, hsv3_to_bgr4_sse41);
  add2("y800_to_bgr3", f::Y800, f::BGR3, y800_to_bgr3_c, y800_to_bgr3_sse41);
  add2("y800_to_bgr4", f::Y800, f::BGR4, y800_to_bgr4_c, y800_to_bgr4_sse41);
  add2("y800_to_rgb6", f::Y800, f::RGB6, y800_to_rgb6_c, y800_to_rgb6_sse41);
  add2("y16_to_bgr3", f::Y16, f::BGR3, y16_to_bgr3_c, y16_to_bgr3_sse41);
  add2("y16_to_bgr4", f::Y16, f::BGR4, y16_to_bgr4_c, y16_to_bgr4_sse41);
  add2("y16_to_rgb6", f::Y16, f::RGB6, y16_to_rgb6_c, y16_to_rgb6_sse41);
  add2("rgb6_to_bgr3", f::RGB6, f::BGR3, rgb6_to_bgr3_c, rgb6_to_bgr3_sse41);
  add2("rgb6_to_bgr4", f::RGB6, f::BGR4, rgb6_to_bgr4_c, rgb6_to_bgr4_sse41);
  add2("bgr3_to_y800", f::BGR3, f::Y800, bgr3_to_y800_c, bgr3_to_y800_sse41);
  add2("bgr4_to_y800", f::BGR4, f::Y800, bgr4_to_y800_c, bgr4_to_y800_sse41);
  add2("rgb6_to_y800", f::RGB6, f::Y800, rgb6_to_y800_c, rgb6_to_y800_sse41);
  add2("rgb6_to_y16", f::RGB6, f::Y16, rgb6_to_y16_c, rgb6_to_y16_sse41);
  // These conversions already have their first two levels from add2, so only the AVX2 entry is
  // added here.
  e.push_back({"bgr3_to_y800/avx2", f::BGR3, f::Y800, img::simd_avx2, plain(bgr3_to_y800_avx2)});
  e.push_back({"bgr4_to_y800/avx2", f::BGR4, f::Y800, img::simd_avx2, plain(bgr4_to_y800_avx2)});
  e.push_back({"rgb6_to_y800/avx2", f::RGB6, f::Y800, img::simd_avx2, plain(rgb6_to_y800_avx2)});
  // This one asks for FMA as well as AVX2, and a CPU lacking either bit skips it.
  e.push_back({"rgb6_to_y16/avx2", f::RGB6, f::Y16, img::simd_avx2 | img::simd_fma, plain(rgb6_to_y16_avx2)});

  // off keeps the default parameters and both turns on the colour matrix and green smoothing, so
  // the two runs show what the extra steps cost.
  transform::transform_params off;
  transform::transform_params both;
  both.apply_matrix = 1;
  both.smooth_green = 1;
  // Each row sums to 1 (1.40625 - 2 * 0.203125), so grey stays grey: 100, 100, 100 maps to 100,
  // 100, 100. The coefficients are exact in binary, being 90/64 and -13/64.
  const float m[9] = {1.40625f, -0.203125f, -0.203125f, -0.203125f, 1.40625f, -0.203125f, -0.203125f, -0.203125f, 1.40625f};
  for (int i = 0; i < 9; ++i) both.color_matrix[i] = m[i];
  // The suffix goes before the slash, so each variant gets its own base name and its own reference
  // runs. The first pass adds "edge_debayer_bgr3/c", the second
  // "edge_debayer_bgr3_matrix_smooth/c".
  for (auto [suffix, p] : {std::pair{"", off}, std::pair{"_matrix_smooth", both}}) {
    const std::string s = suffix;
    e.push_back({"edge_debayer_bgr3" + s + "/c", f::RGGB, f::BGR3, img::simd_plain, with_params(edge_debayer_bgr3_c, p)});
    e.push_back({"edge_debayer_bgr3" + s + "/sse41", f::RGGB, f::BGR3, img::simd_sse41,
                 with_params(edge_debayer_bgr3_sse41, p)});
    e.push_back({"edge_debayer_bgr4" + s + "/c", f::RGGB, f::BGR4, img::simd_plain, with_params(edge_debayer_bgr4_c, p)});
    e.push_back({"edge_debayer_bgr4" + s + "/sse41", f::RGGB, f::BGR4, img::simd_sse41,
                 with_params(edge_debayer_bgr4_sse41, p)});
    e.push_back({"edge_debayer_bgr3" + s + "/avx2", f::RGGB, f::BGR3, img::simd_avx2,
                 with_params(edge_debayer_bgr3_avx2, p)});
    e.push_back({"edge_debayer_bgr4" + s + "/avx2", f::RGGB, f::BGR4, img::simd_avx2,
                 with_params(edge_debayer_bgr4_avx2, p)});
  }

  // Extends add2 with an AVX2 entry that requires the AVX2 bit alone. Kernels that also need FMA
  // must not go through here, or the level check would let them run on a CPU without it.
  auto add3 = [&](const std::string& name, img::fourcc_type s, img::fourcc_type d, img_pipe::transform_kernel c,
                  img_pipe::transform_kernel sse, img_pipe::transform_kernel avx) {
    add2(name, s, d, c, sse);
    e.push_back({name + "/avx2", s, d, img::simd_avx2, plain(avx)});
  };
  add3("yuy2_to_bgr3", f::YUY2, f::BGR3, convert_yuy2_to_bgr3_c, convert_yuy2_to_bgr3_sse41, convert_yuy2_to_bgr3_avx2);
  add3("yuy2_to_bgr4", f::YUY2, f::BGR4, convert_yuy2_to_bgr4_c, convert_yuy2_to_bgr4_sse41, convert_yuy2_to_bgr4_avx2);
  add3("y411_to_bgr4", f::Y411, f::BGR4, convert_y411_to_bgr4_c, convert_y411_to_bgr4_sse41, convert_y411_to_bgr4_avx2);
  add2("yuy2_to_i420", f::YUY2, f::I420, convert_yuy2_to_i420_c, convert_yuy2_to_i420_sse41);
  add3("i420_to_bgr4", f::I420, f::BGR4, convert_i420_to_bgr4_c, convert_i420_to_bgr4_sse41, convert_i420_to_bgr4_avx2);
  add3("i420_to_bgr3", f::I420, f::BGR3, convert_i420_to_bgr3_c, convert_i420_to_bgr3_sse41, convert_i420_to_bgr3_avx2);
  add3("yu8p_to_bgr4", f::YU8p, f::BGR4, convert_yu8p_to_bgr4_c, convert_yu8p_to_bgr4_sse41, convert_yu8p_to_bgr4_avx2);
  add3("yu8p_to_rggb", f::YU8p, f::RGGB, convert_yu8p_to_rggb_c, convert_yu8p_to_rggb_sse41, convert_yu8p_to_rggb_avx2);
  add2("yu8p_to_i420", f::YU8p, f::I420, convert_yu8p_to_i420_c, convert_yu8p_to_i420_sse41);
  // Written out instead of using add3, because the AVX2 entries of this group need the FMA bit
  // too.
  e.push_back({"yugp_to_rgb6/c", f::YUGp, f::RGB6, img::simd_plain, plain(convert_yugp_to_rgb6_c)});
  e.push_back({"yugp_to_rgb6/sse41", f::YUGp, f::RGB6, img::simd_sse41, plain(convert_yugp_to_rgb6_sse41)});
  e.push_back({"yugp_to_rgb6/avx2", f::YUGp, f::RGB6, img::simd_avx2 | img::simd_fma, plain(convert_yugp_to_rgb6_avx2)});
  e.push_back({"yugp_to_bgr4/c", f::YUGp, f::BGR4, img::simd_plain, plain(convert_yugp_to_bgr4_c)});
  e.push_back({"yugp_to_bgr4/sse41", f::YUGp, f::BGR4, img::simd_sse41, plain(convert_yugp_to_bgr4_sse41)});
  e.push_back({"yugp_to_bgr4/avx2", f::YUGp, f::BGR4, img::simd_avx2 | img::simd_fma, plain(convert_yugp_to_bgr4_avx2)});

  // Default parameters, shared by the matrix demosaic entries below; with_params copies them into
  // each closure.
  const transform::transform_params neutral;
  struct matrix_entry {
    const char* name;
    img::fourcc_type src, dst;
    // avx2 may be null, which means the conversion has no entry at that level. The other two are
    // used without a check and must be set.
    img_pipe::param_kernel c, sse41, avx2;
  };
  // The 8-bit kernels appear with both BGR4 and YU8p output: the same function pointers serve two
  // destination formats, and the descriptor passed at run time tells them apart.
  for (const matrix_entry& m : {
           matrix_entry{"matrix_debayer8_bgr4", f::RGGB, f::BGR4, matrix_debayer8_c, matrix_debayer8_sse41,
                        matrix_debayer8_avx2},
           matrix_entry{"matrix_debayer8_yu8p", f::RGGB, f::YU8p, matrix_debayer8_c, matrix_debayer8_sse41,
                        matrix_debayer8_avx2},
           matrix_entry{"matrix_debayer8_i420", f::RGGB, f::I420, matrix_debayer8_i420_c, matrix_debayer8_i420_sse41,
                        nullptr},
           matrix_entry{"matrix_debayer16_yugp", f::RG16, f::YUGp, matrix_debayer16_c, matrix_debayer16_sse41,
                        matrix_debayer16_avx2},
       }) {
    const std::string n = m.name;
    e.push_back({n + "/c", m.src, m.dst, img::simd_plain, with_params(m.c, neutral)});
    e.push_back({n + "/sse41", m.src, m.dst, img::simd_sse41, with_params(m.sse41, neutral)});
    // The null test has to happen here. A closure around a null pointer still makes a non-empty
    // kernel_call, so the mistake would show only when the benchmark calls it.
    if (m.avx2) e.push_back({n + "/avx2", m.src, m.dst, img::simd_avx2 | img::simd_fma, with_params(m.avx2, neutral)});
  }
  return e;
}

void bench_kernel(benchmark::State& state, kernel_entry e, int32_t w, int32_t h, unsigned threads) {
  // All bits of the level must be present, and the check precedes the allocation so that a skipped
  // run costs nothing. Without it an unsupported instruction would end the whole program.
  if ((img::get_simd_level() & e.level) != e.level) {
    state.SkipWithError("level not available on this CPU");
    return;
  }
  // The source gets random bytes from a fixed seed, so every level of a kernel sees the same
  // input. The destination is zeroed, which also touches its pages before timing.
  images im(e.src, e.dst, w, h);
  for (auto _ : state) {
    // With one thread this is a direct call that leaves the worker pool alone; with more, the
    // kernel is run in bands over the same two images.
    run_banded(e.run, im.d, im.s, threads);
    benchmark::ClobberMemory();
  }
  // Source plus destination bytes for one pass. RGGB to BGR4 at 1920x1080 gives 2,073,600 +
  // 8,294,400 = 10,368,000.
  report(state, w, h, static_cast<double>(im.src.size + im.dst.size));
}

#ifdef OVK_HAVE_OPENCV
void bench_opencv(benchmark::State& state, int code, int src_type, size_t dst_bytes_per_px, int32_t w, int32_t h,
                  unsigned threads) {
  // This setting is global to OpenCV and outlasts the run, so each OpenCV benchmark sets it again
  // before its loop.
  cv::setNumThreads(static_cast<int>(threads));
  const size_t src_bpp = CV_ELEM_SIZE(src_type);
  // The size_t factor stands first, so the products are computed in size_t and not in 32-bit int.
  buffer src(src_bpp * w * h), dst(dst_bytes_per_px * w * h);
  std::mt19937 rng(1);
  // Same generator and seed as the images struct, so for equal sizes OpenCV reads the same bytes
  // as the kernels.
  for (size_t i = 0; i < src.size; ++i) src.data[i] = static_cast<uint8_t>(rng());
  const cv::Mat s(h, w, src_type, src.data);
  // The Mat only wraps the buffer. cvtColor keeps it as long as size and type match its result; a
  // wrong dst_bytes_per_px would make OpenCV allocate its own output, and the timing and byte
  // count would no longer describe this buffer.
  cv::Mat d(h, w, CV_8UC(static_cast<int>(dst_bytes_per_px)), dst.data);
  for (auto _ : state) {
    cv::cvtColor(s, d, code);
    benchmark::ClobberMemory();
  }
  report(state, w, h, static_cast<double>(src.size + dst.size));
}

// 4:2:0 sources (I420, NV12): one 8-bit matrix of 3/2 x height rows.
void bench_opencv_420(benchmark::State& state, int code, size_t dst_bytes_per_px, int32_t w, int32_t h,
                      unsigned threads) {
  cv::setNumThreads(static_cast<int>(threads));
  // A full-size luma plane plus two chroma planes of a quarter each: 1920x1080 needs 2,073,600 * 3
  // / 2 = 3,110,400 bytes.
  buffer src(static_cast<size_t>(w) * h * 3 / 2), dst(dst_bytes_per_px * w * h);
  std::mt19937 rng(1);
  for (size_t i = 0; i < src.size; ++i) src.data[i] = static_cast<uint8_t>(rng());
  // The matrix is taller than the picture: 1080 lines become 1620 rows and 3000 become 4500. The
  // conversion derives the output height from this, two thirds of the rows, which matches the h
  // given to the destination.
  const cv::Mat s(h * 3 / 2, w, CV_8UC1, src.data);
  cv::Mat d(h, w, CV_8UC(static_cast<int>(dst_bytes_per_px)), dst.data);
  for (auto _ : state) {
    cv::cvtColor(s, d, code);
    benchmark::ClobberMemory();
  }
  report(state, w, h, static_cast<double>(src.size + dst.size));
}

// The by-matrix demosaic's peer: OpenCV's bilinear demosaic followed by a 3x3
// colour matrix through cv::transform. OpenCV's fast transform takes three
// channels only (a 4x4 matrix on BGRa runs about 30 times longer), so the
// peer stops at BGR and skips the alpha pass: that favours the peer.
void bench_opencv_bilinear_transform(benchmark::State& state, int32_t w, int32_t h, unsigned threads) {
  cv::setNumThreads(static_cast<int>(threads));
  // mid holds the demosaiced BGR image between the two steps. It is allocated once, outside the
  // loop, so the timing covers no allocation for it.
  buffer src(static_cast<size_t>(w) * h), mid(3 * static_cast<size_t>(w) * h), dst(3 * static_cast<size_t>(w) * h);
  std::mt19937 rng(1);
  for (size_t i = 0; i < src.size; ++i) src.data[i] = static_cast<uint8_t>(rng());
  const cv::Mat s(h, w, CV_8UC1, src.data);
  cv::Mat m(h, w, CV_8UC3, mid.data);
  cv::Mat d(h, w, CV_8UC3, dst.data);
  const float a = 1.40625f, b = -0.203125f;
  // The same coefficients as the matrix in entries(). The diagonal is equal and so are all other
  // elements, so the result does not depend on whether the channels run BGR or RGB.
  const cv::Mat matrix = (cv::Mat_<float>(3, 3) << a, b, b, b, a, b, b, b, a);
  for (auto _ : state) {
    // OpenCV names Bayer patterns from the second row, so its BayerBG is the layout called RGGB
    // elsewhere, the format the demosaic kernels are given.
    cv::cvtColor(s, m, cv::COLOR_BayerBG2BGR);
    cv::transform(m, d, matrix);
    benchmark::ClobberMemory();
  }
  // Only the first source and the final destination count; writing and rereading mid is left out.
  // At 1920x1080 that is 2,073,600 + 6,220,800 = 8,294,400 bytes per pass.
  report(state, w, h, static_cast<double>(src.size + dst.size));
}
#endif

// Runs during static initialization, so registration is finished before main starts the
// benchmarks. The library keeps its own copies of the name and arguments, so the locals here may
// go.
const int registered = [] {
  const std::pair<int32_t, int32_t> sizes[] = {{1920, 1080}, {4096, 3000}};
  std::vector<unsigned> thread_counts = {1, 8};
  // Adds the machine's full thread count unless 1 or 8 already covers it, which would register the
  // same names twice. A 16-thread machine gets 1, 8 and 16.
  if (all_threads() != 8 && all_threads() != 1) thread_counts.push_back(all_threads());
  for (const kernel_entry& e : entries()) {
    for (auto [w, h] : sizes)
      for (unsigned t : thread_counts) {
        const std::string name =
            e.name + "/" + std::to_string(w) + "x" + std::to_string(h) + "/threads:" + std::to_string(t);
        benchmark::RegisterBenchmark(name.c_str(), bench_kernel, e, w, h, t)->UseRealTime()->MinTime(0.2);
        // memcpy of the same traffic and the kernel's traffic floor, registered next to
        // the kernel they are compared with.
        const int64_t bytes = (img::calc_data_size64(e.src, w, h) + img::calc_data_size64(e.dst, w, h)) / 2;
        const std::string kernel = e.name.substr(0, e.name.find('/')) + "/" + std::to_string(w) + "x" +
                                   std::to_string(h) + "/threads:" + std::to_string(t);
        // One plain entry exists per kernel name, so the references are registered once. memcpy
        // reads and writes its bytes, hence the halved sum: RGGB to BGR4 at 1920x1080 gives
        // 5,184,000, or 4800 per row, and bench_memcpy reports 2 * 4800 * 1080 = 10,368,000, the
        // kernel's own figure.
        if (e.level == img::simd_plain) {
          benchmark::RegisterBenchmark(("memcpy_like_" + kernel).c_str(), bench_memcpy, w, h, bytes, t)
              ->UseRealTime()
              ->MinTime(0.2);
          benchmark::RegisterBenchmark(("traffic_floor_" + kernel).c_str(), bench_traffic_floor, e.src, e.dst, w, h, t)
              ->UseRealTime()
              ->MinTime(0.2);
        }
      }
  }
#ifdef OVK_HAVE_OPENCV
  struct cv_entry {
    const char* name;
    int code, src_type;
    size_t dst_bpp;
  };
  // The last column must equal the channel count the conversion code produces, and src_type must
  // have the channels it expects, because bench_opencv sizes its buffers and matrices from them.
  const cv_entry cv_entries[] = {
      {"opencv_bayer_bilinear_to_bgr", cv::COLOR_BayerBG2BGR, CV_8UC1, 3},
      {"opencv_bayer_bilinear_to_bgra", cv::COLOR_BayerBG2BGRA, CV_8UC1, 4},
      {"opencv_bayer_edge_aware_to_bgr", cv::COLOR_BayerBG2BGR_EA, CV_8UC1, 3},
      {"opencv_gray_to_bgra", cv::COLOR_GRAY2BGRA, CV_8UC1, 4},
      {"opencv_gray_to_bgr", cv::COLOR_GRAY2BGR, CV_8UC1, 3},
      {"opencv_bgr_to_gray", cv::COLOR_BGR2GRAY, CV_8UC3, 1},
      {"opencv_yuy2_to_bgr", cv::COLOR_YUV2BGR_YUY2, CV_8UC2, 3},
      {"opencv_yuy2_to_bgra", cv::COLOR_YUV2BGRA_YUY2, CV_8UC2, 4},
      {"opencv_ycrcb_to_bgr", cv::COLOR_YCrCb2BGR, CV_8UC3, 3},
  };
  for (const cv_entry& c : cv_entries)
    for (auto [w, h] : sizes)
      for (unsigned t : thread_counts) {
        const std::string name =
            std::string(c.name) + "/" + std::to_string(w) + "x" + std::to_string(h) + "/threads:" + std::to_string(t);
        benchmark::RegisterBenchmark(name.c_str(), bench_opencv, c.code, c.src_type, c.dst_bpp, w, h, t)
            ->UseRealTime()
            ->MinTime(0.2);
      }
  // Registered apart from the table because this function fixes its conversion and matrix itself
  // and takes no code or pixel sizes.
  for (auto [w, h] : sizes)
    for (unsigned t : thread_counts) {
      const std::string name = "opencv_bayer_bilinear_transform_to_bgra/" + std::to_string(w) + "x" +
                               std::to_string(h) + "/threads:" + std::to_string(t);
      benchmark::RegisterBenchmark(name.c_str(), bench_opencv_bilinear_transform, w, h, t)->UseRealTime()->MinTime(0.2);
    }
  // Kept in a separate table because these sources need the taller matrix of bench_opencv_420.
  // That function builds a single-channel source itself, so src_type is not passed on.
  const cv_entry cv_420[] = {
      {"opencv_i420_to_bgra", cv::COLOR_YUV2BGRA_I420, CV_8UC1, 4},
      {"opencv_i420_to_bgr", cv::COLOR_YUV2BGR_I420, CV_8UC1, 3},
      {"opencv_nv12_to_bgra", cv::COLOR_YUV2BGRA_NV12, CV_8UC1, 4},
  };
  for (const cv_entry& c : cv_420)
    for (auto [w, h] : sizes)
      for (unsigned t : thread_counts) {
        const std::string name =
            std::string(c.name) + "/" + std::to_string(w) + "x" + std::to_string(h) + "/threads:" + std::to_string(t);
        benchmark::RegisterBenchmark(name.c_str(), bench_opencv_420, c.code, c.dst_bpp, w, h, t)
            ->UseRealTime()
            ->MinTime(0.2);
      }
#endif
  return 0;
}();

}  // namespace
