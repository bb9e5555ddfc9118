#pragma once

// Byte layouts of the packed YUV types and the per-group loops that the plain
// members use; the SIMD members take the layouts for their byte shuffles.
// Internal linkage: each level's file builds its own copy.

#include <cstdint>

#include "img/img_descriptor.h"
#include "kernels/yuv_rules.h"

namespace img_filter {
namespace {

// A group of `px` pixels in `bytes` bytes: luma offsets y[], chroma offsets u, v.
struct yuy2_layout {
  static constexpr int px = 2, bytes = 4, u = 1, v = 3;
  static constexpr int y[4] = {0, 2, 0, 0};
};
struct uyvy_layout {
  static constexpr int px = 2, bytes = 4, u = 0, v = 2;
  static constexpr int y[4] = {1, 3, 0, 0};
};
struct y411_layout {
  static constexpr int px = 4, bytes = 6, u = 0, v = 3;
  static constexpr int y[4] = {1, 2, 4, 5};
};
struct y412_layout {
  static constexpr int px = 4, bytes = 6, u = 2, v = 5;
  static constexpr int y[4] = {0, 1, 3, 4};
};

// Groups of a row of `width` pixels (a whole number of groups).
template <class L, class F>
inline void for_groups(int32_t width, F&& f) {
  for (int32_t g = 0; g * L::px < width; ++g) f(g * L::px, g * L::bytes);
}

template <class L, int bpp>
inline void packed_to_bgr_plain(const img::img_descriptor& dst, const img::img_descriptor& src) {
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t* s = src.line(r);
    uint8_t* d = dst.line(r);
    for_groups<L>(src.width, [&](int32_t x, int32_t o) {
      for (int i = 0; i < L::px; ++i) {
        const rows::bgr_pixel p = rows::yuv_to_bgr_plain(s[o + L::y[i]], s[o + L::u], s[o + L::v]);
        uint8_t* q = d + (x + i) * bpp;
        q[0] = p.b;
        q[1] = p.g;
        q[2] = p.r;
        if constexpr (bpp == 4) q[3] = 255;
      }
    });
  }
}

template <class L>
inline void packed_to_y800(const img::img_descriptor& dst, const img::img_descriptor& src) {
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t* s = src.line(r);
    uint8_t* d = dst.line(r);
    for_groups<L>(src.width, [&](int32_t x, int32_t o) {
      for (int i = 0; i < L::px; ++i) d[x + i] = s[o + L::y[i]];
    });
  }
}

template <class L>
inline void packed_to_yu8p(const img::img_descriptor& dst, const img::img_descriptor& src) {
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t* s = src.line(r);
    uint8_t *y = dst.line(r, 0), *u = dst.line(r, 1), *v = dst.line(r, 2);
    for_groups<L>(src.width, [&](int32_t x, int32_t o) {
      for (int i = 0; i < L::px; ++i) {
        y[x + i] = s[o + L::y[i]];
        u[x + i] = s[o + L::u];
        v[x + i] = s[o + L::v];
      }
    });
  }
}

// Chroma of a group: the mean of its samples, rounded down.
template <class L>
inline void yu8p_to_packed(const img::img_descriptor& dst, const img::img_descriptor& src) {
  constexpr int shift = L::px == 2 ? 1 : 2;
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t *y = src.line(r, 0), *u = src.line(r, 1), *v = src.line(r, 2);
    uint8_t* d = dst.line(r);
    for_groups<L>(src.width, [&](int32_t x, int32_t o) {
      int su = 0, sv = 0;
      for (int i = 0; i < L::px; ++i) {
        d[o + L::y[i]] = y[x + i];
        su += u[x + i];
        sv += v[x + i];
      }
      d[o + L::u] = static_cast<uint8_t>(su >> shift);
      d[o + L::v] = static_cast<uint8_t>(sv >> shift);
    });
  }
}

// Rows in pairs; chroma is the vertical mean of the pair (rounded down), written to
// every I420 chroma sample that the group covers.
template <class L>
inline void packed_to_i420(const img::img_descriptor& dst, const img::img_descriptor& src) {
  for (int32_t r = 0; r + 1 < src.height; r += 2) {
    const uint8_t* t = src.line(r);
    const uint8_t* b = src.line(r + 1);
    uint8_t *y0 = dst.line(r, 0), *y1 = dst.line(r + 1, 0);
    uint8_t *u = dst.line(r / 2, 1), *v = dst.line(r / 2, 2);
    for_groups<L>(src.width, [&](int32_t x, int32_t o) {
      for (int i = 0; i < L::px; ++i) {
        y0[x + i] = t[o + L::y[i]];
        y1[x + i] = b[o + L::y[i]];
      }
      const auto cu = static_cast<uint8_t>((t[o + L::u] + b[o + L::u]) >> 1);
      const auto cv = static_cast<uint8_t>((t[o + L::v] + b[o + L::v]) >> 1);
      for (int i = 0; i < L::px / 2; ++i) {
        u[x / 2 + i] = cu;
        v[x / 2 + i] = cv;
      }
    });
  }
}

}  // namespace
}  // namespace img_filter
