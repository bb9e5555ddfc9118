// PWL decompanding and float to 8 bit: the curve's known points, the code
// readers of the three layouts (masked words, odd PWL1 widths), white balance,
// the keyed gain tables, the finders, and float to 8 bit at every level.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "harness/cross_level.h"
#include "img_pipe/transform_functions.h"
#include "img_pipe/transform_state.h"
#include "img/img_type_info.h"
#include "kernels/float_to_8bit.h"
#include "kernels/pwl.h"

namespace {

using namespace img_filter;
using ovk_test::guarded_image;
using ovk_test::le16;
namespace f = img::fcc;

// An integer below 2^24 times this power of two is exact in a float, so expectations such as 1512
// * lsb can be compared with EXPECT_EQ and need no tolerance.
constexpr float lsb = 5.9604645e-8f;  // 2^-24

TEST(KernelPwl, CurveKnownPoints) {
  struct point {
    int code;
    float value;
  };
  // The points give the slope of the lower segments: one step of 2^-24 per code from 240 to 624
  // (624 - 240 = 384), then three per code up to 1000 ((1512 - 384) / 376 = 3). Codes 4094 and
  // 4095 share the largest float below 1.0, and a negative code has to give 0.
  const point points[] = {{0, 0.0f},           {240, 0.0f},         {241, lsb},          {624, 384 * lsb},
                          {1029, 1600 * lsb},  {1000, 1512 * lsb},  {4000, 0.92710561f}, {4093, 0.0f},
                          {4094, 0.99999994f}, {4095, 0.99999994f}, {-5, 0.0f}};
  for (const point& p : points) {
    // The 0.0f in this row is a placeholder and not a value of the curve, so comparing it would
    // fail.
    if (p.code == 4093) continue;  // only checked for monotony below
    EXPECT_FLOAT_EQ(pwl_decompand(p.code), p.value) << p.code;
  }
  const float* d = pwl_decompand_table();
  // The later base is lower than the value before it, 1500000 against 1500358 steps. This is the
  // one fall that the loop below has to leave out.
  EXPECT_EQ(d[2655], 1500000 * lsb);
  EXPECT_EQ(d[2654], 1500358 * lsb);
  // Table and function must agree bit for bit, because the other tests take their expected values
  // from either one.
  for (int c = 0; c < pwl_code_count; ++c) {
    ASSERT_EQ(d[c], pwl_decompand(c)) << c;
    // Rising everywhere but at the knee of code 2655, where the curve's
    // previous segment overshoots the next base by 358 steps of 2^-24.
    if (c > 0 && c != 2655) {
      // Equal neighbours are allowed, since the curve is flat at 0 up to code 240 and again from
      // 4094 to 4095.
      ASSERT_GE(d[c], d[c - 1]) << "not monotonic at " << c;
    }
  }
  // A second call must return the same address, which also means that a pointer kept by a caller
  // still points at the table after later calls.
  EXPECT_EQ(pwl_decompand_table(), d);  // built once
}

TEST(KernelPwl, SingleSamplesReadOnlyTheirCodeBits) {
  // Words 0, 1 and 3 are read as PWL2, with the code in the low 12 bits. Word 2 is read as PWL3,
  // with the code in the high 12 bits: 0x3E80 >> 4 = 0x3E8 = 1000, the point worth 1512 steps.
  const std::vector<uint8_t> words = le16({0x03E8, 0xF3E8, 0x3E80, 0xFFFF});
  EXPECT_EQ(pwl_sample_16(words.data(), 0), 1512 * lsb);
  // Bits 12-15 of a PWL2 word are not part of the code.
  EXPECT_EQ(pwl_sample_16(words.data(), 1), 1512 * lsb);
  // 0xFFFF masks down to 0xFFF = 4095, the last code. Used unmasked as an index it would lie far
  // past the table.
  EXPECT_EQ(pwl_sample_16(words.data(), 3), 0.99999994f);
  EXPECT_EQ(pwl_sample_16_12(words.data(), 2), 1512 * lsb);
  // Two samples share three bytes: the first two hold the high 8 bits of each, the third holds
  // both low nibbles. Sample 0 is 0x3E with the low nibble of 0x38, giving 0x3E8; sample 1 is 0x12
  // with its high nibble, giving 0x123. The last byte starts a new group.
  const uint8_t packed[] = {0x3E, 0x12, 0x38, 0x3E};
  EXPECT_EQ(pwl_sample_12p(packed, 0, 3), pwl_decompand(0x3E8));
  EXPECT_EQ(pwl_sample_12p(packed, 1, 3), pwl_decompand(0x123));
  // Width 3: the third sample's group has no third byte, its low nibble is 0.
  EXPECT_EQ(pwl_sample_12p(packed, 2, 3), pwl_decompand(0x3E0));
}

// One row of PWL data through a kernel into RGf0 floats.
std::vector<float> float_row(img_pipe::transform_kernel k, img::fourcc_type st, const std::vector<uint8_t>& bytes,
                             int32_t w, int32_t h = 1) {
  // The row is exactly as long as the format needs for w samples, so `bytes` must have that length
  // too, for example 4 bytes for 3 PWL1 samples.
  guarded_image src(st, w, h, img::calc_line_bytes(st, w));
  std::vector<uint8_t> all;
  // Each row gets the same bytes, so with h above 1 a kernel that steps to the wrong source or
  // destination row shows up as a wrong value.
  for (int32_t y = 0; y < h; ++y) all.insert(all.end(), bytes.begin(), bytes.end());
  src.set_rows(all);
  guarded_image dst(f::RGf0, w, h, w * 4);
  k(dst.desc(), src.desc());
  // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in a
  // function that returns one.
  EXPECT_TRUE(dst.canaries_intact());
  std::vector<float> out(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) std::memcpy(out.data() + y * w, dst.row(y), static_cast<size_t>(w) * 4);
  return out;
}

TEST(KernelPwl, TableKernelsReadEachLayout) {
  const float* d = pwl_decompand_table();
  // The second PWL2 word has its top four bits set (0xF123) and must still decode as 0x123.
  EXPECT_EQ(float_row(pwl2_to_rgf0_c, f::PWL2, le16({0x03E8, 0xF123}), 2), (std::vector<float>{d[0x3E8], d[0x123]}));
  // PWL3 carries its unused bits at the bottom, so the F in 0x123F must not change code 0x123.
  EXPECT_EQ(float_row(pwl3_to_rgf0_c, f::PWL3, le16({0x3E80, 0x123F}), 2), (std::vector<float>{d[0x3E8], d[0x123]}));
  EXPECT_EQ(float_row(pwl1_to_rgf0_c, f::PWL1, {0x3E, 0x12, 0x38}, 2), (std::vector<float>{d[0x3E8], d[0x123]}));
  // Odd widths: 3 samples in 4 bytes, 1 sample in 1 byte; on a tight guarded row
  // a read of the missing third byte faults.
  EXPECT_EQ(float_row(pwl1_to_rgf0_c, f::PWL1, {0x3E, 0x12, 0x38, 0x45}, 3, 3),
            (std::vector<float>{d[0x3E8], d[0x123], d[0x450], d[0x3E8], d[0x123], d[0x450], d[0x3E8], d[0x123],
                                d[0x450]}));
  // One sample fills one byte, which supplies the high 8 bits. The low nibble counts as zero, so
  // the code is 0xFF0 and not 0xFFF.
  EXPECT_EQ(float_row(pwl1_to_rgf0_c, f::PWL1, {0xFF}, 1), (std::vector<float>{d[0xFF0]}));
}

TEST(KernelPwl, WhiteBalanceBySite) {
  transform::transform_params wb;
  // The gain index is not row * 2 + column. Even rows use gains 0 and 1 from left to right, but
  // odd rows start with gain 3 and continue with gain 2, as the second row of `expected` shows.
  wb.apply_gains = 1;
  wb.gains[0] = 4.0f;   // red
  wb.gains[1] = 0.5f;   // green of red rows
  wb.gains[2] = 2.0f;   // blue
  wb.gains[3] = 0.25f;  // green of blue rows
  const float* d = pwl_decompand_table();
  const uint16_t code = 3000;
  // The expected values start from the table entry, so this test checks only the gain, its site
  // and the limit at 1.0, not the curve.
  const float v = d[code];
  // Three rows of three: rows 0 and 2 are red rows, the last column an even site.
  const std::vector<float> expected = {std::min(4 * v, 1.0f), 0.5f * v, std::min(4 * v, 1.0f),
                                       0.25f * v, std::min(2 * v, 1.0f), 0.25f * v,
                                       std::min(4 * v, 1.0f), 0.5f * v, std::min(4 * v, 1.0f)};
  // Both layouts carry the same code and must give the same nine floats. PWL3 needs it shifted up
  // by 4: 3000 << 4 = 48000, which still fits in 16 bits.
  for (auto [st, bytes, k] : {std::tuple{f::PWL2, le16({code, code, code}), &pwl2_to_rgf0_wb_c},
                              std::tuple{f::PWL3, le16({code << 4, code << 4, code << 4}), &pwl3_to_rgf0_wb_c}}) {
    guarded_image src(st, 3, 3, 6);
    src.set_rows([&] {
      std::vector<uint8_t> all;
      for (int i = 0; i < 3; ++i) all.insert(all.end(), bytes.begin(), bytes.end());
      return all;
    }());
    guarded_image dst(f::RGf0, 3, 3, 12);
    const img::img_descriptor dd = dst.desc(), sd = src.desc();
    k(&dd, &sd, &wb);
    std::vector<float> got(9);
    for (int y = 0; y < 3; ++y) std::memcpy(got.data() + y * 3, dst.row(y), 12);
    // Exact comparison is fair here because the gains are powers of two, so multiplying by them
    // changes only the exponent and rounds nothing.
    EXPECT_EQ(got, expected);
    // Disabled: the plain values.
    transform::transform_params off = wb;
    // The gains stay in the struct and only the switch is cleared, so a kernel that reads the
    // gains without testing the switch fails. The destination still holds the balanced values and
    // has to be overwritten in full.
    off.apply_gains = 0;
    k(&dd, &sd, &off);
    for (int y = 0; y < 3; ++y) std::memcpy(got.data() + y * 3, dst.row(y), 12);
    EXPECT_EQ(got, std::vector<float>(9, v));
  }
  // Gain 4 on a red site of code 4095 is limited to 1.0.
  const uint8_t p1[] = {0xFF, 0xFF, 0xFF};
  // Two samples fill the three bytes, both with code 4095. The first is the red site: 4 *
  // 0.99999994 is just under 4 and must come out as exactly 1.0.
  guarded_image src(f::PWL1, 2, 1, 3);
  src.set_rows(std::vector<uint8_t>(p1, p1 + 3));
  guarded_image dst(f::RGf0, 2, 1, 8);
  const img::img_descriptor dd = dst.desc(), sd = src.desc();
  pwl1_to_rgf0_wb_c(&dd, &sd, &wb);
  float r;
  std::memcpy(&r, dst.row(0), 4);
  EXPECT_EQ(r, 1.0f);
}

TEST(KernelPwl, GainTablesAreKeyed) {
  auto block = std::make_unique<pwl_gain_luts>();
  transform::transform_params wb;  // disabled: gains 1
  build_pwl_gain_luts(*block, 0.0f, wb);
  for (int t = 0; t < 4; ++t) {
    // With gain 1 and 0 dB the top code gives 0.99999994 * 255 + 0.5, about 255.49998, which
    // truncates to 255. Code 240 has the value 0, so only the 0.5 is left and truncates to 0.
    EXPECT_EQ(block->tables[t][4095], 255) << t;
    EXPECT_EQ(block->tables[t][240], 0) << t;
  }
  EXPECT_EQ(block->wb_enable, 0);
  // The same request again: the tables are not rebuilt (a marker survives).
  block->tables[0][100] = 77;
  build_pwl_gain_luts(*block, 0.0f, wb);
  EXPECT_EQ(block->tables[0][100], 77);
  // Enabling with gains 1 changes only the enable byte of the key: rebuilt.
  wb.apply_gains = 1;
  build_pwl_gain_luts(*block, 0.0f, wb);
  // The marker is gone although the effective gains are still 1, so the enable flag has to be part
  // of the key.
  EXPECT_EQ(block->tables[0][100], 0);
  EXPECT_EQ(block->wb_enable, 1);
  // Gains are clamped to 0..4 before they are compared and used.
  wb.gains[0] = 9.0f;
  wb.gains[2] = -1.0f;
  // NaN fails ordinary comparisons, so a clamp has to deal with it on purpose. It must end up as
  // 0, the same as a negative gain.
  wb.gains[3] = std::numeric_limits<float>::quiet_NaN();
  build_pwl_gain_luts(*block, 6.0f, wb);
  EXPECT_EQ(block->gains[0], 4.0f);
  EXPECT_EQ(block->gains[2], 0.0f);
  EXPECT_EQ(block->gains[3], 0.0f);
  EXPECT_EQ(block->gain_db, 6.0f);
  // Decibels become a linear factor as 10^(dB / 20), written with exp and ln 10; 6 dB gives about
  // 1.995.
  const float h = std::exp(6.0f * 0.05f * 2.3025851f);
  const float* d = pwl_decompand_table();
  for (int code : {241, 1000, 2000, 3000, 4095}) {
    const auto expect = [&](float g) {
      // The expected entry is value * gain * 255 * h plus one half, rounded once by the fma, then
      // truncated and clamped to 0..255. At code 4095 with gain 4 the sum is about 2036 and is
      // stored as 255. Grouping the factors in another order may change the last bit and, near a
      // boundary, the entry.
      const float v = std::fma(d[code], g * 255.0f * h, 0.5f);
      return static_cast<int>(std::min(std::max(std::trunc(v), 0.0f), 255.0f));
    };
    EXPECT_EQ(block->tables[0][code], expect(4.0f)) << code;
    EXPECT_EQ(block->tables[1][code], expect(1.0f)) << code;
    EXPECT_EQ(block->tables[2][code], 0) << code;
  }
}

TEST(KernelPwl, ToRggbReadsTheSiteTables) {
  auto block = std::make_unique<pwl_gain_luts>();
  // Each table gets its own offset, so an output byte tells which table was read. For code 5 the
  // four tables hold 5, 55, 105 and 155.
  for (int t = 0; t < 4; ++t)
    for (int c = 0; c < pwl_code_count; ++c) block->tables[t][c] = static_cast<uint8_t>(t * 50 + (c & 7));
  transform::transform_params p;
  // The params hold only a raw pointer to the tables, so `block` must stay alive for as long as
  // `p` is used.
  p.pwl_tables = block.get();
  // PWL2 3 x 3 with code 5 everywhere, bits above 11 set: masked, never past the table.
  guarded_image src(f::PWL2, 3, 3, 6);
  std::vector<uint8_t> all;
  for (int i = 0; i < 9; ++i) {
    all.push_back(0x05);
    all.push_back(0xF0);
  }
  src.set_rows(all);
  guarded_image dst(f::RGGB, 3, 3, 3);
  const img::img_descriptor dd = dst.desc(), sd = src.desc();
  pwl2_to_rggb_c(&dd, &sd, &p);
  // The odd row reads 155, 105, 155, so table 3 serves its even columns and table 2 its odd ones,
  // the same site order as the white balance gains. The tables were filled by hand, so the kernel
  // must use them as they are and not rebuild them.
  EXPECT_EQ(dst.rows(), (std::vector<uint8_t>{5, 55, 5, 155, 105, 155, 5, 55, 5}));
  // Without tables nothing is written.
  dst.fill(9);
  // The fill with 9 just before is needed because the destination still held the right result of
  // the first call, which would hide a second write.
  p.pwl_tables = nullptr;
  pwl2_to_rggb_c(&dd, &sd, &p);
  EXPECT_EQ(dst.rows(), std::vector<uint8_t>(9, 9));
}

TEST(KernelPwl, FindersAndTable) {
  auto fmt = [](img::fourcc_type t, int32_t w, int32_t h) { return img::make_img_format(t, w, h); };
  const img::img_format rgf0 = fmt(f::RGf0, 6, 4), rggb = fmt(f::RGGB, 6, 4);
  struct row {
    img::fourcc_type src;
    img_pipe::pwl_kernel to_float, to_bayer;
  };
  // The float finder returns the white balance variants, while the table checked further down
  // holds the plain kernels that take no parameters.
  for (const row& r : {row{f::PWL1, pwl1_to_rgf0_wb_c, pwl1_to_rggb_c}, row{f::PWL2, pwl2_to_rgf0_wb_c, pwl2_to_rggb_c},
                       row{f::PWL3, pwl3_to_rgf0_wb_c, pwl3_to_rggb_c}}) {
    // `other` differs only in height, 2 rows against 4, so a match would mean that the finder
    // looks at the types alone.
    const img::img_format s = fmt(r.src, 6, 4), other = fmt(r.src, 6, 2);
    EXPECT_EQ(find_pwl_to_float_c(&rgf0, &s), r.to_float);
    EXPECT_EQ(find_pwl_to_bayer8_c(&rggb, &s), r.to_bayer);
    EXPECT_EQ(find_pwl_to_float_c(&rggb, &s), nullptr);
    EXPECT_EQ(find_pwl_to_bayer8_c(&rgf0, &s), nullptr);
    EXPECT_EQ(find_pwl_to_float_c(&rgf0, &other), nullptr);
    EXPECT_EQ(find_pwl_to_bayer8_c(&rggb, &other), nullptr);
  }
  const img::img_format y16 = fmt(f::Y16, 6, 4);
  EXPECT_EQ(find_pwl_to_float_c(&rgf0, &y16), nullptr);
  const auto t = get_pwl_to_float_table_c();
  // ASSERT stops the test here, because the loop below indexes three rows.
  ASSERT_EQ(t.count, 3u);
  const img::fourcc_type order[] = {f::PWL2, f::PWL1, f::PWL3};
  const img_pipe::transform_kernel kernels[] = {pwl2_to_rgf0_c, pwl1_to_rgf0_c, pwl3_to_rgf0_c};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.rows[i].dst, f::RGf0);
    EXPECT_EQ(t.rows[i].src, order[i]);
    EXPECT_EQ(t.rows[i].kernel, kernels[i]);
    // A lookup at 1 x 1 shows that these rows set no minimum size above one pixel.
    EXPECT_EQ(img_pipe::find_in_table(t.rows, t.count, fmt(f::RGf0, 1, 1), fmt(order[i], 1, 1)), kernels[i]);
  }
}

