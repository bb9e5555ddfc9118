/*
 * Translates error codes between three numbering schemes: GenTL result codes, the GenICam engine's
 * 0x8000xxxx values, and errno values carried by std::error_code. Three switch tables do the
 * mapping, and the public functions wrap them. Going from GenTL to the engine merges several codes
 * into one, so a round trip can change a code: -1017 becomes 0x80000011, which comes back as
 * -1009. Codes of any other category are offered to a process-wide table of translators, which are
 * tried in the order of registration.
 */
#include "gentl_consumer/gentl_error.h"

#include <array>
#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "genicam_parser/genicam_error.h"

namespace GenTL {

namespace {

// Returns a string literal, so the pointer stays valid and is not freed. Null means the code has
// no fixed name, and the caller must then build a text of its own.
const char* known_error_name(int32_t code) noexcept
{
    switch (code) {
    case 0: return "No Error";
    case -1001: return "Generic Error";
    case -1002: return "GCInitLib was not called";
    case -1003: return "Function is not implemented";
    case -1004: return "Resource in use";
    case -1005: return "Access Denied";
    case -1006: return "Invalid Handle";
    case -1007: return "Invalid ID specified";
    case -1008: return "No Data";
    case -1009: return "Invalid Parameter";
    case -1010: return "IO Error";
    case -1011: return "Timeout";
    case -1012: return "Operation Aborted";
    case -1013: return "Invalid Buffer";
    case -1014: return "Not Available";
    case -1015: return "Invalid Address";
    case -1016: return "Buffer too small";
    case -1017: return "Invalid Index";
    case -1018: return "Error parsing chunk data";
    case -1019: return "Invalid Value specified";
    case -1020: return "Resource Exhausted";
    case -1021: return "Out of memory";
    case -1022: return "Busy";
    case -1023: return "Ambiguous";
    default: return nullptr;
    }
}

// Maps many codes to few: six argument-like codes share 0x80000011. Codes without a case, such as
// -1010, -1012 or a custom -10000, fall to 0x80000001, so their distinction survives only in the
// GenTL code itself.
uint32_t genicam_code_of(int32_t code) noexcept
{
    switch (code) {
    case 0: return 0;
    case -1021: return 0x80000006; // out of memory
    case -1020: return 0x80000007; // resource exhausted
    case -1019:
    case -1017:
    case -1013:
    case -1009:
    case -1007:
    case -1006: return 0x80000011; // invalid parameter
    case -1016: return 0x80000010; // buffer too small
    case -1015: return 0x80000012; // invalid address
    case -1014:
    case -1008:
    case -1002: return 0x80000008; // no data
    case -1011: return 0x80000002; // timeout
    case -1005:
    case -1004: return 0x80000005; // access denied
    case -1003: return 0x80000004; // not implemented
    default: return 0x80000001;    // generic error
    }
}

// Goes the other way but is no exact inverse. Where the table above merged codes, one
// representative comes back: -1004 becomes 0x80000005 and returns as -1005.
int32_t gentl_code_of_genicam(uint32_t value) noexcept
{
    switch (value) {
    case 0x80000002: return -1011;
    case 0x80000004: return -1003;
    case 0x80000005: return -1005;
    case 0x80000006: return -1021;
    case 0x80000007: return -1020;
    case 0x80000008: return -1008;
    case 0x80000010: return -1016;
    case 0x80000011: return -1009;
    case 0x80000012: return -1015;
    case 0x80000013: return -1009;
    case 0x80000101: return -1008;
    case 0x80000102: return -1009;
    case 0x80000110: return -1009;
    case 0x80000111:
    case 0x80000112:
    case 0x80000113: return -1005;
    case 0x80000114:
    case 0x80000115: return -1009;
    case 0x80000116: return -1008;
    case 0x80000117: return -1009;
    default: return -1001; // generic, device lost, formula and document failures
    }
}

// Meant for values of std::generic_category only. ENODEV gives the custom code -10000, which has
// no entry in the name table, so its text must come from the message.
int32_t gentl_code_of_errno(int value) noexcept
{
    switch (value) {
    case EIO: return -1010;
    case ENOMEM: return -1021;
    case EACCES: return -1005;
    case ENODEV: return -10000;
    case EINVAL: return -1009;
    case ERANGE: return -1009;
    case EOPNOTSUPP: return -1003;
    case EADDRNOTAVAIL: return -1015;
    case ENOBUFS: return -1016;
    case ENOTCONN: return -1008;
    case ETIMEDOUT: return -1011;
    default: return -1001;
    }
}

// The capacity is fixed, so registration allocates nothing and can be noexcept.
constexpr std::size_t translator_slots = 16;
// Atomic slots: a translator may be registered while another thread converts
// an error, and two registrations must not take the same slot.
std::array<std::atomic<Util::error_translator_fn>, translator_slots> g_translators{};

} // namespace

std::string gc_error_name(int32_t code)
{
    // A null name leads to the numeric form, for example "Unknown Error ID: -10000".
    if (const char* name = known_error_name(code))
        return name;
    return fmt::format("Unknown Error ID: {}", code);
}

std::string gentl_error_text(const Error& error)
{
    return error.message.empty() ? gc_error_name(error.code) : error.message;
}

std::error_code to_error_code(int32_t code)
{
    // Success returns a default std::error_code, whose category is not the engine's. It tests
    // false like any zero code, but callers should test it rather than compare categories.
    if (code == 0)
        return {};
    return GenICam::impl::make_error_code(genicam_code_of(code));
}

std::error_code to_error_code(const Error& error)
{
    return to_error_code(error.code);
}

Error from_error_code(const std::error_code& ec)
{
    const int value = ec.value();
    // Zero is success in any category, so it is settled before the category is looked at and no
    // translator sees it.
    if (value == 0)
        return {};
    // The engine's values have the top bit set, so the int inside std::error_code is negative. The
    // cast restores the unsigned value: -2147483646 becomes 0x80000002, which maps to -1011.
    if (ec.category() == GenICam::impl::genicam_category())
        return {gentl_code_of_genicam(static_cast<uint32_t>(value)), ec.message()};
    // This compares category identity. A std::system_category code is not taken here, even if its
    // number is an errno value, and goes on to the translators.
    if (ec.category() == std::generic_category()) {
        const int32_t code = gentl_code_of_errno(value);
        // For EIO the message stays empty, so gentl_error_text shows "IO Error" from the name
        // table instead of the category's text.
        return {code, value == EIO ? std::string{} : ec.message()};
    }
    for (const auto& slot : g_translators) {
        // Slots fill from the front and are not cleared again, so the first empty one ends the
        // list. The acquire load pairs with the exchange in register_error_translator.
        const auto translator = slot.load(std::memory_order_acquire);
        if (!translator)
            break;
        // The first translator that returns a value wins; nullopt passes the code to the next one.
        if (auto translated = translator(ec))
            return *std::move(translated);
    }
    // Nobody claimed the code, so only its text survives beside the generic -1001.
    return {-1001, ec.message()};
}

namespace Util {

void register_error_translator(error_translator_fn translator) noexcept
{
    for (auto& slot : g_translators) {
        // Must be reset for each slot: a failed exchange overwrites it with the pointer it found,
        // and the next slot would then be compared with that pointer instead of null.
        Util::error_translator_fn empty = nullptr;
        if (slot.compare_exchange_strong(empty, translator, std::memory_order_acq_rel))
            return;
    }
}

} // namespace Util

} // namespace GenTL
