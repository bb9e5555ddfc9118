/*
 * Looks up 32-bit pixel format codes in two tables built at compile time: one gives a code its
 * name, the other pairs codes with FourCCs and serves both directions. The name table is sorted
 * and searched by halves, while the FourCC table follows an order of its own and is scanned from
 * the top. The tables are independent, so a code can have a name and yet no FourCC. Nothing is
 * written at run time, so the lookups need no set-up and no lock.
 */
#include "mervandl/pixel_format.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace ovk::impl {

namespace {

// One row of the name table. The rows are found by code only; there is no search by name here.
struct NamedFormat
{
    // The unsigned type matters for the order: codes from 0x81080000 up have the top bit set and
    // stand last, whereas as signed numbers they would be negative and belong first. Order is by
    // number and not by family, so Mono10 (0x01100003) comes after Mono12p (0x010C0047).
    uint32_t code;
    // Points to a string literal, which lives as long as the program; pixel_format_name hands this
    // pointer out as it is.
    const char* name;
};

// Every named code, in ascending code order (binary search).
constexpr NamedFormat g_names[] = {
    {0x00000000, "InvalidPixelFormat"},
    {0x01010037, "Mono1p"},
    {0x010100C5, "Confidence1p"},
    {0x01020038, "Mono2p"},
    {0x01040039, "Mono4p"},
    {0x0104010D, "BayerGR4p"},
    {0x0104010E, "BayerRG4p"},
    {0x0104010F, "BayerGB4p"},
    {0x01040110, "BayerBG4p"},
    {0x01080001, "Mono8"},
    {0x01080002, "Mono8s"},
    {0x01080008, "BayerGR8"},
    {0x01080009, "BayerRG8"},
    {0x0108000A, "BayerGB8"},
    {0x0108000B, "BayerBG8"},
    {0x01080067, "SCF1WBWG8"},
    {0x0108006E, "SCF1WGWB8"},
    {0x01080075, "SCF1WGWR8"},
    {0x0108007C, "SCF1WRWG8"},
    {0x010800AF, "Coord3D_A8"},
    {0x010800B0, "Coord3D_B8"},
    {0x010800B1, "Coord3D_C8"},
    {0x010800C4, "Confidence1"},
    {0x010800C6, "Confidence8"},
    {0x010800C9, "R8"},
    {0x010800CD, "G8"},
    {0x010800D1, "B8"},
    {0x01080116, "Data8"},
    {0x01080117, "Data8s"},
    {0x010A0046, "Mono10p"},
    {0x010A0052, "BayerBG10p"},
    {0x010A0054, "BayerGB10p"},
    {0x010A0056, "BayerGR10p"},
    {0x010A0058, "BayerRG10p"},
    {0x010A0069, "SCF1WBWG10p"},
    {0x010A0070, "SCF1WGWB10p"},
    {0x010A0077, "SCF1WGWR10p"},
    {0x010A007E, "SCF1WRWG10p"},
    {0x010A00CA, "R10_Deprecated"},
    {0x010A00CE, "G10_Deprecated"},
    {0x010A00D2, "B10_Deprecated"},
    {0x010A00D5, "Coord3D_A10p"},
    {0x010A00D6, "Coord3D_B10p"},
    {0x010A00D7, "Coord3D_C10p"},
    {0x010C0004, "Mono10Packed"},
    {0x010C0006, "Mono12Packed"},
    {0x010C0026, "BayerGR10Packed"},
    {0x010C0027, "BayerRG10Packed"},
    {0x010C0028, "BayerGB10Packed"},
    {0x010C0029, "BayerBG10Packed"},
    {0x010C002A, "BayerGR12Packed"},
    {0x010C002B, "BayerRG12Packed"},
    {0x010C002C, "BayerGB12Packed"},
    {0x010C002D, "BayerBG12Packed"},
    {0x010C0047, "Mono12p"},
    {0x010C0053, "BayerBG12p"},
    {0x010C0055, "BayerGB12p"},
    {0x010C0057, "BayerGR12p"},
    {0x010C0059, "BayerRG12p"},
    {0x010C006B, "SCF1WBWG12p"},
    {0x010C0072, "SCF1WGWB12p"},
    {0x010C0079, "SCF1WGWR12p"},
    {0x010C0080, "SCF1WRWG12p"},
    {0x010C00CB, "R12_Deprecated"},
    {0x010C00CF, "G12_Deprecated"},
    {0x010C00D3, "B12_Deprecated"},
    {0x010C00D8, "Coord3D_A12p"},
    {0x010C00D9, "Coord3D_B12p"},
    {0x010C00DA, "Coord3D_C12p"},
    {0x010E0104, "Mono14p"},
    {0x010E0105, "BayerGR14p"},
    {0x010E0106, "BayerRG14p"},
    {0x010E0107, "BayerGB14p"},
    {0x010E0108, "BayerBG14p"},
    {0x01100003, "Mono10"},
    {0x01100005, "Mono12"},
    {0x01100007, "Mono16"},
    {0x0110000C, "BayerGR10"},
    {0x0110000D, "BayerRG10"},
    {0x0110000E, "BayerGB10"},
    {0x0110000F, "BayerBG10"},
    {0x01100010, "BayerGR12"},
    {0x01100011, "BayerRG12"},
    {0x01100012, "BayerGB12"},
    {0x01100013, "BayerBG12"},
    {0x01100025, "Mono14"},
    {0x0110002E, "BayerGR16"},
    {0x0110002F, "BayerRG16"},
    {0x01100030, "BayerGB16"},
    {0x01100031, "BayerBG16"},
    {0x01100068, "SCF1WBWG10"},
    {0x0110006A, "SCF1WBWG12"},
    {0x0110006C, "SCF1WBWG14"},
    {0x0110006D, "SCF1WBWG16"},
    {0x0110006F, "SCF1WGWB10"},
    {0x01100071, "SCF1WGWB12"},
    {0x01100073, "SCF1WGWB14"},
    {0x01100074, "SCF1WGWB16"},
    {0x01100076, "SCF1WGWR10"},
    {0x01100078, "SCF1WGWR12"},
    {0x0110007A, "SCF1WGWR14"},
    {0x0110007B, "SCF1WGWR16"},
    {0x0110007D, "SCF1WRWG10"},
    {0x0110007F, "SCF1WRWG12"},
    {0x01100081, "SCF1WRWG14"},
    {0x01100082, "SCF1WRWG16"},
    {0x011000B6, "Coord3D_A16"},
    {0x011000B7, "Coord3D_B16"},
    {0x011000B8, "Coord3D_C16"},
    {0x011000C7, "Confidence16"},
    {0x011000CC, "R16"},
    {0x011000D0, "G16"},
    {0x011000D4, "B16"},
    {0x01100109, "BayerGR14"},
    {0x0110010A, "BayerRG14"},
    {0x0110010B, "BayerGB14"},
    {0x0110010C, "BayerBG14"},
    {0x01100118, "Data16"},
    {0x01100119, "Data16s"},
    {0x01100127, "R10"},
    {0x01100128, "R12"},
    {0x01100129, "G10"},
    {0x0110012A, "G12"},
    {0x0110012B, "B10"},
    {0x0110012C, "B12"},
    {0x012000BD, "Coord3D_A32f"},
    {0x012000BE, "Coord3D_B32f"},
    {0x012000BF, "Coord3D_C32f"},
    {0x012000C8, "Confidence32f"},
    {0x01200111, "Mono32"},
    {0x0120011A, "Data32"},
    {0x0120011B, "Data32s"},
    {0x0120011C, "Data32f"},
    {0x0140011D, "Data64"},
    {0x0140011E, "Data64s"},
    {0x0140011F, "Data64f"},
    {0x01400120, "Coord3D_A64f"},
    {0x01400121, "Coord3D_B64f"},
    {0x01400122, "Coord3D_C64f"},
    {0x020C001E, "YUV411_8_UYYVYY"},
    {0x020C003C, "YCbCr411_8_CbYYCrYY"},
    {0x020C003F, "YCbCr601_411_8_CbYYCrYY"},
    {0x020C0042, "YCbCr709_411_8_CbYYCrYY"},
    {0x020C005A, "YUV411_8_YYUYYV"},
    {0x020C00F9, "YCbCr2020_411_8_CbYYCrYY"},
    {0x020C0112, "YCbCr420_8_YY_CbCr_Semiplanar"},
    {0x020C0114, "YCbCr420_8_YY_CrCb_Semiplanar"},
    {0x0210001F, "YUV422_8_UYVY"},
    {0x02100032, "YUV422_8"},
    {0x02100035, "RGB565p"},
    {0x02100036, "BGR565p"},
    {0x0210003B, "YCbCr422_8"},
    {0x0210003E, "YCbCr601_422_8"},
    {0x02100041, "YCbCr709_422_8"},
    {0x02100043, "YCbCr422_8_CbYCrY"},
    {0x02100044, "YCbCr601_422_8_CbYCrY"},
    {0x02100045, "YCbCr709_422_8_CbYCrY"},
    {0x021000A5, "BiColorRGBG8"},
    {0x021000A6, "BiColorBGRG8"},
    {0x021000B4, "Coord3D_AC8"},
    {0x021000B5, "Coord3D_AC8_Planar"},
    {0x021000FA, "YCbCr2020_422_8"},
    {0x021000FB, "YCbCr2020_422_8_CbYCrY"},
    {0x02100113, "YCbCr422_8_YY_CbCr_Semiplanar"},
    {0x02100115, "YCbCr422_8_YY_CrCb_Semiplanar"},
    {0x02140087, "YCbCr422_10p"},
    {0x0214008E, "YCbCr601_422_10p"},
    {0x02140096, "YCbCr709_422_10p"},
    {0x0214009A, "YCbCr422_10p_CbYCrY"},
    {0x0214009E, "YCbCr601_422_10p_CbYCrY"},
    {0x021400A2, "YCbCr709_422_10p_CbYCrY"},
    {0x021400A8, "BiColorRGBG10p"},
    {0x021400AA, "BiColorBGRG10p"},
    {0x021400F0, "Coord3D_AC10p"},
    {0x021400F1, "Coord3D_AC10p_Planar"},
    {0x021400FE, "YCbCr2020_422_10p"},
    {0x021400FF, "YCbCr2020_422_10p_CbYCrY"},
    {0x02180014, "RGB8"},
    {0x02180015, "BGR8"},
    {0x02180020, "YUV8_UYV"},
    {0x02180021, "RGB8_Planar"},
    {0x0218003A, "YCbCr8_CbYCr"},
    {0x0218003D, "YCbCr601_8_CbYCr"},
    {0x02180040, "YCbCr709_8_CbYCr"},
    {0x0218005B, "YCbCr8"},
    {0x02180088, "YCbCr422_12p"},
    {0x02180090, "YCbCr601_422_12p"},
    {0x02180098, "YCbCr709_422_12p"},
    {0x0218009C, "YCbCr422_12p_CbYCrY"},
    {0x021800A0, "YCbCr601_422_12p_CbYCrY"},
    {0x021800A4, "YCbCr709_422_12p_CbYCrY"},
    {0x021800AC, "BiColorRGBG12p"},
    {0x021800AE, "BiColorBGRG12p"},
    {0x021800B2, "Coord3D_ABC8"},
    {0x021800B3, "Coord3D_ABC8_Planar"},
    {0x021800F2, "Coord3D_AC12p"},
    {0x021800F3, "Coord3D_AC12p_Planar"},
    {0x021800F4, "YCbCr2020_8_CbYCr"},
    {0x02180102, "YCbCr2020_422_12p"},
    {0x02180103, "YCbCr2020_422_12p_CbYCrY"},
    {0x021E0048, "BGR10p"},
    {0x021E005C, "RGB10p"},
    {0x021E0084, "YCbCr10p_CbYCr"},
    {0x021E008A, "YCbCr601_10p_CbYCr"},
    {0x021E0092, "YCbCr709_10p_CbYCr"},
    {0x021E00DB, "Coord3D_ABC10p"},
    {0x021E00DC, "Coord3D_ABC10p_Planar"},
    {0x021E00F6, "YCbCr2020_10p_CbYCr"},
    {0x02200016, "RGBa8"},
    {0x02200017, "BGRa8"},
    {0x0220001C, "RGB10V1Packed"},
    {0x0220001D, "RGB10p32"},
    {0x02200065, "YCbCr422_10"},
    {0x02200066, "YCbCr422_12"},
    {0x0220008D, "YCbCr601_422_10"},
    {0x0220008F, "YCbCr601_422_12"},
    {0x02200095, "YCbCr709_422_10"},
    {0x02200097, "YCbCr709_422_12"},
    {0x02200099, "YCbCr422_10_CbYCrY"},
    {0x0220009B, "YCbCr422_12_CbYCrY"},
    {0x0220009D, "YCbCr601_422_10_CbYCrY"},
    {0x0220009F, "YCbCr601_422_12_CbYCrY"},
    {0x022000A1, "YCbCr709_422_10_CbYCrY"},
    {0x022000A3, "YCbCr709_422_12_CbYCrY"},
    {0x022000A7, "BiColorRGBG10"},
    {0x022000A9, "BiColorBGRG10"},
    {0x022000AB, "BiColorRGBG12"},
    {0x022000AD, "BiColorBGRG12"},
    {0x022000BB, "Coord3D_AC16"},
    {0x022000BC, "Coord3D_AC16_Planar"},
    {0x022000FC, "YCbCr2020_422_10"},
    {0x022000FD, "YCbCr2020_422_10_CbYCrY"},
    {0x02200100, "YCbCr2020_422_12"},
    {0x02200101, "YCbCr2020_422_12_CbYCrY"},
    {0x02240034, "RGB12V1Packed"},
    {0x02240049, "BGR12p"},
    {0x0224005D, "RGB12p"},
    {0x02240086, "YCbCr12p_CbYCr"},
    {0x0224008C, "YCbCr601_12p_CbYCr"},
    {0x02240094, "YCbCr709_12p_CbYCr"},
    {0x022400DE, "Coord3D_ABC12p"},
    {0x022400DF, "Coord3D_ABC12p_Planar"},
    {0x022400F8, "YCbCr2020_12p_CbYCr"},
    {0x0228004D, "BGRa10p"},
    {0x02280060, "RGBa10p"},
    {0x02300018, "RGB10"},
    {0x02300019, "BGR10"},
    {0x0230001A, "RGB12"},
    {0x0230001B, "BGR12"},
    {0x02300022, "RGB10_Planar"},
    {0x02300023, "RGB12_Planar"},
    {0x02300024, "RGB16_Planar"},
    {0x02300033, "RGB16"},
    {0x0230004A, "BGR14"},
    {0x0230004B, "BGR16"},
    {0x0230004F, "BGRa12p"},
    {0x0230005E, "RGB14"},
    {0x02300062, "RGBa12p"},
    {0x02300083, "YCbCr10_CbYCr"},
    {0x02300085, "YCbCr12_CbYCr"},
    {0x02300089, "YCbCr601_10_CbYCr"},
    {0x0230008B, "YCbCr601_12_CbYCr"},
    {0x02300091, "YCbCr709_10_CbYCr"},
    {0x02300093, "YCbCr709_12_CbYCr"},
    {0x023000B9, "Coord3D_ABC16"},
    {0x023000BA, "Coord3D_ABC16_Planar"},
    {0x023000F5, "YCbCr2020_10_CbYCr"},
    {0x023000F7, "YCbCr2020_12_CbYCr"},
    {0x0240004C, "BGRa10"},
    {0x0240004E, "BGRa12"},
    {0x02400050, "BGRa14"},
    {0x02400051, "BGRa16"},
    {0x0240005F, "RGBa10"},
    {0x02400061, "RGBa12"},
    {0x02400063, "RGBa14"},
    {0x02400064, "RGBa16"},
    {0x024000C2, "Coord3D_AC32f"},
    {0x024000C3, "Coord3D_AC32f_Planar"},
    {0x026000C0, "Coord3D_ABC32f"},
    {0x026000C1, "Coord3D_ABC32f_Planar"},
    {0x02800125, "Coord3D_AC64f"},
    {0x02800126, "Coord3D_AC64f_Planar"},
    {0x02C00123, "Coord3D_ABC64f"},
    {0x02C00124, "Coord3D_ABC64f_Planar"},
    {0x8108000A, "PolarizedMono8"},
    {0x8108000D, "PolarizedBayerBG8"},
    {0x810A0110, "RzMono10g"},
    {0x810A0114, "RzBayerBG10g"},
    {0x810A0115, "RzBayerGB10g"},
    {0x810A0116, "RzBayerGR10g"},
    {0x810A0117, "RzBayerRG10g"},
    {0x810C000B, "PolarizedMono12p"},
    {0x810C000E, "PolarizedBayerBG12p"},
    {0x810C0010, "PolarizedMono12Packed"},
    {0x810C0011, "PolarizedBayerBG12Packed"},
    {0x810C0111, "RzMono12g"},
    {0x810C0118, "RzBayerBG12g"},
    {0x810C0119, "RzBayerGB12g"},
    {0x810C011A, "RzBayerGR12g"},
    {0x810C011B, "RzBayerRG12g"},
    {0x8110000C, "PolarizedMono16"},
    {0x8110000F, "PolarizedBayerBG16"},
    {0x820C0120, "RzYUV420_8_YUV_Planar"},
    {0x820C0121, "RzYUV420_8_YVU_Planar"},
    {0x82200100, "PolarizedADIMono8"},
    {0x82200104, "PolarizedQuadMono8"},
    {0x82200106, "PolarizedQuadBG8"},
    {0x82400101, "PolarizedADIMono16"},
    {0x82400102, "PolarizedADIRGB8"},
    {0x82400105, "PolarizedQuadMono16"},
    {0x82400107, "PolarizedQuadBG16"},
    {0x82800103, "PolarizedADIRGB16"},
};

// Guards against a row lost or added by accident: whoever changes the table must change this
// number too.
static_assert(std::size(g_names) == 312);

// Tells whether the codes rise strictly from row to row, which is what the binary search in
// pixel_format_name relies on. Being constexpr, it can run inside the static_assert below and
// costs nothing at run time.
constexpr bool names_sorted()
{
    // Starts at 1 because each row is compared with the one before it. The test is >= and not >,
    // so a duplicate fails as well: a second row with 0x01080001 would compare equal to the first
    // and end the loop with false. Without that, one of the two names could never be found.
    for (size_t i = 1; i < std::size(g_names); ++i)
        if (g_names[i - 1].code >= g_names[i].code)
            return false;
    return true;
}
// A row inserted in the wrong place stops the build here. At run time the same mistake would only
// show as a known code that is sometimes reported as having no name.
static_assert(names_sorted());

// Links a pixel format to a FourCC for both directions. The relation is not one to one: YUV422_8
// and YCbCr422_8 both have YUY2, and the rows at the end of the table have a FourCC but share the
// pixel format 0.
struct FourccPair
{
    uint32_t pixel_format; // 0: a pipeline type without pixel format
    // Compared as a whole number, so letter case counts: Y12p is Mono12p, but Y12P is
    // Mono12Packed.
    uint32_t fourcc;
};

// Turns a four-character literal into its number during compilation. The parameter type accepts
// only arrays of five characters, four plus the terminator, so a literal of the wrong length does
// not compile. Short codes therefore carry their blank: "Y10 " fits, "Y10" does not.
constexpr uint32_t fcc(const char (&s)[5])
{
    // Only the four characters go in; the terminator s[4] is left out.
    return make_fourcc(s[0], s[1], s[2], s[3]);
}

// Searched linearly from the first row in both directions; the first match wins.
constexpr FourccPair g_fourccs[] = {
    {0x01080001, fcc("Y800")}, // Mono8
    {0x01100003, fcc("Y10 ")}, // Mono10
    {0x010A0046, fcc("Y10p")}, // Mono10p
    {0x01100005, fcc("Y12 ")}, // Mono12
    {0x010C0047, fcc("Y12p")}, // Mono12p
    {0x01100007, fcc("Y16 ")}, // Mono16
    {0x0108000B, fcc("BA81")}, // BayerBG8
    {0x0110000F, fcc("BG10")}, // BayerBG10
    {0x010A0052, fcc("BGAp")}, // BayerBG10p
    {0x01100013, fcc("BG12")}, // BayerBG12
    {0x010C0053, fcc("BGCp")}, // BayerBG12p
    {0x01100031, fcc("BG16")}, // BayerBG16
    {0x0108000A, fcc("GBRG")}, // BayerGB8
    {0x0110000E, fcc("GB10")}, // BayerGB10
    {0x010A0054, fcc("GBAp")}, // BayerGB10p
    {0x01100012, fcc("GB12")}, // BayerGB12
    {0x010C0055, fcc("GBCp")}, // BayerGB12p
    {0x01100030, fcc("GB16")}, // BayerGB16
    {0x01080008, fcc("GRBG")}, // BayerGR8
    {0x0110000C, fcc("BA10")}, // BayerGR10
    {0x010A0056, fcc("GRAp")}, // BayerGR10p
    {0x01100010, fcc("BA12")}, // BayerGR12
    {0x010C0057, fcc("GRCp")}, // BayerGR12p
    {0x0110002E, fcc("BA16")}, // BayerGR16
    {0x01080009, fcc("RGGB")}, // BayerRG8
    {0x0110000D, fcc("RG10")}, // BayerRG10
    {0x010A0058, fcc("RGAp")}, // BayerRG10p
    {0x01100011, fcc("RG12")}, // BayerRG12
    {0x010C0059, fcc("RGCp")}, // BayerRG12p
    {0x0110002F, fcc("RG16")}, // BayerRG16
    {0x02200017, fcc("BGR4")}, // BGRa8
    {0x02400051, fcc("RGB6")}, // BGRa16
    {0x02180015, fcc("BGR3")}, // BGR8
    {0x010C0006, fcc("Y12P")}, // Mono12Packed
    {0x010C002D, fcc("BGCP")}, // BayerBG12Packed
    {0x010C002C, fcc("GBCP")}, // BayerGB12Packed
    {0x010C002A, fcc("GRCP")}, // BayerGR12Packed
    {0x010C002B, fcc("RGCP")}, // BayerRG12Packed
    {0x02100032, fcc("YUY2")}, // YUV422_8
    {0x0210003B, fcc("YUY2")}, // YCbCr422_8
    {0x020C003C, fcc("Y411")}, // YCbCr411_8_CbYYCrYY
    {0x020C005A, fcc("Y412")}, // YUV411_8_YYUYYV
    {0x02100043, fcc("UYVY")}, // YCbCr422_8_CbYCrY
    {0x020C0114, fcc("SGB6")}, // YCbCr420_8_YY_CrCb_Semiplanar
    {0x820C0120, fcc("I420")}, // RzYUV420_8_YUV_Planar
    {0x820C0121, fcc("YV12")}, // RzYUV420_8_YVU_Planar
    {0x01080116, fcc("RAW1")}, // Data8
    {0x01100118, fcc("RAW2")}, // Data16
    {0x0120011A, fcc("RAW4")}, // Data32
    {0x0120011C, fcc("RAWf")}, // Data32f
    {0x82200100, fcc("ADI1")}, // PolarizedADIMono8
    {0x82400101, fcc("ADI2")}, // PolarizedADIMono16
    {0x82400102, fcc("ADC1")}, // PolarizedADIRGB8
    {0x82800103, fcc("ADC2")}, // PolarizedADIRGB16
    {0x8108000A, fcc("P180")}, // PolarizedMono8
    {0x810C000B, fcc("P1Cp")}, // PolarizedMono12p
    {0x8110000C, fcc("P116")}, // PolarizedMono16
    {0x810C0010, fcc("P1CP")}, // PolarizedMono12Packed
    {0x8108000D, fcc("P280")}, // PolarizedBayerBG8
    {0x810C000E, fcc("P2Cp")}, // PolarizedBayerBG12p
    {0x8110000F, fcc("P216")}, // PolarizedBayerBG16
    {0x810C0011, fcc("P2CP")}, // PolarizedBayerBG12Packed
    {0x82200104, fcc("PPM1")}, // PolarizedQuadMono8
    {0x82400105, fcc("PPM2")}, // PolarizedQuadMono16
    {0x82200106, fcc("PPB1")}, // PolarizedQuadBG8
    {0x82400107, fcc("PPB2")}, // PolarizedQuadBG16
    {0x810A0110, fcc("Y10P")}, // RzMono10g
    {0x810C0111, fcc("Y1DP")}, // RzMono12g
    {0x810A0114, fcc("BGAP")}, // RzBayerBG10g
    {0x810A0115, fcc("GBAP")}, // RzBayerGB10g
    {0x810A0116, fcc("GRAP")}, // RzBayerGR10g
    {0x810A0117, fcc("RGAP")}, // RzBayerRG10g
    {0x810C0118, fcc("BGDP")}, // RzBayerBG12g
    {0x810C0119, fcc("GBDP")}, // RzBayerGB12g
    {0x810C011A, fcc("GRDP")}, // RzBayerGR12g
    {0x810C011B, fcc("RGDP")}, // RzBayerRG12g
    {0, fcc("RAW3")}, // no pixel format
    {0, fcc("MONf")}, // no pixel format
    {0, fcc("BGf0")}, // no pixel format
    {0, fcc("GBf0")}, // no pixel format
    {0, fcc("BAf0")}, // no pixel format
    {0, fcc("RGf0")}, // no pixel format
    {0, fcc("YU8p")}, // no pixel format
    {0, fcc("YUGp")}, // no pixel format
    {0, fcc("YUfp")}, // no pixel format
    {0, fcc("ADp1")}, // no pixel format
    {0, fcc("ADp2")}, // no pixel format
    {0, fcc("HSV3")}, // no pixel format
    {0, fcc("HSV4")}, // no pixel format
    {0, fcc("PWL1")}, // no pixel format
    {0, fcc("PWL3")}, // no pixel format
    {0, fcc("PWL2")}, // no pixel format
    {0, fcc("MJPG")}, // no pixel format
};

// As for the names, this ties the number of rows to a deliberate change: 76 rows with a pixel
// format and 17 without. The order is not checked here, although it matters: the first of two rows
// with the same FourCC decides what fourcc_to_pfnc returns.
static_assert(std::size(g_fourccs) == 93);

} // namespace

