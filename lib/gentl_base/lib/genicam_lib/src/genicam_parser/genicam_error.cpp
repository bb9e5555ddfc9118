/*
 * Turns the engine's numeric error codes into std::error_code values and routes log messages to a
 * replaceable sink. Codes carry one shared category object, whose message and portable condition
 * both come from a single lookup. Logging state is three independent atomics: a level, a sink and
 * an optional level test that overrides the level while set. Callers ask is_log_level_enabled
 * first and then call log_message, which does no filtering of its own.
 */
#include "genicam_parser/genicam_error.h"
#include "genicam_parser/impl/eval_effects.h"

#include <atomic>
#include <cstdio>
#include <optional>

namespace GenICam::impl {
namespace {

struct error_info {
    const char* text;
    std::errc condition;
};

// One table for both the message and the condition, so they never disagree.
std::optional<error_info> lookup(uint32_t value) noexcept
{
    using E = engine_error_code;
    using C = std::errc;
    // The switch has no default, so a compiler can warn when a new enumerator lacks an entry;
    // unlisted values fall through to the empty result.
    switch (static_cast<E>(value)) {
    case E::success: return error_info{"Success", C{}};
    case E::generic_error: return error_info{"Generic Error", C::io_error};
    case E::timeout: return error_info{"Timeout", C::timed_out};
    case E::device_lost: return error_info{"Device lost", C::no_such_device};
    case E::not_implemented: return error_info{"Not implemented", C::not_supported};
    case E::access_denied: return error_info{"Access denied", C::permission_denied};
    case E::out_of_memory: return error_info{"Out of memory", C::not_enough_memory};
    // Conditions are coarser than codes: this one shares not_enough_memory with out_of_memory, so
    // compare the code itself when the difference matters.
    case E::resource_exhausted:
        return error_info{"Non-memory resource exhausted", C::not_enough_memory};
    case E::no_data: return error_info{"No data available", C::not_connected};
    case E::buffer_too_small: return error_info{"Buffer too small", C::no_buffer_space};
    case E::invalid_parameter: return error_info{"Invalid parameter", C::invalid_argument};
    case E::invalid_address: return error_info{"Invalid address", C::address_not_available};
    case E::bad_alignment: return error_info{"Bad Alignment", C::invalid_argument};
    case E::cache_fetch_failed:
        return error_info{"Failed to fetch cached value in a 'NoCache' request",
                          C::resource_unavailable_try_again};
    case E::index_out_of_range: return error_info{"Index out of range", C::invalid_argument};
    case E::formula_parse_error: return error_info{"Failed to parse formula", C::protocol_error};
    case E::invalid_document:
        return error_info{"Operation failed due to an invalid document.", C::protocol_error};
    case E::value_out_of_range:
        return error_info{"Passed value is out of range of Min/Max", C::result_out_of_range};
    case E::node_not_implemented:
        return error_info{"Access failed because node was 'not-implemented' "
                          "INode::is_implemented() == false",
                          C::not_supported};
    case E::node_locked:
        return error_info{"Writing failed because node was locked, INode::is_locked() == true",
                          C::permission_denied};
    case E::node_not_available:
        return error_info{"Access failed because node was not available "
                          "INode::is_available() == false",
                          C::permission_denied};
    case E::value_not_in_set:
        return error_info{"Passed value not part of valid value set", C::invalid_argument};
    case E::value_not_increment_multiple:
        return error_info{"Passed value is not dividable by the increment", C::invalid_argument};
    case E::port_not_bound:
        return error_info{"Port is not bound to a memory span or an actual device port",
                          C::address_not_available};
    case E::enum_entry_not_found:
        return error_info{"Failed to find enumeration entry for passed value",
                          C::invalid_argument};
    }
    return std::nullopt;
}

class genicam_error_category final : public std::error_category {
public:
    constexpr genicam_error_category() noexcept = default;

    const char* name() const noexcept override { return "GenICam Error"; }

    std::string message(int value) const override
    {
        // The cast undoes the one in make_error_code, so values above the int range find their
        // entry again.
        auto info = lookup(static_cast<uint32_t>(value));
        return info ? info->text : "Unknown error";
    }

    std::error_condition default_error_condition(int value) const noexcept override
    {
        if (value == 0)
            return {0, std::generic_category()};
        // This lets callers test against standard conditions, for example a timeout code compares
        // equal to std::errc::timed_out.
        if (auto info = lookup(static_cast<uint32_t>(value)))
            return {static_cast<int>(info->condition), std::generic_category()};
        // An unlisted value stays in this category, so it equals no std::errc condition.
        return {value, *this};
    }
};

// Constant-initialised and never destroyed, so codes stay usable during exit.
union category_holder {
    genicam_error_category category;
    constexpr category_holder() noexcept : category() {}
    // A union does not destroy its members by itself, and this empty body leaves the category
    // alive.
    ~category_holder() {}
};
// constinit rejects any initialiser that would run at startup, so static objects elsewhere can
// create codes in any order.
constinit category_holder g_category;

constinit std::atomic<int> g_log_level{log_level_warning};
// The sink is never null, because the setter replaces null with the default printer; log_message
// calls it unchecked on that basis.
constinit std::atomic<log_sink_fn> g_log_sink{&default_log_printer};
constinit std::atomic<log_level_test_fn> g_log_level_test{nullptr};

} // namespace

const std::error_category& genicam_category() noexcept
{
    // Error codes compare categories by address, so every code must refer to this one object.
    return g_category.category;
}

std::error_code make_error_code(uint32_t value) noexcept
{
    return {static_cast<int>(value), g_category.category};
}

void set_log_sink(log_sink_fn sink, log_level_test_fn level_test) noexcept
{
    // Passing a null sink restores the default printer. The test is replaced on every call, so
    // omitting it by passing null drops an earlier one.
    g_log_sink.store(sink ? sink : &default_log_printer, std::memory_order_relaxed);
    g_log_level_test.store(level_test, std::memory_order_relaxed);
}

void set_log_sink(log_sink_fn sink, int level) noexcept
{
    g_log_level.store(level, std::memory_order_relaxed);
    // The typed null picks the overload above, which clears the test so that the level just stored
    // takes effect.
    set_log_sink(sink, static_cast<log_level_test_fn>(nullptr));
}

void set_log_level(int level) noexcept
{
    g_log_level.store(level, std::memory_order_relaxed);
    // A test left in place would keep overriding the new level.
    g_log_level_test.store(nullptr, std::memory_order_relaxed);
}

bool is_log_level_enabled(int level) noexcept
{
    // Whether or not it is printed, a repeated read must say it again.
    note_side_effect();
    // The pointer is loaded once into a local, so another thread clearing it between the check and
    // the call cannot cause a null call.
    if (auto test = g_log_level_test.load(std::memory_order_relaxed))
        return test(level);
    // Higher numbers are more verbose: a stored level of 2 enables 1 and 2 but not 3.
    return g_log_level.load(std::memory_order_relaxed) >= level;
}

void log_message(int level, std::string message, const std::source_location& where)
{
    // The sink runs on the calling thread and takes over the message text.
    g_log_sink.load(std::memory_order_relaxed)(where, level, std::move(message));
}

void default_log_printer(const std::source_location&, int, std::string message)
{
    std::puts(message.c_str());
    std::puts("\n");
}

} // namespace GenICam::impl
