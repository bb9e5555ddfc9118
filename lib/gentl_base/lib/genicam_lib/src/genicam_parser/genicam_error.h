#pragma once
// Error codes and log hooks of the GenICam engine.
//
// Every fallible engine operation reports failure as a std::error_code of the
// "GenICam Error" category; value-producing operations return
// GenICam::expected<T>. The engine logs only through the process-wide hooks
// below, which the core library points at its own logger.

#include <cstdint>
#include <expected>
#include <source_location>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace GenICam {

template <class T>
using expected = std::expected<T, std::error_code>;

namespace impl {

enum class engine_error_code : uint32_t {
    success = 0,
    generic_error = 0x80000001,
    timeout = 0x80000002,
    device_lost = 0x80000003,
    not_implemented = 0x80000004,
    access_denied = 0x80000005,
    out_of_memory = 0x80000006,
    resource_exhausted = 0x80000007,
    no_data = 0x80000008,
    buffer_too_small = 0x80000010,
    invalid_parameter = 0x80000011,
    invalid_address = 0x80000012,
    bad_alignment = 0x80000013,
    cache_fetch_failed = 0x80000101,
    index_out_of_range = 0x80000102,
    formula_parse_error = 0x80000103,
    invalid_document = 0x80000104,
    value_out_of_range = 0x80000110,
    node_not_implemented = 0x80000111,
    node_locked = 0x80000112,
    node_not_available = 0x80000113,
    value_not_in_set = 0x80000114,
    value_not_increment_multiple = 0x80000115,
    port_not_bound = 0x80000116,
    enum_entry_not_found = 0x80000117,
};

// The one category instance of the engine, valid for the whole process life.
const std::error_category& genicam_category() noexcept;

// The only way engine code makes error codes; 0 gives a code that tests false.
std::error_code make_error_code(uint32_t value) noexcept;

inline std::error_code make_error_code(engine_error_code e) noexcept
{
    return make_error_code(static_cast<uint32_t>(e));
}

// Shorthand for the error side of an expected<T>.
inline std::unexpected<std::error_code> make_unexpected(engine_error_code e) noexcept
{
    return std::unexpected(make_error_code(e));
}
inline std::unexpected<std::error_code> make_unexpected(std::error_code ec) noexcept
{
    return std::unexpected(ec);
}

// Maps the value of an expected, keeping its error (std::expected of this
// toolchain has no transform).
template <class T, class F>
auto transform_expected(const std::expected<T, std::error_code>& e, F&& f)
    -> std::expected<std::invoke_result_t<F, const T&>, std::error_code>
{
    if (e)
        return std::forward<F>(f)(*e);
    return std::unexpected(e.error());
}

// ---- log hooks ---------------------------------------------------------------

// Levels the engine emits.
inline constexpr int log_level_error = 1;
inline constexpr int log_level_warning = 2;

using log_sink_fn = void (*)(const std::source_location& where, int level, std::string message);
using log_level_test_fn = bool (*)(int level);

// Installs the sink (null: the default printer) and the level test (null: none).
void set_log_sink(log_sink_fn sink, log_level_test_fn level_test) noexcept;
// Stores the engine level, then installs the sink with no level test.
void set_log_sink(log_sink_fn sink, int level) noexcept;
// Stores the engine level and removes the level test.
void set_log_level(int level) noexcept;
bool is_log_level_enabled(int level) noexcept;
// Hands the message to the sink as it is; does not test the level.
void log_message(int level, std::string message,
                 const std::source_location& where = std::source_location::current());
// The printer used when no sink is installed: the text, then one more empty line pair.
void default_log_printer(const std::source_location& where, int level, std::string message);

} // namespace impl
} // namespace GenICam

template <>
struct std::is_error_code_enum<GenICam::impl::engine_error_code> : std::true_type {};

// Engine log statements: the message is formatted only when its level is enabled,
// and the sink receives the location of the statement.
#define GENICAM_LOG(level, ...)                                                              \
    do {                                                                                     \
        if (::GenICam::impl::is_log_level_enabled(level))                                    \
            ::GenICam::impl::log_message((level), ::fmt::format(__VA_ARGS__),                \
                                         ::std::source_location::current());                 \
    } while (0)
#define GENICAM_LOG_ERROR(...) GENICAM_LOG(::GenICam::impl::log_level_error, __VA_ARGS__)
#define GENICAM_LOG_WARNING(...) GENICAM_LOG(::GenICam::impl::log_level_warning, __VA_ARGS__)
