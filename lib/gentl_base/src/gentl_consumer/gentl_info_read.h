/*
 * Implements the checks that stand between a producer's answers and the rest of the consumer. An
 * info_entry binds an entry point and its leading arguments, turns a command into a small
 * callable, and hands that to the matching read function. Those functions know nothing of the
 * entry's signature; they see only the callable, a flag for whether the entry exists, and its name
 * for messages. Failures come back as logged errors, except where quiet_first_failure suppresses
 * the line.
 */
#pragma once

// The common protocol of GenTL information reads: fixed-size values in one call
// with a data-type check; strings, identifiers and byte blocks in two calls (size,
// then contents) with size, data-type and termination checks. Each module unit
// wraps these into its own reads with the entry point and command fixed.

#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_last_error.h"
#include "gentl_consumer/gentl_limits.h"
#include "gentl_consumer/gentl_log.h"

#include <cstdint>
#include <new>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace GenTL::Consumer::detail {

inline constexpr int32_t err_invalid_value = GenTL::GC_ERR_INVALID_VALUE;

// Logs at the caller's location and returns the error, so a read can end with it in one statement.
inline error_result datatype_mismatch(std::string_view entry, INFO_DATATYPE expected, INFO_DATATYPE got,
                                      const std::source_location& where)
{
    return {logged_error(to_spdlog_loc(where), err_invalid_value, "{}: Datatype mismatch, expected {}, got {}",
                         entry, expected, got)};
}

// A stated size that no real item has is refused before anything is allocated.
inline bool size_over_limit(std::string_view entry, size_t size, GenTL::Error& error,
                            const std::source_location& where)
{
    // A size equal to the limit is still accepted. On refusal, error is filled and true is
    // returned, so callers can chain this with allocate.
    if (size <= max_info_size)
        return false;
    error = logged_error(to_spdlog_loc(where), err_invalid_value, "{} returned required_size {}, above the limit of {}",
                         entry, size, max_info_size);
    return true;
}

// Returns false with error filled when memory runs out, so this failure becomes an ordinary
// result.
template <typename Container>
bool allocate(Container& c, size_t size, std::string_view entry, GenTL::Error& error,
              const std::source_location& where)
{
    try {
        // Zero filling matters: bytes the producer does not write stay zero, so a shorter answer
        // on the second call can still end in a terminator.
        c.assign(size, typename Container::value_type{});
        return true;
    } catch (const std::bad_alloc&) {
        error = logged_error(to_spdlog_loc(where), GenTL::GC_ERR_ERROR, "{}: failed to allocate {} bytes", entry,
                             size);
        return false;
    }
}

// BOOL8 items are read as one byte.
inline GenTL::expected<bool> as_bool(GenTL::expected<uint8_t> v)
{
    if (!v)
        return std::unexpected(std::move(v.error()));
    return *v != 0;
}

inline void strip_trailing_zeros(std::string& s)
{
    // Removes every zero at the end but keeps inner ones: "ab\0c\0\0" becomes "ab\0c".
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
}

// call(INFO_DATATYPE* type, void* value, size_t* size) -> GC_ERROR
template <typename TData, typename Call>
GenTL::expected<TData> typed_read(const gentl_dll& dll, bool present, std::string_view entry,
                                  INFO_DATATYPE expected_type, Call&& call, const std::source_location& where)
{
    // The callable would call a null function pointer, so presence is tested before anything else.
    if (!present)
        return missing_entry_result(entry, where);
    INFO_DATATYPE type = 0;
    TData value{};
    size_t size = sizeof(TData);
    // On failure the error is fetched at once, before another call to the producer could replace
    // its last error.
    if (call(&type, static_cast<void*>(&value), &size) != GenTL::GC_ERR_SUCCESS)
        return last_error_result(dll, entry, where);
    // The value is given out only if its type matches, since the same bytes would mean something
    // else under another type.
    if (type != expected_type)
        return datatype_mismatch(entry, expected_type, type, where);
    return value;
}

// Choices for string reads; by default neither is on.
struct string_read_options {
    // Requires the second call to report the size the first one announced.
    bool check_second_size = false;
    // The first call's failure is returned without a log line.
    bool quiet_first_failure = false;
};

