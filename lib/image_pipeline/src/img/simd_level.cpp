/*
 * Builds a mask of usable instruction sets from CPUID and the register state that the OS saves,
 * caches it, and names its strongest listed level. Detection goes from older to newer sets and
 * returns early with the bits found so far once a requirement is missing.
 */
#include "img/simd_level.h"

#include <cpuid.h>

namespace img {
namespace {

// XGETBV raises an invalid-opcode fault unless the OS has enabled XSAVE, so OSXSAVE must be
// checked before this is called.
uint64_t read_xcr0() {
  uint32_t eax = 0;
  uint32_t edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<uint64_t>(edx) << 32) | eax;
}

}  // namespace

simd_level detect_simd_level() {
  simd_level level = simd_plain;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return level;
  const unsigned ecx1 = ecx;
  if (ecx1 & bit_SSSE3) level |= simd_ssse3;
  if (ecx1 & bit_SSE4_1) level |= simd_sse41;
  if (ecx1 & bit_SSE4_2) level |= simd_sse42;

  // AVX is usable only when the OS saves the XMM and YMM state (XCR0 bits 1, 2).
  const bool osxsave = (ecx1 & bit_OSXSAVE) != 0;
  const bool avx = (ecx1 & bit_AVX) != 0;
  if (!osxsave || !avx) return level;
  const uint64_t xcr0 = read_xcr0();
  // Both bits are required: a value with only 0x2 set means that the upper YMM halves are not
  // preserved.
  if ((xcr0 & 0x6) != 0x6) return level;
  level |= simd_avx;
  if (ecx1 & bit_FMA) level |= simd_fma;

  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return level;
  if (ebx & bit_AVX2) level |= simd_avx2;
  // AVX-512 also needs the opmask and ZMM state (XCR0 bits 5 to 7).
  if ((xcr0 & 0xE0) == 0xE0) {
    if (ebx & bit_AVX512F) level |= simd_avx512f;
    if (ebx & bit_AVX512CD) level |= simd_avx512cd;
    if (ebx & bit_AVX512BW) level |= simd_avx512bw;
    if (ebx & bit_AVX512DQ) level |= simd_avx512dq;
    if (ebx & bit_AVX512VL) level |= simd_avx512vl;
    if (ebx & bit_AVX512IFMA) level |= simd_avx512ifma;
    if (ecx & bit_AVX512VBMI) level |= simd_avx512vbmi;
    if (ecx & bit_AVX512VPOPCNTDQ) level |= simd_avx512vpopcntdq;
    if (ecx & bit_AVX512VNNI) level |= simd_avx512vnni;
    if (ecx & bit_AVX512VBMI2) level |= simd_avx512vbmi2;
    if (ecx & bit_AVX512BITALG) level |= simd_avx512bitalg;
  }
  // Outside the AVX-512 block because VAES also has 256-bit forms, which need only the YMM state.
  if (ecx & bit_VAES) level |= simd_vaes;
  return level;
}

simd_level get_simd_level() {
  // Initialization of a local static is thread-safe, so concurrent first calls run the detection
  // once.
  static const simd_level level = detect_simd_level();
  return level;
}

const char* simd_level_name(simd_level mask) {
  // Tested from strongest to weakest, so the first hit wins. Sets without a line here, such as
  // simd_sse42 alone, give "Unspecified".
  if (mask & simd_avx512f) return "avx512f";
  if (mask & simd_avx2) return "AVX2";
  if (mask & simd_avx) return "AVX1";
  if (mask & simd_sse41) return "SSE4.1";
  if (mask & simd_ssse3) return "SSSE3";
  if (mask & simd_plain) return "C";
  return "Unspecified";
}

}  // namespace img
