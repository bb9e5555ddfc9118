#pragma once
// Errors of the GenTL consumer: a producer's result code with its text, the
// result type of every consumer operation, the English names of the codes, and
// the bridge between GenTL codes and std::error_code.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

namespace GenTL {

// A GenTL result code (0 success, -1001 ... -1023 the standard's errors,
// -10000 the first custom code; others pass through) and a text that may be empty.
struct Error
{
    int32_t code = 0;
    std::string message;

    bool ok() const noexcept { return code == 0; }
    bool failed() const noexcept { return code != 0; }
    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using expected = std::expected<T, Error>;

// English name of a code ("No Error", "Timeout", ...), "Unknown Error ID: {}" otherwise.
std::string gc_error_name(int32_t code);

// The text shown for an error everywhere: its message, or its code's name.
std::string gentl_error_text(const Error& error);

// GenTL code to a code of the GenICam engine's category; 0 gives the empty code.
std::error_code to_error_code(int32_t code);
std::error_code to_error_code(const Error& error);

// std::error_code (engine, generic or a translated foreign category) to a GenTL error.
Error from_error_code(const std::error_code& ec);

namespace Util {

// Turns a code of a foreign category into a GenTL error, or passes (nullopt).
using error_translator_fn = std::optional<Error> (*)(const std::error_code& ec);

// Stores the translator in the first of 16 free slots; a full table drops it.
void register_error_translator(error_translator_fn translator) noexcept;

} // namespace Util

} // namespace GenTL
