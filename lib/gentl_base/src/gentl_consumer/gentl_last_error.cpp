/*
 * Turns failed or impossible producer calls into error values, logging them at the place the
 * caller names, except in fetch_last_error, which stays silent. GENTL_CALL_ENTRY reaches
 * last_error_result after a failed call and missing_entry_result when there is no function to
 * call.
 */
#include "gentl_consumer/gentl_last_error.h"

#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_log.h"

namespace GenTL::Consumer {

namespace {

spdlog::source_loc to_spdlog(const std::source_location* where)
{
    return where == nullptr ? spdlog::source_loc{} : detail::to_spdlog_loc(*where);
}

spdlog::level::level_enum level_of(int severity)
{
    switch (severity) {
    case severity_warning:
        return spdlog::level::warn;
    case severity_trace:
        return spdlog::level::trace;
    // Takes severity_error and also unknown values, so a severity of 7 is logged as an error
    // rather than lost.
    default:
        return spdlog::level::err;
    }
}

} // namespace

GenTL::Error make_error_from_last_error(int severity, const gentl_dll& dll, std::string_view entry_point,
                                        const std::source_location* where)
{
    // Fetched before logging, and returned even when there is no logger.
    GenTL::Error error = dll.last_error();
    if (auto logger = get_logger())
        logger->log(to_spdlog(where), level_of(severity), "{} returned {}", entry_point, gentl_error_text(error));
    return error;
}

error_result last_error_result(const gentl_dll& dll, std::string_view entry_point, const std::source_location& where)
{
    return error_result{make_error_from_last_error(severity_error, dll, entry_point, &where)};
}

GenTL::Error fetch_last_error(const gentl_dll& dll)
{
    return dll.last_error();
}

error_result missing_entry_result(std::string_view entry_point, const std::source_location& where)
{
    // No producer call took place, so the error is built here instead of being read from
    // last_error.
    return error_result{detail::logged_error(to_spdlog(&where), GenTL::GC_ERR_NOT_IMPLEMENTED,
                                             "Producer does not export {}", entry_point)};
}

} // namespace GenTL::Consumer