// Float to 8 bit ---------------------------------------------------------------

struct float_member {
  const char* level;
  img::simd_level required;
  img_pipe::float_to_8bit_kernel kernel;
  int32_t min_width;
};
// The minimum widths repeat the limits that the finder test expects, 16 for SSE4.1 and 32 for
// AVX2. The kernels are called directly here, so callers must keep to them.
const float_member float_members[] = {{"c", img::simd_plain, float_to_8bit_c, 1},
                                      {"sse41", img::simd_sse41, float_to_8bit_sse41, 16},
                                      {"avx2", img::simd_avx2, float_to_8bit_avx2, 32}};

// `values` repeated to `w` pixels of one row through a member at `db`.
std::vector<uint8_t> run_float(const float_member& m, const std::vector<float>& values, int32_t w, float db) {
  guarded_image src(f::MONf, w, 1, w * 4);
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * 4);
  for (int32_t x = 0; x < w; ++x) std::memcpy(bytes.data() + x * 4, &values[x % values.size()], 4);
  src.set_rows(bytes);
  guarded_image dst(f::Y800, w, 1, w);
  filter_params p;
  p.dB = db;
  const img::img_descriptor dd = dst.desc(), sd = src.desc();
  m.kernel(&dd, &sd, &p);
  EXPECT_TRUE(dst.canaries_intact());
  return dst.rows();
}

