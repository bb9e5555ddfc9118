#pragma once
// Error records of the library's internal operations.
//
// Every internal operation reports its outcome as an InternalError, or as a
// result<T> holding a value or an InternalError. Success is one shared record
// with code 0; raising an error (make_error, wrap_error, make_error_from_gentl)
// also writes it to the "internal" logger.

#include <cstdint>
#include <expected>
#include <source_location>
#include <string>
#include <string_view>

#include <spdlog/common.h>

namespace GenTL {
struct Error;
}

namespace ovk::impl {

// Log levels as the records carry them (spdlog numbering).
inline constexpr int log_level_error = spdlog::level::err;  // 4
inline constexpr int log_level_warning = spdlog::level::warn; // 3

// "No data" is an expected outcome, never logged when raised.
inline constexpr int32_t error_code_no_data = 9;

// The record behind an InternalError handle.
struct ErrorRecord
{
    int32_t code = 0;
    // Points into compiler-provided function-name text (lives for the whole run)
    // or into another record's function view: it owns no storage.
    std::string_view function;
    std::string message;
    int32_t level = log_level_error;
};

// Move-only handle of one error record. A moved-from handle is a success.
class InternalError
{
public:
    using deleter_fn = void (*)(ErrorRecord*) noexcept;

    // A new record; the message is moved in. Code 0 still allocates: use
    // make_success() for the shared success record.
    InternalError(int32_t code, std::string_view function, std::string message, int level = log_level_error);

    InternalError(InternalError&& other) noexcept;
    InternalError& operator=(InternalError&& other) noexcept;
    InternalError(const InternalError&) = delete;
    InternalError& operator=(const InternalError&) = delete;
    ~InternalError();

    int32_t code() const noexcept { return record_->code; }
    std::string_view function() const noexcept { return record_->function; }
    const std::string& message() const noexcept { return record_->message; }
    int level() const noexcept { return record_->level; }

    bool is_success() const noexcept { return record_->code == 0; }
    bool is_error() const noexcept { return record_->code != 0; }

    // The shared success record.
    static InternalError success() noexcept;

    // A handle of a record that lives for the whole run (a fixed answer
    // raised on every call, such as an empty queue), made without allocating.
    static InternalError shared(const ErrorRecord& record) noexcept;

private:
    InternalError(deleter_fn deleter, ErrorRecord* record) noexcept : deleter_(deleter), record_(record) {}

    deleter_fn deleter_;
    ErrorRecord* record_;
};

// A value or an error record. result<void> is the outcome of an operation
// without a value.
template <class T>
using result = std::expected<T, InternalError>;

// Wraps an error record for returning it as a failed result:
//   return ovk::impl::unexpected(make_error(7, "..."));
using unexpected = std::unexpected<InternalError>;

// ---- raising ----------------------------------------------------------------

// The shared success record.
InternalError make_success() noexcept;

// The general raise. Code 0 gives success (the message is dropped). Unless the
// code is 9, logs "{}: {}" (short function name, message) on "internal" at level.
InternalError make_error(int32_t code, std::string message, int level = log_level_error,
                         const std::source_location& where = std::source_location::current());

// make_error with the code's default text.
InternalError make_error_default(int32_t code, int level = log_level_error,
                                 const std::source_location& where = std::source_location::current());

// A new record with the same code, function, level and a copy of the message.
InternalError copy_error(const InternalError& error);

// Keeps the inner code; message "{}: {} ({})" (short name of where, context,
// inner message). A success stays a success.
InternalError wrap_error(const InternalError& inner, std::string_view context, int level = log_level_error,
                         const std::source_location& where = std::source_location::current());

// A failed GenTL call: code from map_gentl_error, message "{}: {}" (context,
// the GenTL text) or the GenTL text alone when the context is empty.
InternalError make_error_from_gentl(const GenTL::Error& error, std::string_view context,
                                    int level = log_level_error,
                                    const std::source_location& where = std::source_location::current());

// ---- code tables --------------------------------------------------------------

// GenTL result code to OVK_ERROR.
int32_t map_gentl_error(int32_t gentl_code) noexcept;
// Value of the GenICam engine's error category to OVK_ERROR (only the value counts).
int32_t map_genicam_error(uint32_t genicam_code) noexcept;
// The fixed default text of a code, else "No message, code {}".
std::string default_error_text(int32_t code);

// ---- function names and log places ----------------------------------------

// The bare function name of a compiler-provided signature: the text between the
// last ':' or ' ' before the first '(' and that '('.
std::string_view short_function_name(std::string_view signature) noexcept;
inline std::string_view short_function_name(const std::source_location& where) noexcept
{
    return short_function_name(std::string_view{where.function_name()});
}

// Where a log line comes from: file, line and the short function name, which
// the location holds itself (spdlog wants a NUL-terminated name).
class LogLocation
{
public:
    LogLocation() = default;
    explicit LogLocation(const std::source_location& where);
    LogLocation(const char* file, int line, std::string_view function);

    spdlog::source_loc source_loc() const noexcept { return {file_, line_, function_.c_str()}; }
    const std::string& function() const noexcept { return function_; }

private:
    const char* file_ = nullptr;
    int line_ = 0;
    std::string function_;
};

inline LogLocation make_log_location(const std::source_location& where)
{
    return LogLocation{where};
}

} // namespace ovk::impl
