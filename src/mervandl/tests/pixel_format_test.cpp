/*
 * Compares the library's pixel-format names, bit depths, FourCC pairs, image sizes and transform
 * queries with values written out here. Two tables carry most of the expectations: one maps names
 * to codes, the other pairs format names with FourCCs and is resolved through the first. Some
 * tests call C functions and read the outcome back as the last error, which has to happen before a
 * later call replaces it; others call C++ functions directly. The last test reads the public
 * header as text, so that its constants and the library's names cannot drift apart unnoticed.
 */
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <ovkcore.h>

#include "mervandl/image_type.h"
#include "mervandl/pixel_format.h"

using namespace ovk::impl;

namespace {

// Fetches only the code of the last error; the null text and length tell the library that the
// message is not wanted.
OVK_ERROR last_code()
{
    // -1 is none of the codes the tests compare with (0, 7 and 50), so a call that wrote nothing
    // would show up as a mismatch.
    OVK_ERROR code = -1;
    ovk_get_last_error(&code, nullptr, nullptr);
    return code;
}

// Fetches the message of the last error. The returned string is built from the array up to its
// first zero byte, so it relies on the library writing a terminated text.
std::string last_text()
{
    OVK_ERROR code;
    char text[256];
    // The length goes in as the capacity of the array, terminator included; the messages expected
    // in these tests are far shorter than 256 bytes.
    size_t length = sizeof text;
    ovk_get_last_error(&code, text, &length);
    return text;
}

// Packs a four-character literal into a code. The reference to an array of exactly five characters
// makes the compiler reject any literal of another length, so the trailing blank of "Y10 " cannot
// be forgotten.
uint32_t fcc(const char (&s)[5])
{
    return make_fourcc(s[0], s[1], s[2], s[3]);
}

// One expected name and its code. Bits 16 to 23 of the code hold the bits per pixel, which lets
// the bit-depth test derive its expectation from the same row.
struct NameCase
{
    const char* name;
    uint32_t code;
};

// Every named pixel format and its code.
const NameCase g_named[] = {
    {"InvalidPixelFormat", 0x00000000},
    {"Mono1p", 0x01010037},
    {"Confidence1p", 0x010100C5},
    {"Mono2p", 0x01020038},
    {"Mono4p", 0x01040039},
    {"BayerGR4p", 0x0104010D},
    {"BayerRG4p", 0x0104010E},
    {"BayerGB4p", 0x0104010F},
    {"BayerBG4p", 0x01040110},
    {"Mono8", 0x01080001},
    {"Mono8s", 0x01080002},
    {"BayerGR8", 0x01080008},
    {"BayerRG8", 0x01080009},
    {"BayerGB8", 0x0108000A},
    {"BayerBG8", 0x0108000B},
    {"SCF1WBWG8", 0x01080067},
    {"SCF1WGWB8", 0x0108006E},
    {"SCF1WGWR8", 0x01080075},
    {"SCF1WRWG8", 0x0108007C},
    {"Coord3D_A8", 0x010800AF},
    {"Coord3D_B8", 0x010800B0},
    {"Coord3D_C8", 0x010800B1},
    {"Confidence1", 0x010800C4},
    {"Confidence8", 0x010800C6},
    {"R8", 0x010800C9},
    {"G8", 0x010800CD},
    {"B8", 0x010800D1},
    {"Data8", 0x01080116},
    {"Data8s", 0x01080117},
    {"Mono10p", 0x010A0046},
    {"BayerBG10p", 0x010A0052},
    {"BayerGB10p", 0x010A0054},
    {"BayerGR10p", 0x010A0056},
    {"BayerRG10p", 0x010A0058},
    {"SCF1WBWG10p", 0x010A0069},
    {"SCF1WGWB10p", 0x010A0070},
    {"SCF1WGWR10p", 0x010A0077},
    {"SCF1WRWG10p", 0x010A007E},
    {"R10_Deprecated", 0x010A00CA},
    {"G10_Deprecated", 0x010A00CE},
    {"B10_Deprecated", 0x010A00D2},
    {"Coord3D_A10p", 0x010A00D5},
    {"Coord3D_B10p", 0x010A00D6},
    {"Coord3D_C10p", 0x010A00D7},
    {"Mono10Packed", 0x010C0004},
    {"Mono12Packed", 0x010C0006},
    {"BayerGR10Packed", 0x010C0026},
    {"BayerRG10Packed", 0x010C0027},
    {"BayerGB10Packed", 0x010C0028},
    {"BayerBG10Packed", 0x010C0029},
    {"BayerGR12Packed", 0x010C002A},
    {"BayerRG12Packed", 0x010C002B},
    {"BayerGB12Packed", 0x010C002C},
    {"BayerBG12Packed", 0x010C002D},
    {"Mono12p", 0x010C0047},
    {"BayerBG12p", 0x010C0053},
    {"BayerGB12p", 0x010C0055},
    {"BayerGR12p", 0x010C0057},
    {"BayerRG12p", 0x010C0059},
    {"SCF1WBWG12p", 0x010C006B},
    {"SCF1WGWB12p", 0x010C0072},
    {"SCF1WGWR12p", 0x010C0079},
    {"SCF1WRWG12p", 0x010C0080},
    {"R12_Deprecated", 0x010C00CB},
    {"G12_Deprecated", 0x010C00CF},
    {"B12_Deprecated", 0x010C00D3},
    {"Coord3D_A12p", 0x010C00D8},
    {"Coord3D_B12p", 0x010C00D9},
    {"Coord3D_C12p", 0x010C00DA},
    {"Mono14p", 0x010E0104},
    {"BayerGR14p", 0x010E0105},
    {"BayerRG14p", 0x010E0106},
    {"BayerGB14p", 0x010E0107},
    {"BayerBG14p", 0x010E0108},
    {"Mono10", 0x01100003},
    {"Mono12", 0x01100005},
    {"Mono16", 0x01100007},
    {"BayerGR10", 0x0110000C},
    {"BayerRG10", 0x0110000D},
    {"BayerGB10", 0x0110000E},
    {"BayerBG10", 0x0110000F},
    {"BayerGR12", 0x01100010},
    {"BayerRG12", 0x01100011},
    {"BayerGB12", 0x01100012},
    {"BayerBG12", 0x01100013},
    {"Mono14", 0x01100025},
    {"BayerGR16", 0x0110002E},
    {"BayerRG16", 0x0110002F},
    {"BayerGB16", 0x01100030},
    {"BayerBG16", 0x01100031},
    {"SCF1WBWG10", 0x01100068},
    {"SCF1WBWG12", 0x0110006A},
    {"SCF1WBWG14", 0x0110006C},
    {"SCF1WBWG16", 0x0110006D},
    {"SCF1WGWB10", 0x0110006F},
    {"SCF1WGWB12", 0x01100071},
    {"SCF1WGWB14", 0x01100073},
    {"SCF1WGWB16", 0x01100074},
    {"SCF1WGWR10", 0x01100076},
    {"SCF1WGWR12", 0x01100078},
    {"SCF1WGWR14", 0x0110007A},
    {"SCF1WGWR16", 0x0110007B},
    {"SCF1WRWG10", 0x0110007D},
    {"SCF1WRWG12", 0x0110007F},
    {"SCF1WRWG14", 0x01100081},
    {"SCF1WRWG16", 0x01100082},
    {"Coord3D_A16", 0x011000B6},
    {"Coord3D_B16", 0x011000B7},
    {"Coord3D_C16", 0x011000B8},
    {"Confidence16", 0x011000C7},
    {"R16", 0x011000CC},
    {"G16", 0x011000D0},
    {"B16", 0x011000D4},
    {"BayerGR14", 0x01100109},
    {"BayerRG14", 0x0110010A},
    {"BayerGB14", 0x0110010B},
    {"BayerBG14", 0x0110010C},
    {"Data16", 0x01100118},
    {"Data16s", 0x01100119},
    {"R10", 0x01100127},
    {"R12", 0x01100128},
    {"G10", 0x01100129},
    {"G12", 0x0110012A},
    {"B10", 0x0110012B},
    {"B12", 0x0110012C},
    {"Coord3D_A32f", 0x012000BD},
    {"Coord3D_B32f", 0x012000BE},
    {"Coord3D_C32f", 0x012000BF},
    {"Confidence32f", 0x012000C8},
    {"Mono32", 0x01200111},
    {"Data32", 0x0120011A},
    {"Data32s", 0x0120011B},
    {"Data32f", 0x0120011C},
    {"Data64", 0x0140011D},
    {"Data64s", 0x0140011E},
    {"Data64f", 0x0140011F},
    {"Coord3D_A64f", 0x01400120},
    {"Coord3D_B64f", 0x01400121},
    {"Coord3D_C64f", 0x01400122},
    {"YUV411_8_UYYVYY", 0x020C001E},
    {"YCbCr411_8_CbYYCrYY", 0x020C003C},
    {"YCbCr601_411_8_CbYYCrYY", 0x020C003F},
    {"YCbCr709_411_8_CbYYCrYY", 0x020C0042},
    {"YUV411_8_YYUYYV", 0x020C005A},
    {"YCbCr2020_411_8_CbYYCrYY", 0x020C00F9},
    {"YCbCr420_8_YY_CbCr_Semiplanar", 0x020C0112},
    {"YCbCr420_8_YY_CrCb_Semiplanar", 0x020C0114},
    {"YUV422_8_UYVY", 0x0210001F},
    {"YUV422_8", 0x02100032},
    {"RGB565p", 0x02100035},
    {"BGR565p", 0x02100036},
    {"YCbCr422_8", 0x0210003B},
    {"YCbCr601_422_8", 0x0210003E},
    {"YCbCr709_422_8", 0x02100041},
    {"YCbCr422_8_CbYCrY", 0x02100043},
    {"YCbCr601_422_8_CbYCrY", 0x02100044},
    {"YCbCr709_422_8_CbYCrY", 0x02100045},
    {"BiColorRGBG8", 0x021000A5},
    {"BiColorBGRG8", 0x021000A6},
    {"Coord3D_AC8", 0x021000B4},
    {"Coord3D_AC8_Planar", 0x021000B5},
    {"YCbCr2020_422_8", 0x021000FA},
    {"YCbCr2020_422_8_CbYCrY", 0x021000FB},
    {"YCbCr422_8_YY_CbCr_Semiplanar", 0x02100113},
    {"YCbCr422_8_YY_CrCb_Semiplanar", 0x02100115},
    {"YCbCr422_10p", 0x02140087},
    {"YCbCr601_422_10p", 0x0214008E},
    {"YCbCr709_422_10p", 0x02140096},
    {"YCbCr422_10p_CbYCrY", 0x0214009A},
    {"YCbCr601_422_10p_CbYCrY", 0x0214009E},
    {"YCbCr709_422_10p_CbYCrY", 0x021400A2},
    {"BiColorRGBG10p", 0x021400A8},
    {"BiColorBGRG10p", 0x021400AA},
    {"Coord3D_AC10p", 0x021400F0},
    {"Coord3D_AC10p_Planar", 0x021400F1},
    {"YCbCr2020_422_10p", 0x021400FE},
    {"YCbCr2020_422_10p_CbYCrY", 0x021400FF},
    {"RGB8", 0x02180014},
    {"BGR8", 0x02180015},
    {"YUV8_UYV", 0x02180020},
    {"RGB8_Planar", 0x02180021},
    {"YCbCr8_CbYCr", 0x0218003A},
    {"YCbCr601_8_CbYCr", 0x0218003D},
    {"YCbCr709_8_CbYCr", 0x02180040},
    {"YCbCr8", 0x0218005B},
    {"YCbCr422_12p", 0x02180088},
    {"YCbCr601_422_12p", 0x02180090},
    {"YCbCr709_422_12p", 0x02180098},
    {"YCbCr422_12p_CbYCrY", 0x0218009C},
    {"YCbCr601_422_12p_CbYCrY", 0x021800A0},
    {"YCbCr709_422_12p_CbYCrY", 0x021800A4},
    {"BiColorRGBG12p", 0x021800AC},
    {"BiColorBGRG12p", 0x021800AE},
    {"Coord3D_ABC8", 0x021800B2},
    {"Coord3D_ABC8_Planar", 0x021800B3},
    {"Coord3D_AC12p", 0x021800F2},
    {"Coord3D_AC12p_Planar", 0x021800F3},
    {"YCbCr2020_8_CbYCr", 0x021800F4},
    {"YCbCr2020_422_12p", 0x02180102},
    {"YCbCr2020_422_12p_CbYCrY", 0x02180103},
    {"BGR10p", 0x021E0048},
    {"RGB10p", 0x021E005C},
    {"YCbCr10p_CbYCr", 0x021E0084},
    {"YCbCr601_10p_CbYCr", 0x021E008A},
    {"YCbCr709_10p_CbYCr", 0x021E0092},
    {"Coord3D_ABC10p", 0x021E00DB},
    {"Coord3D_ABC10p_Planar", 0x021E00DC},
    {"YCbCr2020_10p_CbYCr", 0x021E00F6},
    {"RGBa8", 0x02200016},
    {"BGRa8", 0x02200017},
    {"RGB10V1Packed", 0x0220001C},
    {"RGB10p32", 0x0220001D},
    {"YCbCr422_10", 0x02200065},
    {"YCbCr422_12", 0x02200066},
    {"YCbCr601_422_10", 0x0220008D},
    {"YCbCr601_422_12", 0x0220008F},
    {"YCbCr709_422_10", 0x02200095},
    {"YCbCr709_422_12", 0x02200097},
    {"YCbCr422_10_CbYCrY", 0x02200099},
    {"YCbCr422_12_CbYCrY", 0x0220009B},
    {"YCbCr601_422_10_CbYCrY", 0x0220009D},
    {"YCbCr601_422_12_CbYCrY", 0x0220009F},
    {"YCbCr709_422_10_CbYCrY", 0x022000A1},
    {"YCbCr709_422_12_CbYCrY", 0x022000A3},
    {"BiColorRGBG10", 0x022000A7},
    {"BiColorBGRG10", 0x022000A9},
    {"BiColorRGBG12", 0x022000AB},
    {"BiColorBGRG12", 0x022000AD},
    {"Coord3D_AC16", 0x022000BB},
    {"Coord3D_AC16_Planar", 0x022000BC},
    {"YCbCr2020_422_10", 0x022000FC},
    {"YCbCr2020_422_10_CbYCrY", 0x022000FD},
    {"YCbCr2020_422_12", 0x02200100},
    {"YCbCr2020_422_12_CbYCrY", 0x02200101},
    {"RGB12V1Packed", 0x02240034},
    {"BGR12p", 0x02240049},
    {"RGB12p", 0x0224005D},
    {"YCbCr12p_CbYCr", 0x02240086},
    {"YCbCr601_12p_CbYCr", 0x0224008C},
    {"YCbCr709_12p_CbYCr", 0x02240094},
    {"Coord3D_ABC12p", 0x022400DE},
    {"Coord3D_ABC12p_Planar", 0x022400DF},
    {"YCbCr2020_12p_CbYCr", 0x022400F8},
    {"BGRa10p", 0x0228004D},
    {"RGBa10p", 0x02280060},
    {"RGB10", 0x02300018},
    {"BGR10", 0x02300019},
    {"RGB12", 0x0230001A},
    {"BGR12", 0x0230001B},
    {"RGB10_Planar", 0x02300022},
    {"RGB12_Planar", 0x02300023},
    {"RGB16_Planar", 0x02300024},
    {"RGB16", 0x02300033},
    {"BGR14", 0x0230004A},
    {"BGR16", 0x0230004B},
    {"BGRa12p", 0x0230004F},
    {"RGB14", 0x0230005E},
    {"RGBa12p", 0x02300062},
    {"YCbCr10_CbYCr", 0x02300083},
    {"YCbCr12_CbYCr", 0x02300085},
    {"YCbCr601_10_CbYCr", 0x02300089},
    {"YCbCr601_12_CbYCr", 0x0230008B},
    {"YCbCr709_10_CbYCr", 0x02300091},
    {"YCbCr709_12_CbYCr", 0x02300093},
    {"Coord3D_ABC16", 0x023000B9},
    {"Coord3D_ABC16_Planar", 0x023000BA},
    {"YCbCr2020_10_CbYCr", 0x023000F5},
    {"YCbCr2020_12_CbYCr", 0x023000F7},
    {"BGRa10", 0x0240004C},
    {"BGRa12", 0x0240004E},
    {"BGRa14", 0x02400050},
    {"BGRa16", 0x02400051},
    {"RGBa10", 0x0240005F},
    {"RGBa12", 0x02400061},
    {"RGBa14", 0x02400063},
    {"RGBa16", 0x02400064},
    {"Coord3D_AC32f", 0x024000C2},
    {"Coord3D_AC32f_Planar", 0x024000C3},
    {"Coord3D_ABC32f", 0x026000C0},
    {"Coord3D_ABC32f_Planar", 0x026000C1},
    {"Coord3D_AC64f", 0x02800125},
    {"Coord3D_AC64f_Planar", 0x02800126},
    {"Coord3D_ABC64f", 0x02C00123},
    {"Coord3D_ABC64f_Planar", 0x02C00124},
    {"PolarizedMono8", 0x8108000A},
    {"PolarizedBayerBG8", 0x8108000D},
    {"RzMono10g", 0x810A0110},
    {"RzBayerBG10g", 0x810A0114},
    {"RzBayerGB10g", 0x810A0115},
    {"RzBayerGR10g", 0x810A0116},
    {"RzBayerRG10g", 0x810A0117},
    {"PolarizedMono12p", 0x810C000B},
    {"PolarizedBayerBG12p", 0x810C000E},
    {"PolarizedMono12Packed", 0x810C0010},
    {"PolarizedBayerBG12Packed", 0x810C0011},
    {"RzMono12g", 0x810C0111},
    {"RzBayerBG12g", 0x810C0118},
    {"RzBayerGB12g", 0x810C0119},
    {"RzBayerGR12g", 0x810C011A},
    {"RzBayerRG12g", 0x810C011B},
    {"PolarizedMono16", 0x8110000C},
    {"PolarizedBayerBG16", 0x8110000F},
    {"RzYUV420_8_YUV_Planar", 0x820C0120},
    {"RzYUV420_8_YVU_Planar", 0x820C0121},
    {"PolarizedADIMono8", 0x82200100},
    {"PolarizedQuadMono8", 0x82200104},
    {"PolarizedQuadBG8", 0x82200106},
    {"PolarizedADIMono16", 0x82400101},
    {"PolarizedADIRGB8", 0x82400102},
    {"PolarizedQuadMono16", 0x82400105},
    {"PolarizedQuadBG16", 0x82400107},
    {"PolarizedADIRGB16", 0x82800103},
};

// One expected pairing. The format is given by name, so a row depends on that name also being in
// the name table above.
struct FourccCase
{
    const char* pixel_format; // nullptr: a pipeline type without pixel format
    // An array and not a pointer, because fcc binds only to five characters. Case counts: "Y10p"
    // belongs to Mono10p, while "Y10P" belongs to RzMono10g.
    const char fourcc[5];
};

// The pixel-format/FourCC pairs, in table order.
const FourccCase g_fourcc_rows[] = {
    {"Mono8", "Y800"},
    {"Mono10", "Y10 "},
    {"Mono10p", "Y10p"},
    {"Mono12", "Y12 "},
    {"Mono12p", "Y12p"},
    {"Mono16", "Y16 "},
    {"BayerBG8", "BA81"},
    {"BayerBG10", "BG10"},
    {"BayerBG10p", "BGAp"},
    {"BayerBG12", "BG12"},
    {"BayerBG12p", "BGCp"},
    {"BayerBG16", "BG16"},
    {"BayerGB8", "GBRG"},
    {"BayerGB10", "GB10"},
    {"BayerGB10p", "GBAp"},
    {"BayerGB12", "GB12"},
    {"BayerGB12p", "GBCp"},
    {"BayerGB16", "GB16"},
    {"BayerGR8", "GRBG"},
    {"BayerGR10", "BA10"},
    {"BayerGR10p", "GRAp"},
    {"BayerGR12", "BA12"},
    {"BayerGR12p", "GRCp"},
    {"BayerGR16", "BA16"},
    {"BayerRG8", "RGGB"},
    {"BayerRG10", "RG10"},
    {"BayerRG10p", "RGAp"},
    {"BayerRG12", "RG12"},
    {"BayerRG12p", "RGCp"},
    {"BayerRG16", "RG16"},
    {"BGRa8", "BGR4"},
    {"BGRa16", "RGB6"},
    {"BGR8", "BGR3"},
    {"Mono12Packed", "Y12P"},
    {"BayerBG12Packed", "BGCP"},
    {"BayerGB12Packed", "GBCP"},
    {"BayerGR12Packed", "GRCP"},
    {"BayerRG12Packed", "RGCP"},
    {"YUV422_8", "YUY2"},
    {"YCbCr422_8", "YUY2"},
    {"YCbCr411_8_CbYYCrYY", "Y411"},
    {"YUV411_8_YYUYYV", "Y412"},
    {"YCbCr422_8_CbYCrY", "UYVY"},
    {"YCbCr420_8_YY_CrCb_Semiplanar", "SGB6"},
    {"RzYUV420_8_YUV_Planar", "I420"},
    {"RzYUV420_8_YVU_Planar", "YV12"},
    {"Data8", "RAW1"},
    {"Data16", "RAW2"},
    {"Data32", "RAW4"},
    {"Data32f", "RAWf"},
    {"PolarizedADIMono8", "ADI1"},
    {"PolarizedADIMono16", "ADI2"},
    {"PolarizedADIRGB8", "ADC1"},
    {"PolarizedADIRGB16", "ADC2"},
    {"PolarizedMono8", "P180"},
    {"PolarizedMono12p", "P1Cp"},
    {"PolarizedMono16", "P116"},
    {"PolarizedMono12Packed", "P1CP"},
    {"PolarizedBayerBG8", "P280"},
    {"PolarizedBayerBG12p", "P2Cp"},
    {"PolarizedBayerBG16", "P216"},
    {"PolarizedBayerBG12Packed", "P2CP"},
    {"PolarizedQuadMono8", "PPM1"},
    {"PolarizedQuadMono16", "PPM2"},
    {"PolarizedQuadBG8", "PPB1"},
    {"PolarizedQuadBG16", "PPB2"},
    {"RzMono10g", "Y10P"},
    {"RzMono12g", "Y1DP"},
    {"RzBayerBG10g", "BGAP"},
    {"RzBayerGB10g", "GBAP"},
    {"RzBayerGR10g", "GRAP"},
    {"RzBayerRG10g", "RGAP"},
    {"RzBayerBG12g", "BGDP"},
    {"RzBayerGB12g", "GBDP"},
    {"RzBayerGR12g", "GRDP"},
    {"RzBayerRG12g", "RGDP"},
    {nullptr, "RAW3"},
    {nullptr, "MONf"},
    {nullptr, "BGf0"},
    {nullptr, "GBf0"},
    {nullptr, "BAf0"},
    {nullptr, "RGf0"},
    {nullptr, "YU8p"},
    {nullptr, "YUGp"},
    {nullptr, "YUfp"},
    {nullptr, "ADp1"},
    {nullptr, "ADp2"},
    {nullptr, "HSV3"},
    {nullptr, "HSV4"},
    {nullptr, "PWL1"},
    {nullptr, "PWL3"},
    {nullptr, "PWL2"},
    {nullptr, "MJPG"},
};

// Resolves a format name by a linear search with an exact, case-sensitive comparison. The code
// comes from this test's own table and not from the library, so the FourCC tests do not depend on
// the library's name lookup.
uint32_t code_of(const char* name)
{
    for (const auto& n : g_named)
        if (std::strcmp(n.name, name) == 0)
            return n.code;
    // Records a failure without leaving the function, since the ASSERT macros work only in
    // functions that return void. The 0 that follows is also the code of InvalidPixelFormat, so
    // without this message a misspelt name would look like a real result.
    ADD_FAILURE() << "no such name " << name;
    return 0;
}

} // namespace

