#pragma once

// An image in plain memory with the natural pitches of its type, every byte
// set to `fill`: the small fixture of tests that need no guard pages.

#include <cstdint>
#include <vector>

#include "img/img_descriptor.h"

namespace ovk_test {

struct plain_image {
  std::vector<uint8_t> bytes;
  img::img_descriptor desc;
  plain_image(img::fourcc_type type, int32_t w, int32_t h, uint8_t fill = 0)
      : bytes(static_cast<size_t>(img::calc_data_size(type, w, h)), fill) {
    desc = img::make_img_descriptor_for_memory(img::make_img_format(type, w, h), bytes.data());
  }
};

}  // namespace ovk_test