// Returns the name of a code, or null when the table has no such code, so callers must test the
// result before they print it. Code 0 is not such a case: it has a row of its own and gives
// "InvalidPixelFormat". The text is static and must not be freed.
const char* pixel_format_name(uint32_t code) noexcept
{
    // Finds the first row whose code is not below the wanted one, in about 9 comparisons for 312
    // rows. The comparison takes a row on the left and a bare code on the right, which spares
    // building a dummy row.
    const auto it = std::lower_bound(std::begin(g_names), std::end(g_names), code,
                                     [](const NamedFormat& n, uint32_t c) { return n.code < c; });
    // lower_bound also answers for codes that are missing, so the row must be checked. For
    // 0x01080003 it stops at 0x01080008 (BayerGR8), the codes differ and the result is null. For a
    // code above the last row, 0x82800103, it returns the end, which must be tested first because
    // it cannot be dereferenced.
    return it != std::end(g_names) && it->code == code ? it->name : nullptr;
}

// Gives the FourCC of a pixel format, or 0 when there is none. A format with a name may still give
// 0: RGB8 (0x02180014) is in the name table but has no row here.
uint32_t pfnc_to_fourcc(uint32_t pixel_format) noexcept
{
    // Without this test, 0 would match the first row that has no pixel format and come back as
    // RAW3.
    if (pixel_format == 0)
        return 0; // rows without pixel format never match
    // A linear scan, since the rows are not sorted by code: Mono10 (0x01100003) stands before
    // Mono10p (0x010A0046). Mono10p is found in the third row, while an unknown code passes all
    // 93.
    for (const auto& row : g_fourccs)
        if (row.pixel_format == pixel_format)
            return row.fourcc;
    return 0;
}