// Looks up each row's code in the library and expects exactly the row's name, then checks the
// depth against the code itself.
TEST(PixelFormatTable, EveryNameAndBitDepth)
{
    // Pins the size of the table, so that a row lost while editing is noticed. The header test at
    // the end expects the same number.
    ASSERT_EQ(std::size(g_named), 312u);
    for (const auto& n : g_named) {
        const char* name = ovk_pixelformat_tostring(n.code);
        // A missing name ends the test here, with the row's name in the message, before the text
        // is compared.
        ASSERT_NE(name, nullptr) << n.name;
        EXPECT_STREQ(name, n.name);
        EXPECT_EQ(last_code(), 0);
        // Code 0 has a name but no depth: the bpp function treats it as an error, as the Bpp test
        // shows.
        if (n.code != 0) {
            // The depth is the storage size of a pixel, not its significant bits. Mono10p,
            // 0x010A0046, gives 0x0A = 10, but Mono10, 0x01100003, gives 0x10 = 16 because its
            // samples fill two bytes.
            EXPECT_EQ(ovk_pixelformat_bpp(n.code), (n.code >> 16) & 0xFF) << n.name;
        }
    }
}

// Walks each row in both directions through two pairs of functions. They agree on formats that
// have a row and differ in how fourcc_to_pfnc and fourcc_to_pixel_format report that there is
// none.
TEST(PixelFormatTable, FourccPairs)
{
    ASSERT_EQ(std::size(g_fourcc_rows), 93u);
    for (const auto& row : g_fourcc_rows) {
        const uint32_t f = fcc(row.fourcc);
        // Pipeline types without a pixel format can only be looked up by FourCC. One function then
        // answers 0, the other pixel_format_invalid.
        if (row.pixel_format == nullptr) {
            EXPECT_EQ(fourcc_to_pfnc(f), 0u) << row.fourcc;
            EXPECT_EQ(fourcc_to_pixel_format(f), pixel_format_invalid) << row.fourcc;
            // There is no format code to test the other direction with, and code_of must not be
            // given the null name.
            continue;
        }
        const uint32_t pf = code_of(row.pixel_format);
        // Going from format to FourCC is unique for each row, also for the two formats that share
        // "YUY2".
        EXPECT_EQ(pfnc_to_fourcc(pf), f) << row.pixel_format;
        EXPECT_EQ(pixel_format_to_fourcc(pf), f) << row.pixel_format;
        // Searching by FourCC finds the first row: "YUY2" is YUV422_8.
        const uint32_t back = std::strcmp(row.fourcc, "YUY2") == 0 ? ovk::pixel_format::YUV422_8 : pf;
        // A round trip therefore does not always return the starting code: YCbCr422_8, 0x0210003B,
        // becomes "YUY2" and comes back as YUV422_8, 0x02100032. Swapping these two rows in the
        // library's table would break this.
        EXPECT_EQ(fourcc_to_pfnc(f), back) << row.fourcc;
        EXPECT_EQ(fourcc_to_pixel_format(f), back) << row.fourcc;
    }
}