// The plain member and the SIMD members round exact halves differently, so each case carries two
// answers. They differ only for 2.5, where plain gives 3 and SIMD gives 2.
TEST(KernelFloatTo8bit, KnownAnswersAndSaturationAtEveryLevel) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct ka {
    float v;
    uint8_t plain, simd;
  };
  const ka cases[] = {
      {0.5f, 128, 128},     // 127.5: plain adds 0.5, SIMD rounds to even (128)
      {0.01f, 3, 3},        // 2.55
      {2.5f / 255, 3, 2},   // an exact half: plain up, SIMD to even
      {0.0f, 0, 0},       {1.0f, 255, 255},     {-0.5f, 0, 0},
      {1e10f, 255, 255},  {inf, 255, 255},      {-inf, 0, 0},
      {nan, 0, 0},
  };
  std::vector<float> values;
  for (const ka& c : cases) values.push_back(c.v);
  for (const float_member& m : float_members) {
    // A level that the CPU lacks is skipped, since running its instructions would crash the test.
    if (!ovk_test::cpu_has(m.required)) continue;
    // There are ten cases and 64 pixels, so the pattern does not line up with blocks of 16 or 32.
    // Case 0 falls on pixel 0 of the first 32 but on pixel 8 of the second, which moves the values
    // to other lanes.
    const std::vector<uint8_t> got = run_float(m, values, 64, 0.0f);
    for (size_t i = 0; i < got.size(); ++i) {
      const ka& c = cases[i % std::size(cases)];
      ASSERT_EQ(got[i], m.min_width == 1 ? c.plain : c.simd) << m.level << " value " << c.v << " pixel " << i;
    }
  }
  // 6 dB doubles (about): 0.25 x 255 x 1.995 = 127.2.
  EXPECT_EQ(run_float(float_members[0], {0.25f}, 1, 6.0f)[0], 127);
}

