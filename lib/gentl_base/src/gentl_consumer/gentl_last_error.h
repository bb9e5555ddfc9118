#pragma once

#include "gentl_consumer/gentl_error.h"

#include <gentl/gentl_api.h>

#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

namespace GenTL::Consumer {

class gentl_dll;

// Severities of make_error_from_last_error.
inline constexpr int severity_error = 0;
inline constexpr int severity_warning = 1;
inline constexpr int severity_trace = 2;

// An error on its way out of a consumer operation: converts to a bare error
// and to the error side of any GenTL::expected.
struct error_result {
    GenTL::Error error;

    operator GenTL::Error() && { return std::move(error); }
    template <typename T>
    operator GenTL::expected<T>() &&
    {
        return std::unexpected(std::move(error));
    }
};

// Turns a failed producer call into an error: the producer's last error of the
// calling thread, logged as "{} returned {}". Must run on the failing thread,
// before it calls the producer again.
GenTL::Error make_error_from_last_error(int severity, const gentl_dll& dll, std::string_view entry_point,
                                        const std::source_location* where);

// Severity 0, ready to be returned from any consumer operation.
error_result last_error_result(const gentl_dll& dll, std::string_view entry_point,
                               const std::source_location& where = std::source_location::current());

// Only fetches the producer's last error, without logging.
GenTL::Error fetch_last_error(const gentl_dll& dll);

// A wrapper met an entry point that the producer does not export: -1003 naming it.
error_result missing_entry_result(std::string_view entry_point,
                                  const std::source_location& where = std::source_location::current());

namespace detail {

template <typename Entry, typename... Args>
std::optional<error_result> call_entry(const gentl_dll& dll, Entry entry, std::string_view name,
                                       const std::source_location& where, Args... args)
{
    if (entry == nullptr)
        return missing_entry_result(name, where);
    if (entry(args...) != GenTL::GC_ERR_SUCCESS)
        return last_error_result(dll, name, where);
    return std::nullopt;
}

} // namespace detail

// Calls one entry of dll's table: empty on success, otherwise the error to return
// (the entry is missing, or the call failed). The entry's name comes from the
// table member, so the two cannot drift apart.
#define GENTL_CALL_ENTRY(dll, entry, ...)                                                              \
    ::GenTL::Consumer::detail::call_entry((dll), (dll).entry, #entry, ::std::source_location::current(), \
                                          __VA_ARGS__)

} // namespace GenTL::Consumer