// call(INFO_DATATYPE* type, void* buffer, size_t* size) -> GC_ERROR
template <typename Call>
GenTL::expected<std::string> string_read(const gentl_dll& dll, bool present, std::string_view entry, Call&& call,
                                         string_read_options options, const std::source_location& where)
{
    if (!present)
        return missing_entry_result(entry, where);
    INFO_DATATYPE type = 0;
    size_t size = 0;
    // A null buffer asks for the size only. The type is reported too, so a wrong one is caught
    // before memory is allocated.
    if (call(&type, nullptr, &size) != GenTL::GC_ERR_SUCCESS) {
        if (options.quiet_first_failure)
            return error_result{fetch_last_error(dll)};
        return last_error_result(dll, entry, where);
    }
    if (type != GenTL::INFO_DATATYPE_STRING)
        return datatype_mismatch(entry, GenTL::INFO_DATATYPE_STRING, type, where);
    GenTL::Error error;
    std::string text;
    // The order matters: the size is checked first, and the short circuit keeps allocate from
    // running with a refused size. Whichever fails has filled error.
    if (size_over_limit(entry, size, error, where) || !allocate(text, size, entry, error, where))
        return error_result{std::move(error)};
    // size still holds the announced length and now serves as the buffer's capacity; the producer
    // may overwrite it.
    if (call(&type, text.data(), &size) != GenTL::GC_ERR_SUCCESS)
        return last_error_result(dll, entry, where);
    // Checked again because the second call writes the type anew and may disagree with the first.
    if (type != GenTL::INFO_DATATYPE_STRING)
        return datatype_mismatch(entry, GenTL::INFO_DATATYPE_STRING, type, where);
    if (options.check_second_size && size != text.size())
        return error_result{logged_error(to_spdlog_loc(where), err_invalid_value,
                                         "{} returned required_size {}, expected {}", entry, size, text.size())};
    // Tests the last byte of the whole buffer. An announced size of 0 leaves the text empty and
    // skips this, so an empty string is a valid result here, unlike in id_read.
    if (!text.empty() && text.back() != '\0')
        return error_result{
            logged_error(to_spdlog_loc(where), err_invalid_value, "{} returned unterminated string", entry)};
    // For "cam0" the producer announces 5 bytes; the terminator is cut here and a string of length
    // 4 is returned.
    strip_trailing_zeros(text);
    return text;
}

// call(char* buffer, size_t* size) -> GC_ERROR
template <typename Call>
GenTL::expected<std::string> id_read(const gentl_dll& dll, bool present, std::string_view entry, Call&& call,
                                     const std::source_location& where)
{
    if (!present)
        return missing_entry_result(entry, where);
    size_t size = 0;
    // Identifiers come without a data type, so only sizes and content can be checked.
    if (call(nullptr, &size) != GenTL::GC_ERR_SUCCESS)
        return last_error_result(dll, entry, where);
    // Even an empty identifier needs its terminator, so 0 cannot be right. This also keeps the
    // back and front calls below on a non-empty string.
    if (size == 0)
        return error_result{
            logged_error(to_spdlog_loc(where), err_invalid_value, "{} returned required_size {}", entry, size)};
    GenTL::Error error;
    std::string id;
    if (size_over_limit(entry, size, error, where) || !allocate(id, size, entry, error, where))
        return error_result{std::move(error)};
    if (call(id.data(), &size) != GenTL::GC_ERR_SUCCESS)
        return last_error_result(dll, entry, where);
    // Always compared here, while string_read does so only on request.
    if (size != id.size())
        return error_result{logged_error(to_spdlog_loc(where), err_invalid_value,
                                         "{} returned required_size {}, expected {}", entry, size, id.size())};
    if (id.back() != '\0')
        return error_result{
            logged_error(to_spdlog_loc(where), err_invalid_value, "{} returned unterminated string", entry)};
    // An identifier of only a terminator cannot name anything, so it is refused. The test must
    // come before the zeros are stripped.
    if (id.front() == '\0')
        return error_result{logged_error(to_spdlog_loc(where), err_invalid_value, "{} returned empty string", entry)};
    strip_trailing_zeros(id);
    return id;
}

// call(INFO_DATATYPE* type, void* buffer, size_t* size) -> GC_ERROR
template <typename Call>
GenTL::expected<std::vector<uint8_t>> block_read(const gentl_dll& dll, bool present, std::string_view entry,
                                                 Call&& call, const std::source_location& where)
{
    if (!present)
        return missing_entry_result(entry, where);
    INFO_DATATYPE type = 0;
    size_t size = 0;
    if (call(&type, nullptr, &size) != GenTL::GC_ERR_SUCCESS)
        return last_error_result(dll, entry, where);
    if (type != GenTL::INFO_DATATYPE_BUFFER)
        return datatype_mismatch(entry, GenTL::INFO_DATATYPE_BUFFER, type, where);
    std::vector<uint8_t> bytes;
    // Nothing to fetch, so the second call is skipped. The type has already been checked, so an
    // empty item of another type still fails.
    if (size == 0)
        return bytes;
    GenTL::Error error;
    if (size_over_limit(entry, size, error, where) || !allocate(bytes, size, entry, error, where))
        return error_result{std::move(error)};
    if (call(&type, bytes.data(), &size) != GenTL::GC_ERR_SUCCESS)
        return last_error_result(dll, entry, where);
    if (type != GenTL::INFO_DATATYPE_BUFFER)
        return datatype_mismatch(entry, GenTL::INFO_DATATYPE_BUFFER, type, where);
    // Unlike text, a block has no terminator that shows where it ends. A reported 6 after an
    // announced 8 would leave two zero bytes that look like data, so it is an error.
    if (size != bytes.size())
        return error_result{logged_error(to_spdlog_loc(where), err_invalid_value,
                                         "{} returned required_size {}, expected {}", entry, size, bytes.size())};
    return bytes;
}