// The same answer as pfnc_to_fourcc, with 0 for a format that has no FourCC. Its counterpart
// fourcc_to_pixel_format differs from its own pfnc variant in the failure value, so the two pairs
// are not symmetrical.
uint32_t pixel_format_to_fourcc(uint32_t pixel_format) noexcept
{
    return pfnc_to_fourcc(pixel_format);
}

// The way back from a FourCC. It does not always undo pfnc_to_fourcc: YCbCr422_8 (0x0210003B)
// gives YUY2, and YUY2 gives YUV422_8 (0x02100032), whose row comes first. Swapping those two rows
// would change the answer for YUY2.
uint32_t fourcc_to_pfnc(uint32_t fourcc) noexcept
{
    // Zero means no FourCC, as in the result of pfnc_to_fourcc, so it can be passed straight back
    // in and stays 0.
    if (fourcc == 0)
        return 0;
    // A match may itself hold 0: MJPG is found in the last row and returns 0, just as a FourCC
    // that is in no row does. A caller cannot tell a known type without pixel format from an
    // unknown one.
    for (const auto& row : g_fourccs)
        if (row.fourcc == fourcc)
            return row.pixel_format;
    return 0;
}

// For callers that expect pixel_format_invalid instead of 0 when a FourCC has no pixel format.
uint32_t fourcc_to_pixel_format(uint32_t fourcc) noexcept
{
    const uint32_t pixel_format = fourcc_to_pfnc(fourcc);
    // Both kinds of 0 end here, the unknown FourCC and the known one without pixel format such as
    // MJPG. Any other value passes unchanged: Y800 gives 0x01080001.
    return pixel_format != 0 ? pixel_format : pixel_format_invalid;
}

} // namespace ovk::impl