// Covers input that matches nothing: zero, a named format without a FourCC, the invalid marker
// itself and a FourCC that no row contains.
TEST(PixelFormatTable, LookupsOfCodesWithoutRows)
{
    EXPECT_EQ(pfnc_to_fourcc(0), 0u);
    EXPECT_EQ(pfnc_to_fourcc(ovk::pixel_format::RGB8), 0u);
    // The invalid marker is accepted as input too, and gives 0 like a format without a row.
    EXPECT_EQ(pfnc_to_fourcc(pixel_format_invalid), 0u);
    EXPECT_EQ(fourcc_to_pfnc(0), 0u);
    // "RAW3" is a listed pipeline type without a pixel format, while "ABCD" below is not listed at
    // all; callers get the same answer for both.
    EXPECT_EQ(fourcc_to_pfnc(fcc("RAW3")), 0u);
    EXPECT_EQ(fourcc_to_pixel_format(fcc("RAW3")), pixel_format_invalid);
    EXPECT_EQ(fourcc_to_pixel_format(fcc("ABCD")), pixel_format_invalid);
    EXPECT_EQ(pfnc_to_fourcc(ovk::pixel_format::YCbCr422_8), fcc("YUY2"));
    // A literal number fixes the byte order: 'Y' (0x59) lies in the lowest byte, then '8' (0x38),
    // then two '0' (0x30).
    EXPECT_EQ(fcc("Y800"), 0x30303859u);
}

