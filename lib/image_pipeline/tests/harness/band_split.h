#pragma once

// Whether the band runner splits a conversion: tests of banded runs check
// that their images are large enough to be split at all.

#include <cstdint>

#include "img/img_type_info.h"
#include "img_pipe/band_runner.h"

namespace ovk_test {

inline bool runner_splits(img::fourcc_type src, img::fourcc_type dst, int32_t w, int32_t h, uint64_t threads) {
  const int64_t bytes = img::calc_data_size64(src, w, h) + img::calc_data_size64(dst, w, h);
  return img_pipe::plan_bands(static_cast<uint64_t>(h), threads, static_cast<uint64_t>(bytes / h)).count != 0;
}

}  // namespace ovk_test