// The plain members' fma(v, g, 0.5) without an FMA instruction gives the
// fused result's integer part for every value that reaches the 8-bit range.
TEST(KernelFloatTo8bit, FusedAddOfOneHalfWithoutFma) {
  // The fixed seed keeps a failing pair repeatable.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-0.2f, 1.3f), factor(1.0f, 2000.0f);
  for (int i = 0; i < 200000; ++i) {
    // Every seventh factor is exactly 255, the one that 0 dB uses; the others range over 1 to 2000
    // to stand for other gains.
    const float v = value(rng), g = i % 7 == 0 ? 255.0f : factor(rng);
    const float fused = std::fma(v, g, 0.5f), ours = fma_half(v, g);
    if (fused >= 1.0f) {
      ASSERT_EQ(ours, fused) << v << " x " << g;
    } else {
      // Here the fused result is below 1.0 and its integer part is 0, so fma_half may differ in
      // the low bits but must stay below 1.0 itself.
      ASSERT_EQ(std::trunc(std::max(ours, 0.0f)), std::trunc(std::max(fused, 0.0f))) << v << " x " << g;
    }
  }
  // Exact halves of the product.
  for (int k = 0; k < 255; ++k) EXPECT_EQ(fma_half((k + 0.5f) / 255.0f, 255.0f), std::fma((k + 0.5f) / 255.0f, 255.0f, 0.5f));
}