// Shows that an unnamed code yields null together with error 7, whereas code 0 counts as named.
TEST(PixelFormatC, ToStringOfUnnamedCode)
{
    EXPECT_STREQ(ovk_pixelformat_tostring(0x01080001), "Mono8");
    EXPECT_STREQ(ovk_pixelformat_tostring(0), "InvalidPixelFormat");
    // The expected message pads the number to eight characters, prefix included. 0X12345 has seven
    // and gets one extra blank, while 0X108FFFF below has nine and gets none.
    EXPECT_EQ(ovk_pixelformat_tostring(0x12345), nullptr);
    EXPECT_EQ(last_code(), 7);
    EXPECT_EQ(last_text(), "ovk_pixelformat_tostring: Unexpected pixel_format  0X12345");
    EXPECT_EQ(ovk_pixelformat_tostring(0x0108FFFF), nullptr);
    EXPECT_EQ(last_text(), "ovk_pixelformat_tostring: Unexpected pixel_format 0X108FFFF");
}

// Checks the depth function on named, unnamed and invalid codes. It returns 0 on failure, so the
// last error tells why.
TEST(PixelFormatC, Bpp)
{
    // Works for codes with the top bit set as well: bits 16 to 23 of 0x810C0111 are 0x0C, which is
    // 12.
    EXPECT_EQ(ovk_pixelformat_bpp(0x810C0111), 12u);
    EXPECT_EQ(last_code(), 0);
    EXPECT_EQ(ovk_pixelformat_bpp(0x0118FFFF), 24u) << "an unnamed code still gives its depth";
    // All bits set is refused even though bits 16 to 23 would read as 255.
    EXPECT_EQ(ovk_pixelformat_bpp(0xFFFFFFFF), 0u);
    EXPECT_EQ(last_code(), 7);
    EXPECT_EQ(last_text(), "ovk_pixelformat_bpp: Invalid pixel format 0XFFFFFFFF");
    // Zero is refused too. The message pads 0X0 to eight characters, which gives five blanks after
    // the ordinary separating one.
    EXPECT_EQ(ovk_pixelformat_bpp(0), 0u);
    EXPECT_EQ(last_text(), "ovk_pixelformat_bpp: Invalid pixel format      0X0");
}

