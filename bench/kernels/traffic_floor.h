#pragma once

// The bus floor of a kernel (traffic_floor_avx2.cpp): a band job that moves
// the kernel's bytes and computes nothing. AVX2 only; returns a fold of the
// bytes read, for the caller to keep.

#include <cstdint>

#include "img/img_descriptor.h"

namespace kernel_bench {

uint64_t traffic_floor(const img::img_descriptor& dst, const img::img_descriptor& src);

}  // namespace kernel_bench