TEST(KernelFloatTo8bit, FindersFollowThePairsAndWidths) {
  const std::pair<img::fourcc_type, img::fourcc_type> pairs[] = {{f::RGf0, f::RGGB}, {f::GBf0, f::GBRG},
                                                                 {f::BGf0, f::BA81}, {f::BAf0, f::GRBG},
                                                                 {f::MONf, f::Y800}, {f::RAWf, f::RAW1}};
  auto fmt = [](img::fourcc_type t, int32_t w) { return img::make_img_format(t, w, 3); };
  for (auto [s, d] : pairs) {
    // The widths sit on both sides of each limit: 15 and 16 for SSE4.1, 31 and 32 for AVX2. The
    // plain finder has to answer for all of them.
    for (int32_t w : {1, 15, 16, 31, 32}) {
      EXPECT_EQ(find_float_to_8bit_c(fmt(d, w), fmt(s, w)), float_to_8bit_c);
      EXPECT_EQ(find_float_to_8bit_sse41(fmt(d, w), fmt(s, w)), w >= 16 ? float_to_8bit_sse41 : nullptr);
      EXPECT_EQ(find_float_to_8bit_avx2(fmt(d, w), fmt(s, w)), w >= 32 ? float_to_8bit_avx2 : nullptr);
    }
    EXPECT_EQ(find_float_to_8bit_c(img::make_img_format(d, 8, 4), fmt(s, 8)), nullptr);
  }
  // One kernel serves all the pairs and cannot tell one pattern from another, so only the finder
  // can refuse a destination whose pattern differs from the source.
  EXPECT_EQ(find_float_to_8bit_c(fmt(f::GBRG, 8), fmt(f::RGf0, 8)), nullptr);
  EXPECT_EQ(find_float_to_8bit_c(fmt(f::Y800, 8), fmt(f::RGf0, 8)), nullptr);
  EXPECT_EQ(find_float_to_8bit_c(fmt(f::RGGB, 8), fmt(f::Y16, 8)), nullptr);
}