// Runs the C function and the C++ method over the same cases, so that both must produce identical
// text. The size is appended only when width and height are both non-zero, and an unnamed code is
// written as eight lower-case hex digits with leading zeros.
TEST(ImageTypeC, ToString)
{
    struct Case
    {
        OVK_IMAGE_TYPE type;
        const char* text;
    };
    const Case cases[] = {
        {{0x01080001, 640, 480}, "Mono8 (640x480)"},
        {{0x01080001, 0, 480}, "Mono8"},
        {{0x01080001, 640, 0}, "Mono8"},
        {{0x00012345, 2, 3}, "Unknown PixelFormat (0x00012345) (2x3)"},
        {{0xABCDEF01, 0, 0}, "Unknown PixelFormat (0xabcdef01)"},
    };
    for (const auto& c : cases) {
        char buffer[128];
        // The length has to be set again for each case, because the call overwrites it with the
        // size of the text.
        size_t length = sizeof buffer;
        EXPECT_TRUE(ovk_imagetype_tostring(&c.type, buffer, &length));
        EXPECT_STREQ(buffer, c.text);
        // The reported length includes the terminating zero: "Mono8" gives 6.
        EXPECT_EQ(length, std::strlen(c.text) + 1);
        EXPECT_EQ(ovk::ImageType(c.type.pixel_format, c.type.width, c.type.height).toString(), c.text);
    }
}

