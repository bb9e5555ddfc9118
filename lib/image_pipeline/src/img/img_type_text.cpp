/*
 * Turns type codes, formats, descriptors and packed dimensions into short texts. The functions
 * build on each other: the descriptor text extends the format text, which takes its name from a
 * linear search of one constant table. A code that the table lacks is still printed, by its four
 * bytes, so formatting needs no error path for unknown types.
 */
#include "img/img_type_text.h"

#include <fmt/format.h>

namespace img {
namespace {

struct name_row {
  fourcc_type fourcc;
  std::string_view name;
};

// The names can't be derived from the letters of a code: BA81 is "BGGR8", but BA10 is "GRBG10".
// Code 0 has a row of its own, so an unset type prints as "NULL" instead of four zero bytes.
constexpr name_row names[] = {
    {0, "NULL"},
    {fcc::Y10, "Mono10"},
    {fcc::Y12, "Mono12"},
    {fcc::Y16, "Mono16"},
    {fcc::Y800, "Mono8"},
    {fcc::BA10, "GRBG10"},
    {fcc::GB10, "GBRG10"},
    {fcc::BG10, "BGGR10"},
    {fcc::RG10, "RGGB10"},
    {fcc::I420, "YUV420_YUV_planar"},
    {fcc::P180, "Polarization Mono8 90 45 135 0"},
    {fcc::P280, "Polarization Bayer8 90 45 135 0"},
    {fcc::BAf0, "GRBGFloat"},
    {fcc::GBf0, "GBRGFloat"},
    {fcc::BGf0, "BGGRFloat"},
    {fcc::RGf0, "RGGBFloat"},
    {fcc::Y411, "YUV411_8_UYYVYY"},
    {fcc::BA81, "BGGR8"},
    {fcc::PPB1, "Polarization Packed8 Bayer BG"},
    {fcc::ADC1, "Polarization ADI RGB8"},
    {fcc::ADI1, "Polarization ADI Mono8"},
    {fcc::PWL1, "PWL RGGB 12-bit mipi-packed"},
    {fcc::PPM1, "Polarization Packed8"},
    {fcc::RAW1, "Raw8"},
    {fcc::ADp1, "Polarization ADI Mono8 planar"},
    {fcc::Y412, "YUV411_8_YYUYYV"},
    {fcc::BA12, "GRBG12"},
    {fcc::GB12, "GBRG12"},
    {fcc::BG12, "BGGR12"},
    {fcc::RG12, "RGGB12"},
    {fcc::YV12, "YUV420_YVU_planar"},
    {fcc::PPB2, "Polarization Packed16 Bayer BG"},
    {fcc::ADC2, "Polarization ADI RGB16"},
    {fcc::ADI2, "Polarization ADI Mono16"},
    {fcc::PWL2, "PWL RGGB 16-bit, lowest 12-bit data"},
    {fcc::PPM2, "Polarization Packed16"},
    {fcc::RAW2, "Raw16"},
    {fcc::YUY2, "YUV422_8_YUYV"},
    {fcc::ADp2, "Polarization ADI Mono16 planar"},
    {fcc::PWL3, "PWL RGGB 16-bit, highest 12-bit data"},
    {fcc::BGR3, "BGR24"},
    {fcc::HSV3, "HSV24"},
    {fcc::RAW3, "Raw24"},
    {fcc::BGR4, "BGRA32"},
    {fcc::HSV4, "HSVx32"},
    {fcc::RAW4, "Raw32"},
    {fcc::P116, "Polarization Mono16 90 45 135 0"},
    {fcc::P216, "Polarization Bayer16 90 45 135 0"},
    {fcc::BA16, "GRBG16"},
    {fcc::GB16, "GBRG16"},
    {fcc::BG16, "BGGR16"},
    {fcc::RG16, "RGGB16"},
    {fcc::RGB6, "BGRA64"},
    {fcc::SGB6, "YUV420_YVU_semiplanar"},
    {fcc::RGGB, "RGGB8"},
    {fcc::GRBG, "GRBG8"},
    {fcc::MJPG, "MJPG"},
    {fcc::GBRG, "GBRG8"},
    {fcc::Y10P, "MONO10_MIPI_PACKED"},
    {fcc::Y12P, "MONO12_PACKED"},
    {fcc::GBAP, "GBRG10_MIPI_PACKED"},
    {fcc::BGAP, "BGGR10_MIPI_PACKED"},
    {fcc::RGAP, "RGGB10_MIPI_PACKED"},
    {fcc::GRAP, "GRBG10_MIPI_PACKED"},
    {fcc::P1CP, "Polarization Mono12 packed 90 45 135 0"},
    {fcc::P2CP, "Polarization Bayer12 packed 90 45 135 0"},
    {fcc::GBCP, "GBRG12_PACKED"},
    {fcc::BGCP, "BGGR12_PACKED"},
    {fcc::RGCP, "RGGB12_PACKED"},
    {fcc::GRCP, "GRBG12_PACKED"},
    {fcc::Y1DP, "MONO12_MIPI_PACKED"},
    {fcc::GBDP, "GBRG12_MIPI_PACKED"},
    {fcc::BGDP, "BGGR12_MIPI_PACKED"},
    {fcc::RGDP, "RGGB12_MIPI_PACKED"},
    {fcc::GRDP, "GRBG12_MIPI_PACKED"},
    {fcc::UYVY, "YUV422_8_UYVY"},
    {fcc::MONf, "Mono float"},
    {fcc::RAWf, "RawFloat"},
    {fcc::Y10p, "MONO10_PACKED"},
    {fcc::Y12p, "MONO12_SPACKED"},
    {fcc::YU8p, "YUV8 planar"},
    {fcc::GBAp, "GBRG10_SPACKED"},
    {fcc::BGAp, "BGGR10_SPACKED"},
    {fcc::RGAp, "RGGB10_SPACKED"},
    {fcc::GRAp, "GRBG10_SPACKED"},
    {fcc::P1Cp, "Polarization Mono12 spacked 90 45 135 0"},
    {fcc::P2Cp, "Polarization Bayer12 spacked 90 45 135 0"},
    {fcc::GBCp, "GBRG12_SPACKED"},
    {fcc::BGCp, "BGGR12_SPACKED"},
    {fcc::RGCp, "RGGB12_SPACKED"},
    {fcc::GRCp, "GRBG12_SPACKED"},
    {fcc::YUGp, "YUV16 planar"},
    {fcc::YUfp, "YUV32 planar"},
};
// Catches a row that is added or lost by accident; the number must change together with the table.
// It does not check for duplicate codes, of which the search would return the first.
static_assert(std::size(names) == 93);

}  // namespace

std::string_view fourcc_to_name(fourcc_type fourcc) {
  for (const auto& row : names) {
    // The view points to a string literal, so it stays valid for the whole run of the program.
    if (row.fourcc == fourcc) return row.name;
  }
  return {};
}

std::string img_type_to_string(const img_format& format) {
  std::string_view name = fourcc_to_name(format.fourcc);
  // Declared outside the if block because name may point into it until the text is formatted
  // below.
  char chars[4];
  if (name.empty()) {
    // The lowest byte comes first: 0x44434241 gives "ABCD". Bytes are copied as they are,
    // printable or not.
    for (int i = 0; i < 4; ++i) chars[i] = static_cast<char>((format.fourcc >> (8 * i)) & 0xFF);
    // The explicit length is needed because chars has no terminator and may contain zero bytes.
    name = std::string_view(chars, 4);
  }
  return fmt::format("[{}] ({}/{})", name, format.width, format.height);
}

std::string img_descriptor_to_string(const img_descriptor& desc) {
  // A default-constructed descriptor gives "[NULL] (0/0) [0]". The number in the last brackets is
  // the stored size field, not one computed from the type and dimensions.
  return fmt::format("{} [{}]", img_type_to_string(to_format(desc)), desc.size);
}

std::string img_dim_to_string(uint64_t dim) {
  // 0x000001E000000280 gives "640/480". Each half is cut to 32 bits before it is read as signed,
  // so a half of 0xFFFFFFFF prints as -1.
  return fmt::format("{}/{}", static_cast<int32_t>(static_cast<uint32_t>(dim)),
                     static_cast<int32_t>(static_cast<uint32_t>(dim >> 32)));
}

}  // namespace img