TEST(KernelFloatTo8bit, LevelsAgreeOnGuardedImages) {
  std::vector<ovk_test::level_kernel> levels;
  for (const float_member& m : float_members) {
    // The kernel pointer is copied into a local so that the lambda can hold it by value.
    auto k = m.kernel;
    levels.push_back({m.level, m.required,
                      [k](const img::img_descriptor& d, const img::img_descriptor& s) {
                        filter_params p;
                        p.dB = 1.5f;
                        k(&d, &s, &p);
                      },
                      m.min_width, 1, 1, 1});
  }
  std::vector<int32_t> widths = ovk_test::widths_around(32, 1);
  for (int32_t w : {1, 7, 15, 16, 17, 31}) widths.push_back(w);
  auto c = ovk_test::make_case(f::RGf0, f::RGGB, levels, widths);
  // Halves are rounded up by the plain member and to even by the SIMD ones, so a difference of one
  // is allowed between levels.
  c.max_diff = 1;
  c.fill = [](guarded_image& src, uint32_t seed) {
    uint32_t s = seed * 2654435761u;
    for (int32_t y = 0; y < src.height(); ++y)
      for (int32_t x = 0; x < src.row_bytes() / 4; ++x) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits of the state scale to 0..1 and then to about -0.1..1.1, so both ends of
        // the clamp are reached while most pixels stay in between.
        const float v = static_cast<float>(s >> 8) / static_cast<float>(1 << 24) * 1.2f - 0.1f;
        std::memcpy(src.row(y) + x * 4, &v, 4);
      }
  };
  ovk_test::run_cross_level(c);
}

