#pragma once
// The error model of the C++ binding: every operation that can fail takes an
// ovk::Error& last (default ovk::Error::Default) and records, ignores or throws
// as that Error's behaviour and ovk::default_error_behavior say.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "ovkcore.h"

namespace ovk {

enum class ErrorBehavior : int32_t {
    Ignore = 0,  // never written, never throws (code 5 on flag operations aside)
    Store = 1,   // records every outcome, throws only code 5 on flag operations
    Default = 2, // follows ovk::default_error_behavior; code 5 always throws
    Throw = 3,   // records every outcome, throws on any failure
};

// Read only by Errors with behaviour Default: 0 = they stay silent, 1 = they throw.
// Written by ovk::init_library, before any other thread exists.
inline int32_t default_error_behavior = 0;

class Error {
public:
    Error() = default;
    explicit Error(ErrorBehavior behavior) : behavior_(behavior) {}

    int32_t code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    ErrorBehavior behavior() const noexcept { return behavior_; }

    // The calling thread's last error of the library, copied whole.
    void update_from_last_error()
    {
        OVK_ERROR code = 0;
        char buffer[256];
        size_t length = sizeof(buffer);
        if (ovk_get_last_error(&code, buffer, &length)) {
            message_.assign(buffer, length ? length - 1 : 0);
        } else {
            std::string text(length, '\0');
            ovk_get_last_error(&code, text.data(), &length);
            text.resize(text.empty() ? 0 : text.size() - 1);
            message_ = std::move(text);
        }
        code_ = code;
    }

    bool is_active() const noexcept
    {
        switch (behavior_) {
        case ErrorBehavior::Default: return default_error_behavior != 0 || code_ == 5;
        case ErrorBehavior::Ignore: return false;
        default: return true;
        }
    }

    bool must_throw() const noexcept
    {
        if (code_ == 0)
            return false;
        switch (behavior_) {
        case ErrorBehavior::Default: return code_ == 5 || default_error_behavior == 1;
        case ErrorBehavior::Throw: return true;
        default: return false;
        }
    }

    void clear_if_active()
    {
        if (is_active()) {
            code_ = 0;
            message_.clear();
        }
    }

    inline void update_and_check();

    // A Default Error also counts as active when the failure at hand is code 5,
    // so that a call before initialisation throws there as the model promises.
    void update_if_active()
    {
        if (is_active() || (behavior_ == ErrorBehavior::Default && pending_code() == 5))
            update_and_check();
    }

    static int32_t pending_code() noexcept
    {
        OVK_ERROR code = 0;
        ovk_get_last_error(&code, nullptr, nullptr);
        return code;
    }

    // A failure found by the binding itself rather than by a C call.
    void set(int32_t code, std::string message)
    {
        code_ = code;
        message_ = std::move(message);
    }

    static Error Throw;
    static Error Ignore;
    static Error Default;

private:
    int32_t code_ = 0;
    std::string message_;
    ErrorBehavior behavior_ = ErrorBehavior::Store;
};

// One of each per program, built in this order.
inline Error Error::Throw{ErrorBehavior::Throw};
inline Error Error::Ignore{ErrorBehavior::Ignore};
inline Error Error::Default{ErrorBehavior::Default};

class OVKException : public std::exception {
public:
    explicit OVKException(const Error& error) : error_(error) {}
    ~OVKException() override = default;

    const char* what() const noexcept override
    {
        if (error_.code() == 0)
            text_.clear();
        else
            text_ = error_.message();
        return text_.c_str();
    }

    const Error& error() const noexcept { return error_; }

private:
    Error error_;
    mutable std::string text_;
};

// Code 5: a C function was called before ovk_init_library.
class OVKLibraryNotInitializedException : public OVKException {
public:
    using OVKException::OVKException;
    ~OVKLibraryNotInitializedException() override = default;
};

[[noreturn]] inline void throw_error(const Error& error)
{
    if (error.code() == 5)
        throw OVKLibraryNotInitializedException(error);
    throw OVKException(error);
}

inline void Error::update_and_check()
{
    update_from_last_error();
    if (must_throw())
        throw_error(*this);
}

// The check after every C call that returns a success flag.
inline bool check_result(Error& err, bool ok)
{
    if (ok) {
        err.clear_if_active();
        return true;
    }
    if (Error::pending_code() == 5) {
        // Error::Ignore is shared by every thread and never written: it throws a copy.
        Error copy(err.behavior());
        Error& target = err.behavior() == ErrorBehavior::Ignore ? copy : err;
        target.update_from_last_error();
        throw_error(target);
    }
    if (err.is_active())
        err.update_and_check();
    return false;
}

// The check after a C call that returns a value instead of a success flag.
template <typename T>
T update_and_return(Error& err, T value)
{
    err.update_if_active();
    return value;
}

inline std::string update_and_return_c_string(Error& err, const char* text)
{
    return update_and_return(err, std::string(text ? text : ""));
}

// The check of calls that fill an out-argument: the value stays
// value-initialised after a failure.
inline bool check_value(Error& err, bool ok)
{
    if (ok)
        err.clear_if_active();
    else
        err.update_if_active();
    return ok;
}

// What a C callback of the binding runs: a program handler that throws on a
// library thread is reported and dropped, never left to end the process.
template <typename Fn>
void run_callback(const char* where, Fn&& fn) noexcept
{
    try {
        std::forward<Fn>(fn)();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ovk: %s: exception dropped: %s\n", where, e.what());
    } catch (...) {
        std::fprintf(stderr, "ovk: %s: exception dropped\n", where);
    }
}

struct LibraryConfig {
    int32_t default_error_behavior = 0;
    int32_t api_log_level = 0;
    int32_t internal_log_level = 0;
    int32_t log_targets = 0;
    std::string log_file;
    int32_t flags_low = 0;
    int32_t flags_high = 0;
};

inline bool init_library(const LibraryConfig& config)
{
    ovk::default_error_behavior = config.default_error_behavior;
    OVK_INIT_CONFIG c{};
    c.api_log_level = static_cast<OVK_LOG_LEVEL>(config.api_log_level);
    c.internal_log_level = static_cast<OVK_LOG_LEVEL>(config.internal_log_level);
    c.log_targets = static_cast<OVK_LOG_TARGET_FLAGS>(config.log_targets);
    c.log_file = config.log_file.empty() ? nullptr : config.log_file.c_str();
    c.flags = (static_cast<uint64_t>(static_cast<uint32_t>(config.flags_high)) << 32) |
              static_cast<uint32_t>(config.flags_low);
    return ovk_init_library(&c);
}

inline void exit_library() { ovk_exit_library(); }

// The library's version report (ovk_get_version_info with these flags).
inline std::string get_version_info(OVK_VERSION_INFO_FLAGS flags, Error& err = Error::Default)
{
    std::string text(2048, '\0');
    size_t length = text.size();
    bool ok = ovk_get_version_info(text.data(), &length, flags);
    if (!ok) {
        text.assign(length + 1, '\0');
        ok = ovk_get_version_info(text.data(), &length, flags);
    }
    if (!ok) {
        if (err.is_active())
            err.update_and_check();
        return {};
    }
    text.resize(length ? length - 1 : text.size());
    err.clear_if_active();
    return text;
}

} // namespace ovk
