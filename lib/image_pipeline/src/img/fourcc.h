#pragma once

// FourCC image-type codes: four ASCII characters, the first in the lowest byte
// ("Y800" is 0x30303859). The value 0 means "no type".

#include <cstdint>

namespace img {

using fourcc_type = uint32_t;

constexpr fourcc_type make_fourcc(char a, char b, char c, char d) {
  return static_cast<fourcc_type>(static_cast<uint8_t>(a)) |
         (static_cast<fourcc_type>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<fourcc_type>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<fourcc_type>(static_cast<uint8_t>(d)) << 24);
}

// make_fourcc("BGR4"): the four characters of a literal.
constexpr fourcc_type make_fourcc(const char (&s)[5]) { return make_fourcc(s[0], s[1], s[2], s[3]); }

// Every code the pipeline knows, by its characters ("Y16 " is Y16: the
// codes ending in a blank drop it in their constant's name).
namespace fcc {
#define OVK_FCC(name, text) inline constexpr fourcc_type name = make_fourcc(text);
OVK_FCC(Y800, "Y800") OVK_FCC(RAW1, "RAW1") OVK_FCC(BA81, "BA81") OVK_FCC(GBRG, "GBRG")
OVK_FCC(GRBG, "GRBG") OVK_FCC(RGGB, "RGGB") OVK_FCC(Y10, "Y10 ") OVK_FCC(Y12, "Y12 ")
OVK_FCC(Y16, "Y16 ") OVK_FCC(RAW2, "RAW2") OVK_FCC(BA10, "BA10") OVK_FCC(GB10, "GB10")
OVK_FCC(BG10, "BG10") OVK_FCC(RG10, "RG10") OVK_FCC(BA12, "BA12") OVK_FCC(GB12, "GB12")
OVK_FCC(BG12, "BG12") OVK_FCC(RG12, "RG12") OVK_FCC(BA16, "BA16") OVK_FCC(GB16, "GB16")
OVK_FCC(BG16, "BG16") OVK_FCC(RG16, "RG16") OVK_FCC(Y10P, "Y10P") OVK_FCC(Y10p, "Y10p")
OVK_FCC(Y12P, "Y12P") OVK_FCC(Y1DP, "Y1DP") OVK_FCC(Y12p, "Y12p") OVK_FCC(GBAP, "GBAP")
OVK_FCC(BGAP, "BGAP") OVK_FCC(RGAP, "RGAP") OVK_FCC(GRAP, "GRAP") OVK_FCC(GBAp, "GBAp")
OVK_FCC(BGAp, "BGAp") OVK_FCC(RGAp, "RGAp") OVK_FCC(GRAp, "GRAp") OVK_FCC(GBCP, "GBCP")
OVK_FCC(BGCP, "BGCP") OVK_FCC(RGCP, "RGCP") OVK_FCC(GRCP, "GRCP") OVK_FCC(GBDP, "GBDP")
OVK_FCC(BGDP, "BGDP") OVK_FCC(RGDP, "RGDP") OVK_FCC(GRDP, "GRDP") OVK_FCC(GBCp, "GBCp")
OVK_FCC(BGCp, "BGCp") OVK_FCC(RGCp, "RGCp") OVK_FCC(GRCp, "GRCp") OVK_FCC(BAf0, "BAf0")
OVK_FCC(GBf0, "GBf0") OVK_FCC(BGf0, "BGf0") OVK_FCC(RGf0, "RGf0") OVK_FCC(MONf, "MONf")
OVK_FCC(RAWf, "RAWf") OVK_FCC(BGR3, "BGR3") OVK_FCC(RAW3, "RAW3") OVK_FCC(HSV3, "HSV3")
OVK_FCC(BGR4, "BGR4") OVK_FCC(RAW4, "RAW4") OVK_FCC(HSV4, "HSV4") OVK_FCC(RGB6, "RGB6")
OVK_FCC(YUY2, "YUY2") OVK_FCC(UYVY, "UYVY") OVK_FCC(Y411, "Y411") OVK_FCC(Y412, "Y412")
OVK_FCC(I420, "I420") OVK_FCC(YV12, "YV12") OVK_FCC(SGB6, "SGB6") OVK_FCC(YU8p, "YU8p")
OVK_FCC(YUGp, "YUGp") OVK_FCC(YUfp, "YUfp") OVK_FCC(PWL1, "PWL1") OVK_FCC(PWL2, "PWL2")
OVK_FCC(PWL3, "PWL3") OVK_FCC(P180, "P180") OVK_FCC(P280, "P280") OVK_FCC(P116, "P116")
OVK_FCC(P216, "P216") OVK_FCC(P1CP, "P1CP") OVK_FCC(P2CP, "P2CP") OVK_FCC(P1Cp, "P1Cp")
OVK_FCC(P2Cp, "P2Cp") OVK_FCC(PPB1, "PPB1") OVK_FCC(ADI1, "ADI1") OVK_FCC(PPM1, "PPM1")
OVK_FCC(ADC1, "ADC1") OVK_FCC(PPB2, "PPB2") OVK_FCC(ADI2, "ADI2") OVK_FCC(PPM2, "PPM2")
OVK_FCC(ADC2, "ADC2") OVK_FCC(ADp1, "ADp1") OVK_FCC(ADp2, "ADp2") OVK_FCC(MJPG, "MJPG")
#undef OVK_FCC
}  // namespace fcc

}  // namespace img
