#pragma once
// Keyword enumerations of GenICam XML, node kinds and the evaluation flags word.

#include <cstdint>

namespace GenICam {

enum class NodeType_t : uint32_t {
    Integer = 0,
    Float = 1,
    Enumeration = 2,
    Boolean = 3,
    String = 4,
    Command = 5,
    Category = 6,
    Register = 7,
    Port = 8,
    EnumEntry = 9,
};

enum class Access_t : uint8_t { RW = 0, RO = 1, WO = 2 };
enum class CachingMode_t : uint8_t { WriteThrough = 0, WriteAround = 1, NoCache = 2 };
enum class DisplayNotation_t : uint32_t { Automatic = 0, Fixed = 1, Scientific = 2 };
enum class Endianess_t : uint8_t { LittleEndian = 0, BigEndian = 1 };
enum class FloatRepresentation_t : uint32_t { Linear = 0, Logarithmic = 1, PureNumber = 2 };
enum class IntRepresentation_t : uint32_t {
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPV4Address = 5,
    MACAddress = 6,
};
// Texts "-1", "0" and "+1".
enum class MergePriority_t : uint32_t { Minus1 = 0, Zero = 1, Plus1 = 2 };
enum class NameSpace_t : uint32_t { Custom = 0, Standard = 1 };
enum class Sign_t : uint8_t { Signed = 0, Unsigned = 1 };
enum class Slope_t : uint32_t { Increasing = 0, Decreasing = 1, Varying = 2, Automatic = 3 };
enum class StandardNameSpace_t : uint32_t {
    None = 0,
    IIDC = 1,
    GEV = 2,
    CL = 3,
    U3V = 4,
    CXP = 5,
    CLHS = 6,
};
enum class Visibility_t : uint32_t { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3 };
enum class YesNo_t : uint32_t { Yes = 0, No = 1 };

// Bits of the flags word that every node read, write and evaluation carries and
// hands on unchanged to every node it reaches.
namespace eval_flags {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t cache_only = 0x100;      // answer from the register cache only
inline constexpr uint32_t bypass_cache = 0x200;    // go to the device, leave the cache alone
inline constexpr uint32_t no_value_checks = 0x400; // skip valid set, range and increment tests
inline constexpr uint32_t no_state_checks = 0x800; // skip implemented/available/lock/access tests
inline constexpr uint32_t string_raw = 0x1000;     // StringReg bytes without NUL handling
inline constexpr uint32_t ignore_lock = 0x2000;    // write even when pIsLocked reads true
} // namespace eval_flags

} // namespace GenICam
