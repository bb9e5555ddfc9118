// The pixel formats the camera offers: PFNC code, name and bits per pixel.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace virtcam {

struct PixelFormat {
  std::string_view name;
  uint32_t code;
  uint32_t bits;
};

// In the order of the camera's PixelFormat entries; bit i of the offered mask is entry i.
inline constexpr PixelFormat kPixelFormats[] = {
    {"Mono8", 0x01080001, 8},           {"Mono10p", 0x010A0046, 10},
    {"Mono12p", 0x010C0047, 12},        {"Mono16", 0x01100007, 16},
    {"BayerRG8", 0x01080009, 8},        {"BayerGB8", 0x0108000A, 8},
    {"BayerRG12p", 0x010C0059, 12},     {"BayerRG16", 0x0110002F, 16},
    {"RGB8", 0x02180014, 24},           {"BGRa8", 0x02200017, 32},
    {"YUV422_8", 0x02100032, 16},       {"PolarizedMono8", 0x8108000A, 8},
    {"PolarizedBayerBG8", 0x8108000D, 8}, {"PolarizedMono16", 0x8110000C, 16},
};

inline const PixelFormat* find_pixel_format(std::string_view name) {
  for (const auto& f : kPixelFormats)
    if (f.name == name) return &f;
  return nullptr;
}

inline const PixelFormat* find_pixel_format(uint32_t code) {
  for (const auto& f : kPixelFormats)
    if (f.code == code) return &f;
  return nullptr;
}

inline int pixel_format_index(uint32_t code) {
  for (size_t i = 0; i < std::size(kPixelFormats); ++i)
    if (kPixelFormats[i].code == code) return static_cast<int>(i);
  return -1;
}

// Bytes of one image line without padding.
inline uint64_t line_bytes(uint32_t width, uint32_t bits) { return (uint64_t{width} * bits + 7) / 8; }

}  // namespace virtcam
