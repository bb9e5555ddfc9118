#pragma once

// Processor-level mask: which instruction sets the kernels may use.

#include <cstdint>

namespace img {

using simd_level = uint32_t;

inline constexpr simd_level simd_plain = 0x1;  // always set
inline constexpr simd_level simd_ssse3 = 0x2;
inline constexpr simd_level simd_sse41 = 0x4;
inline constexpr simd_level simd_sse42 = 0x8;
inline constexpr simd_level simd_avx = 0x10;   // usable: the OS saves the AVX state
inline constexpr simd_level simd_avx2 = 0x20;
inline constexpr simd_level simd_fma = 0x40;
inline constexpr simd_level simd_avx512f = 0x100;
inline constexpr simd_level simd_avx512cd = 0x200;
inline constexpr simd_level simd_avx512bw = 0x400;
inline constexpr simd_level simd_avx512dq = 0x800;
inline constexpr simd_level simd_avx512vl = 0x1000;
inline constexpr simd_level simd_avx512ifma = 0x2000;
inline constexpr simd_level simd_avx512vbmi = 0x4000;
inline constexpr simd_level simd_avx512vpopcntdq = 0x8000;
inline constexpr simd_level simd_avx512vnni = 0x10000;
inline constexpr simd_level simd_avx512vbmi2 = 0x20000;
inline constexpr simd_level simd_avx512bitalg = 0x40000;
inline constexpr simd_level simd_vaes = 0x80000;

// Reads CPUID (leaves 1 and 7, with the OS check for the AVX state).
simd_level detect_simd_level();

// detect_simd_level, computed once per process.
simd_level get_simd_level();

// "avx512f", "AVX2", "AVX1", "SSE4.1", "SSSE3", "C" or "Unspecified".
const char* simd_level_name(simd_level mask);

}  // namespace img