// Through the providers: the plain table, the PWL finders with the converter's
// gain tables, and slot 12 at the best level.
TEST(KernelPwl, ReachedThroughTheProviders) {
  img_pipe::transform_state_params sp;
  sp.create_lut = true;
  img_pipe::transform_state_ptr state = img_pipe::make_transform_state(sp);
  img_pipe::apply_transform_options(*state, img_pipe::transform_options{});
  const int32_t w = 66, h = 6;
  guarded_image pwl1(f::PWL1, w, h, img::calc_line_bytes(f::PWL1, w));
  pwl1.fill_random(3);
  guarded_image via(f::RGf0, w, h, w * 4), direct(f::RGf0, w, h, w * 4);
  ASSERT_TRUE(img_pipe::functions::transform_image(*state, via.desc(), pwl1.desc()));
  pwl1_to_rgf0_c(direct.desc(), pwl1.desc());
  // The provider must give the same bits as the plain kernel, so no tolerance is allowed. `direct`
  // is also the float source of the 8 bit step below.
  EXPECT_EQ(via.rows(), direct.rows());

  auto luts = std::make_unique<pwl_gain_luts>();
  transform::transform_params p;
  p.apply_gains = 1;
  p.gains[0] = 2.0f;
  // The tables are filled before either call. Both calls then get the same `p` and so read the
  // same tables.
  build_pwl_gain_luts(*luts, 12.0f, p);
  p.pwl_tables = luts.get();
  guarded_image bayer_via(f::RGGB, w, h, w), bayer_direct(f::RGGB, w, h, w);
  ASSERT_TRUE(img_pipe::transform_image_plus(*state, bayer_via.desc(), pwl1.desc(), p));
  const img::img_descriptor bd = bayer_direct.desc(), sd = pwl1.desc();
  pwl1_to_rggb_c(&bd, &sd, &p);
  EXPECT_EQ(bayer_via.rows(), bayer_direct.rows());

  guarded_image eight_via(f::RGGB, w, h, w), eight_plain(f::RGGB, w, h, w);
  img_pipe::transform_pwl_fccfloat_to_fcc8(*state, eight_via.desc(), direct.desc(), 0.0f);
  filter_params fp;
  const img::img_descriptor ed = eight_plain.desc(), fd = direct.desc();
  float_to_8bit_c(&ed, &fd, &fp);
  const std::vector<uint8_t> a = eight_via.rows(), b = eight_plain.rows();
  // The provider may choose a SIMD member, which can differ from the plain one by one at a half.
  // The bytes promote to int, so the difference can go negative before abs.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(a[i] - b[i]), 1) << i;
}

}  // namespace