TEST(ImageTypeText, ToStringLeavesTheLastErrorAlone)
{
    // Messages of failed calls are built with it after the failure is known.
    EXPECT_EQ(ovk_pixelformat_tostring(0x00012345), nullptr);
    // Formatting succeeds here, yet the message of the failed call above has to survive it, so
    // toString must not go through a path that records success or failure.
    EXPECT_EQ(ovk::ImageType(0x01080001, 640, 480).toString(), "Mono8 (640x480)");
    EXPECT_EQ(last_text(), "ovk_pixelformat_tostring: Unexpected pixel_format  0X12345");
}

// Covers the calling convention for text output: bad arguments, the size query with a null buffer,
// and a buffer that is too short.
TEST(ImageTypeC, ArgumentsAndShortBuffer)
{
    const OVK_IMAGE_TYPE type{0x01080001, 640, 480};
    size_t length = 0;
    char buffer[8];
    EXPECT_FALSE(ovk_imagetype_tostring(nullptr, buffer, &length));
    EXPECT_EQ(last_text(), "ovk_imagetype_tostring: image_type == NULL");
    EXPECT_FALSE(ovk_imagetype_tostring(&type, buffer, nullptr));
    EXPECT_EQ(last_text(), "ovk_imagetype_tostring: buffer_size == NULL");
    // With a null buffer the call only reports the needed size. "Mono8 (640x480)" has 15
    // characters, which makes 16 with the terminator.
    EXPECT_TRUE(ovk_imagetype_tostring(&type, nullptr, &length));
    EXPECT_EQ(length, 16u);
    length = sizeof buffer;
    // Eight bytes cannot hold the text, so the call fails with code 50, but it still stores 16 in
    // the length so that the caller can retry with enough room.
    EXPECT_FALSE(ovk_imagetype_tostring(&type, buffer, &length));
    EXPECT_EQ(last_code(), 50);
    EXPECT_EQ(length, 16u);
}

