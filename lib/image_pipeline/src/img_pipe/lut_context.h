#pragma once

// Per-converter caches owned by a transform state: tonemapping history and
// curve, gamma tables and PWL gain tables, each keyed by what it was built
// from. Only the thread running the converter's conversion touches them.

#include <cstdint>
#include <vector>

namespace img_filter {

// Six-float tonemapping factor block.
struct tonemap_factors {
  float intensity = 0.0f;
  float global_weight = 0.0f;
  float mean = 0.0f;
  float exponent = 0.0f;
  float gain = 0.0f;
  float offset = 0.0f;
};

struct tonemap_smoother {
  float value = 0.0f;
  float window[21] = {};  // the last 21 raw inputs, oldest first
  int32_t count = 0;
};

struct tonemap_curve {
  float key[4] = {-1000.0f, -1.0f, -1.0f, -1.0f};  // never equals a real request
  float curve[65537] = {};
  alignas(32) uint8_t derived[262144] = {};  // at most one derived table at a time
  uint8_t valid[4] = {};  // Y800, Y16, 8-bit Bayer, float table
  float gain = 0.0f;
  float offset = 0.0f;
};

struct tonemap_history {
  tonemap_smoother exponent;
  tonemap_smoother low;
  tonemap_smoother high;
  uint8_t valid = 0;
  tonemap_curve curve;
};

// Gamma tables: 256 bytes, then 65,536 u16.
struct gamma_luts {
  uint8_t lut8[256] = {};
  uint16_t lut16[65536] = {};
};

// PWL gain tables; the first six fields are their key.
struct pwl_gain_luts {
  uint8_t wb_enable = 1;
  float gains[4] = {-1.0f, 1.0f, 1.0f, 1.0f};
  float gain_db = 0.0f;
  uint8_t tables[4][4096] = {};  // red, green of red rows, blue, green of blue rows
};

}  // namespace img_filter

namespace img_pipe {

struct lut_context {
  img_filter::tonemap_history tonemap;  // first member
  float gamma = -1.0f;                  // gamma the tables were built for
  img_filter::gamma_luts gamma_tables;
  img_filter::pwl_gain_luts pwl;
  std::vector<uint32_t> wb_samples;     // sample buffer of the white-balance statistics
};

}  // namespace img_pipe
