// C API: the calling thread's last error.
#include <ovkcore.h>

#include <fmt/format.h>

#include "mervandl/last_error.h"
#include "mervandl/logging.h"
#include "mervandl/util/c_buffer_param.h"

namespace ovk::c_interface {

extern "C" {

OVK_API bool ovk_get_last_error(OVK_ERROR* code, char* message, size_t* length)
{
    // Reading the last error must not change it: no argument errors are recorded.
    if (code == nullptr || (message != nullptr && length == nullptr))
        return false;
    const auto& last = ovk::impl::thread_last_error();
    *code = last.code;
    if (length == nullptr)
        return true;
    try {
        const std::string text =
            last.code != 0 ? fmt::format("{}: {}", last.function, last.message) : std::string{};
        // A short buffer is raised (and logged) but leaves the last error as it
        // is, so the caller can retry with a larger buffer.
        return ovk::impl::write_c_string_param(text, message, length).is_success();
    } catch (...) {
        return false;
    }
}

OVK_API bool ovk_last_error_update_external(OVK_ERROR code, const char* message, const char* function)
{
    auto& last = ovk::impl::thread_last_error();
    if (code == 0) {
        last.code = 0;
        return true;
    }
    try {
        // NULL texts are taken as empty.
        const std::string_view function_text = function != nullptr ? function : "";
        last.code = code;
        last.message = message != nullptr ? message : "";
        last.function.assign(ovk::impl::short_function_name(function_text));
        if (auto logger = ovk::impl::raise_logger(ovk::impl::log_channel::core, code, spdlog::level::err))
            ovk::impl::log_text(logger, spdlog::level::err, ovk::impl::LogLocation{nullptr, 0, last.function},
                                last.message);
    } catch (...) {
        // The code is stored even when its texts could not be.
    }
    return false;
}

} // extern "C"

} // namespace ovk::c_interface