// Checks bytes per row and bytes per image. Formats without a FourCC, code 0 among them, give 0
// for both.
TEST(ImageTypeSizes, StrideAndBufferSize)
{
    struct Case
    {
        uint32_t pixel_format;
        uint32_t width, height;
        size_t stride, size;
    };
    using namespace ovk::pixel_format;
    // A partial byte is dropped from the stride: five pixels of 12 bits are 60 bits, or 7.5 bytes,
    // and the expected stride is 7. For the 4:2:0 formats the stride describes the luma rows
    // alone, so stride times height is not the size: 640 * 480 is 307200, while the image takes
    // 460800 bytes.
    const Case cases[] = {
        {Mono8, 640, 480, 640, 640 * 480},
        {Mono16, 640, 480, 1280, 1280 * 480},
        {Mono12Packed, 5, 2, 7, 14},
        {BGRa8, 10, 3, 40, 120},
        {RzYUV420_8_YUV_Planar, 640, 480, 640, 460800},
        {RzYUV420_8_YVU_Planar, 3, 3, 3, 9 + 2 * 2},
        {YCbCr420_8_YY_CrCb_Semiplanar, 640, 480, 640, 460800},
        {RGB8, 640, 480, 0, 0}, // no FourCC
        {0, 640, 480, 0, 0},
    };
    for (const auto& c : cases) {
        const ovk::ImageType t{c.pixel_format, c.width, c.height};
        EXPECT_EQ(image_type_stride(t), c.stride) << std::hex << c.pixel_format;
        EXPECT_EQ(image_type_buffer_size(t), c.size) << std::hex << c.pixel_format;
    }
}

// Makes sure that sizes are computed in 64 bits and that the separate size check is what refuses
// them; the size functions themselves still return the true value.
TEST(ImageTypeSizes, HugeTypesAreComputedIn64BitsAndRefused)
{
    const ovk::ImageType big{ovk::pixel_format::BGRa16, 70000, 70000};
    EXPECT_EQ(image_type_stride(big), 70000u * 8u);
    // One row is 560000 bytes and the image 39200000000, far beyond 32 bits. The first factor is
    // widened so that the expectation does not wrap around either.
    EXPECT_EQ(image_type_buffer_size(big), uint64_t{70000} * 8u * 70000u);
    EXPECT_EQ(check_image_type_size(big).code(), 7);
    // Here a single row is already too large: 0x80000000 * 8 is 2^34, which would wrap to 0 in 32
    // bits and then look acceptable.
    const ovk::ImageType wide{ovk::pixel_format::BGRa16, 0x80000000u, 1};
    EXPECT_EQ(check_image_type_size(wide).code(), 7);
    EXPECT_TRUE(check_image_type_size({ovk::pixel_format::Mono8, 640, 480}).is_success());
}


// A missing FourCC on either side rules a transform out, whether the code is 0 or a named format
// such as RGB8.
TEST(PixelFormatTransforms, FormatsWithoutFourccNeverTransform)
{
    using namespace ovk::pixel_format;
    EXPECT_FALSE(ovk_pixelformat_can_transform(0, BGRa8));
    EXPECT_FALSE(ovk_pixelformat_can_transform(Mono8, 0));
    EXPECT_FALSE(ovk_pixelformat_can_transform(RGB8, BGRa8)) << "RGB8 has no FourCC";
    // "Cannot transform" is an answer and not a failure, so the last error stays at 0.
    EXPECT_EQ(last_code(), 0);
}

