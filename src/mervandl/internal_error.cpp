/*
 * Implements the move-only error handle, the functions that raise, copy and wrap errors, and the
 * tables that translate foreign codes. A handle pairs a record with a deleter: allocated records
 * are deleted, while the shared success record and fixed records get a deleter that does nothing,
 * so the destructor needs no case distinction. The raising functions settle the code first and
 * return success for 0. Otherwise they build the text, log it if raise_logger supplies a logger,
 * and move it into a new record.
 */
#include "mervandl/internal_error.h"

#include <fmt/format.h>

#include "gentl_consumer/gentl_error.h"
#include "mervandl/logging.h"

namespace ovk::impl {

namespace {

void delete_record(ErrorRecord* record) noexcept
{
    delete record;
}

void keep_record(ErrorRecord*) noexcept {}

// Constructed on first use, thread-safely; destroyed at process exit.
ErrorRecord* success_record() noexcept
{
    static ErrorRecord record{};
    return &record;
}

} // namespace

InternalError::InternalError(int32_t code, std::string_view function, std::string message, int level)
    : deleter_(&delete_record),
      record_(new ErrorRecord{code, function, std::move(message), level})
{
}

// The source is left with the success record and the keeping deleter, so record_ is never null and
// the source's destructor frees nothing.
InternalError::InternalError(InternalError&& other) noexcept : deleter_(other.deleter_), record_(other.record_)
{
    other.deleter_ = &keep_record;
    other.record_ = success_record();
}

InternalError& InternalError::operator=(InternalError&& other) noexcept
{
    // Without this test a self-move would delete the record and then go on using it.
    if (this != &other) {
        deleter_(record_);
        deleter_ = other.deleter_;
        record_ = other.record_;
        other.deleter_ = &keep_record;
        other.record_ = success_record();
    }
    return *this;
}

InternalError::~InternalError()
{
    deleter_(record_);
}

InternalError InternalError::success() noexcept
{
    return InternalError{&keep_record, success_record()};
}

InternalError InternalError::shared(const ErrorRecord& record) noexcept
{
    // Handles only read their record; the keeping deleter never frees it.
    return InternalError{&keep_record, const_cast<ErrorRecord*>(&record)};
}

InternalError make_success() noexcept
{
    return InternalError::success();
}

// Code 7 with "bad size" raised in write_tiff logs "write_tiff: bad size", while the record keeps
// just "bad size".
InternalError make_error(int32_t code, std::string message, int level, const std::source_location& where)
{
    if (code == 0)
        return make_success();
    // Logging has to precede the return, which moves the message away.
    if (auto logger = raise_logger(log_channel::internal, code, level))
        log_text(logger, level, LogLocation{where}, fmt::format("{}: {}", short_function_name(where), message));
    // Stores the full signature, whereas wrap_error and make_error_from_gentl store the short
    // name. Either view points into static text and so outlives where.
    return InternalError{code, std::string_view{where.function_name()}, std::move(message), level};
}

InternalError make_error_default(int32_t code, int level, const std::source_location& where)
{
    return make_error(code, default_error_text(code), level, where);
}

InternalError copy_error(const InternalError& error)
{
    if (error.is_success())
        return make_success();
    // Calls the constructor and not make_error, so copying an error does not log it a second time.
    return InternalError{error.code(), error.function(), error.message(), error.level()};
}

InternalError wrap_error(const InternalError& inner, std::string_view context, int level,
                         const std::source_location& where)
{
    if (inner.is_success())
        return make_success();
    const auto name = short_function_name(where);
    // Here the function name becomes part of the record's message: context "open" around
    // "timeout", wrapped in start(), gives "start: open (timeout)". Wrapping again nests the
    // parentheses.
    auto message = fmt::format("{}: {} ({})", name, context, inner.message());
    if (auto logger = raise_logger(log_channel::internal, inner.code(), level))
        log_text(logger, level, LogLocation{where}, message);
    return InternalError{inner.code(), name, std::move(message), level};
}

InternalError make_error_from_gentl(const GenTL::Error& error, std::string_view context, int level,
                                    const std::source_location& where)
{
    // The mapped code decides about success and is the one stored: -1011 becomes 27. The original
    // number survives only as far as the GenTL text mentions it.
    const int32_t code = map_gentl_error(error.code);
    if (code == 0)
        return make_success();
    const std::string text = GenTL::gentl_error_text(error);
    std::string message = context.empty() ? text : fmt::format("{}: {}", context, text);
    if (auto logger = raise_logger(log_channel::internal, code, level))
        log_text(logger, level, LogLocation{where}, message);
    return InternalError{code, short_function_name(where), std::move(message), level};
}

// Several GenTL codes share one result, so the mapping cannot be reversed. A code without a case
// of its own, positive ones included, gives 6 and never passes for success.
int32_t map_gentl_error(int32_t gentl_code) noexcept
{
    switch (gentl_code) {
    case 0: return 0;
    case -1021: return 4;  // out of memory
    case -1011: return 27; // timeout
    case -1002:            // not initialised
    case -1009:            // invalid parameter
    case -1016:            // buffer too small
    case -1017:            // invalid index
        return 2;          // these point to a fault of the library itself
    default: return 6;
    }
}

// Related causes are merged: a locked node (0x80000112) and denied access (0x80000005) both give
// 106. Any other nonzero value without a case gives 102.
int32_t map_genicam_error(uint32_t genicam_code) noexcept
{
    switch (genicam_code) {
    case 0: return 0;
    case 0x80000003: return 13;  // device lost
    case 0x80000004: return 107; // not implemented
    case 0x80000005:             // access denied
    case 0x80000112:             // node locked
    case 0x80000113:             // node not available
        return 106;
    case 0x80000010: return 50; // buffer too small
    case 0x80000102:            // index out of range
    case 0x80000110:            // value out of range
    case 0x80000114:            // value not in set
    case 0x80000117:            // no enumeration entry
        return 108;
    case 0x80000116: return 109; // port not bound
    default: return 102;
    }
}

// Code 0 has an empty text. A code without a fixed text still names its number: 27 gives "No
// message, code 27".
std::string default_error_text(int32_t code)
{
    switch (code) {
    case 0: return {};
    case 1: return "Unknown error";
    case 5: return "Library not initialized. Call ovk_init_library() before any other function.";
    case 13: return "The device has become invalid (e.g. it was unplugged)";
    case 38: return "The operation is not available unless the sink is connected";
    case 40: return "The sink is already attached to a grabber";
    case 50: return "The passed buffer was too small to receive the available data";
    default: return fmt::format("No message, code {}", code);
    }
}

// For "void ns::Item::connect()" the head is "void ns::Item::connect", and the scan stops at the
// last ':' and returns "connect". The result is a view into signature, so that text must outlive
// it.
std::string_view short_function_name(std::string_view signature) noexcept
{
    const auto paren = signature.find('(');
    const auto head = signature.substr(0, paren); // whole text when there is no '('
    // A plain backward scan: find_last_of calls memchr once per character, and
    // every raise and every last error takes this path.
    for (auto i = head.size(); i > 0; --i)
        if (head[i - 1] == ':' || head[i - 1] == ' ')
            return head.substr(i);
    // Reached when the head has no ':' or ' ', as with plain "main", or is empty.
    return head;
}

// The name is copied because the view is not NUL-terminated: in the signature "connect" is
// followed by '('. source_loc() points into this copy, so its result is valid only while the
// location lives.
LogLocation::LogLocation(const std::source_location& where)
    : file_(where.file_name()), line_(static_cast<int>(where.line())),
      function_(short_function_name(where))
{
}

// The file pointer is kept, not copied, so its text must outlive the location; the function name
// may be temporary.
LogLocation::LogLocation(const char* file, int line, std::string_view function)
    : file_(file), line_(line), function_(function)
{
}

} // namespace ovk::impl