// One information entry with its leading arguments bound (a module handle, an
// index or an id); each read adds the command and the type/buffer/size triple.
template <typename Entry, typename... Lead>
class info_entry {
public:
    // The leading arguments are copied, but dll and the characters behind name are only referred
    // to and must outlive this object.
    info_entry(const gentl_dll& dll, Entry entry, std::string_view name, Lead... lead)
        : dll_(dll), entry_(entry), name_(name), lead_(lead...)
    {
    }

    // String reads of this entry, unless a read names its own.
    string_read_options options;

    template <typename TData>
    GenTL::expected<TData> value(int32_t command, INFO_DATATYPE expected_type,
                                 const std::source_location& where = std::source_location::current()) const
    {
        // Whether the entry exists is tested inside the read, so an info_entry may be built with a
        // null entry point.
        return typed_read<TData>(dll_, entry_ != nullptr, name_, expected_type, bind(command), where);
    }

    GenTL::expected<std::string> string(int32_t command,
                                        const std::source_location& where = std::source_location::current()) const
    {
        return string_read(dll_, entry_ != nullptr, name_, bind(command), options, where);
    }

    // These options replace the member's completely; the two are not merged.
    GenTL::expected<std::string> string(int32_t command, string_read_options read_options,
                                        const std::source_location& where = std::source_location::current()) const
    {
        return string_read(dll_, entry_ != nullptr, name_, bind(command), read_options, where);
    }

    GenTL::expected<std::vector<uint8_t>> block(
        int32_t command, const std::source_location& where = std::source_location::current()) const
    {
        return block_read(dll_, entry_ != nullptr, name_, bind(command), where);
    }

private:
    auto bind(int32_t command) const
    {
        // Captures this, so the callable must not outlive the info_entry. The reads above use it
        // up before they return.
        return [this, command](INFO_DATATYPE* type, void* buffer, size_t* size) {
            // Unpacks the tuple in front of the common arguments. With an event, a data pointer
            // and a size bound, the call becomes entry(event, data, data_size, command, type,
            // buffer, size).
            return std::apply([&](Lead... lead) { return entry_(lead..., command, type, buffer, size); }, lead_);
        };
    }

    const gentl_dll& dll_;
    Entry entry_;
    std::string_view name_;
    std::tuple<Lead...> lead_;
};

// Id lists skip the indices that cannot be read; only the count's failure fails.
template <typename Count, typename ReadId>
GenTL::expected<std::vector<std::string>> id_list(Count&& count, ReadId&& read_id, spdlog::level::level_enum level,
                                                  std::string_view skip_message,
                                                  const std::source_location& where)
{
    // The count comes back as an expected value, and its error is passed on unchanged.
    auto n = count();
    if (!n)
        return std::unexpected(std::move(n.error()));
    // Compared as unsigned, so a negative count from a signed type turns into a huge number and is
    // refused before the loop starts.
    if (static_cast<uint64_t>(*n) > max_module_count)
        return error_result{logged_error(to_spdlog_loc(where), err_invalid_value,
                                         "Producer reported {} modules, above the limit of {}",
                                         static_cast<uint64_t>(*n), max_module_count)};
    std::vector<std::string> ids;
    for (uint64_t i = 0; i < static_cast<uint64_t>(*n); ++i) {
        const auto index = static_cast<uint32_t>(i);
        auto id = read_id(index);
        // A failed index leaves no gap, so a position in the result is not the producer's index:
        // with a count of 3 and index 1 failing, position 1 holds the id of index 2.
        if (id)
            ids.push_back(std::move(*id));
        else if (auto logger = get_logger())
            logger->log(to_spdlog_loc(where), level, fmt::runtime(skip_message), index);
    }
    return ids;
}

} // namespace GenTL::Consumer::detail
