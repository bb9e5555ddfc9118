#pragma once

#include "gentl_consumer/gentl_error.h"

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

} // namespace GenTL::Consumer