// Checks the argument errors first, then the usual two calls: ask for the count, then fetch the
// list.
TEST(PixelFormatTransforms, EnumerationArguments)
{
    using namespace ovk::pixel_format;
    // An arbitrary non-zero value, which makes it visible if a refused call writes to the length.
    size_t count = 5;
    OVK_PIXEL_FORMAT out[64];
    EXPECT_FALSE(ovk_pixelformat_enum_transforms(0, out, &count));
    EXPECT_EQ(last_code(), 7);
    EXPECT_EQ(last_text(), "ovk_pixelformat_enum_transforms: The source pixel format is not eligible for transformations");
    EXPECT_EQ(count, 5u) << "a failed argument check leaves the length as it was";
    EXPECT_FALSE(ovk_pixelformat_enum_transforms(Mono8, out, nullptr));
    EXPECT_EQ(last_text(), "ovk_pixelformat_enum_transforms: dest_length == NULL");

    // A size query, then the list: the raw containers never appear.
    count = 0;
    ASSERT_TRUE(ovk_pixelformat_enum_transforms(Mono8, nullptr, &count));
    // Makes sure that the list fits the fixed array before it is fetched.
    ASSERT_LE(count, std::size(out));
    const size_t needed = count;
    // The length goes in as the capacity in elements and comes back as the number written, which
    // has to equal the earlier query.
    count = std::size(out);
    ASSERT_TRUE(ovk_pixelformat_enum_transforms(Mono8, out, &count));
    EXPECT_EQ(count, needed);
    // Each listed destination must also be accepted by the single query, so the two functions
    // cannot disagree about what they offer.
    for (size_t i = 0; i < count; ++i) {
        EXPECT_NE(out[i], Data8);
        EXPECT_NE(out[i], Data16);
        EXPECT_NE(out[i], Data32);
        EXPECT_NE(out[i], Data32f);
        EXPECT_TRUE(ovk_pixelformat_can_transform(Mono8, out[i])) << std::hex << out[i];
    }
    EXPECT_EQ(last_code(), 0);
}

// Checks the conversion of an image type to the pipeline's format. A size of 0 asks for the
// computed one, while a given size such as 1000000 is taken as it is. Types without a FourCC give
// an empty format.
TEST(ImageTypeFormat, FormatOfAnImageType)
{
    using namespace ovk::pixel_format;
    struct Case
    {
        ovk::ImageType type;
        size_t size;
        img::img_format format;
    };
    // In the last row one line of 0x80000000 bytes is 2^31, one more than a signed 32-bit value
    // can hold, and the result is empty as well.
    const Case cases[] = {
        {{Mono8, 640, 480}, 0, {fcc("Y800"), 640, 480, 640 * 480}},
        {{Mono8, 640, 480}, 1000000, {fcc("Y800"), 640, 480, 1000000}},
        {{BGRa8, 4, 2}, 0, {fcc("BGR4"), 4, 2, 32}},
        {{RzYUV420_8_YUV_Planar, 640, 480}, 0, {fcc("I420"), 640, 480, 460800}},
        {{YCbCr420_8_YY_CrCb_Semiplanar, 3, 3}, 0, {fcc("SGB6"), 3, 3, 13}},
        {{RGB8, 640, 480}, 0, {}},
        {{0, 640, 480}, 0, {}},
        // Too large for the 32-bit size field: refused, never truncated.
        {{BGRa16, 70000, 70000}, 0, {}},
        {{Mono8, 0x80000000u, 1}, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(img_format_of(c.type, c.size), c.format) << c.type.toString();
}

// The public header names every code of the name table, each by its own name.
TEST(PixelFormatHeader, EveryNamedCodeHasItsConstant)
{
    // These checks run at compile time and prove that the constants are usable in constant
    // expressions and unsigned.
    static_assert(OVK_PIXEL_FORMAT_Mono8 == 0x01080001u);
    static_assert(OVK_PIXEL_FORMAT_BayerRG12p == 0x010C0059u);
    static_assert(OVK_PIXEL_FORMAT_PolarizedMono8 > 0x7FFFFFFFu, "custom codes above the enumerator range");
    // Opens the header in the source tree through a directory that the build supplies, because
    // macro names can be listed only from the text.
    std::ifstream header(std::string(OVK_SOURCE_DIR) + "/include/ovkcore.h");
    ASSERT_TRUE(header.good());
    // Matches the exact form of a definition: the name, then eight upper-case hex digits and the
    // suffix. A constant written differently is skipped here and shows up as a wrong count at the
    // end.
    const std::regex constant(R"(^#define OVK_PIXEL_FORMAT_(\w+) +\(\(OVK_PIXEL_FORMAT\)0x([0-9A-F]{8})u\)$)");
    std::map<std::string, uint32_t> by_name;
    std::set<uint32_t> codes;
    std::string line;
    while (std::getline(header, line)) {
        std::smatch m;
        // INVALID is left out so that it is neither looked up by name nor counted.
        if (!std::regex_match(line, m, constant) || m[1] == "INVALID")
            continue;
        const uint32_t code = uint32_t(std::stoul(m[2], nullptr, 16));
        // An insertion that fails means that the name was already defined; the next check does the
        // same for the code, so two names for one code are refused.
        EXPECT_TRUE(by_name.emplace(m[1], code).second) << m[1];
        EXPECT_TRUE(codes.insert(code).second) << line;
        // Ties each constant to the library: its code must have a name there, and the name must be
        // spelled like the macro's ending.
        const char* name = pixel_format_name(code);
        ASSERT_NE(name, nullptr) << line;
        EXPECT_EQ(m[1].str(), name) << line;
    }
    // 312 distinct codes, each with the table's name: the whole table.
    EXPECT_EQ(codes.size(), 312u);
}
