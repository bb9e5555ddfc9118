#include "mervandl/event_adapter.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "mervandl/logging.h"
#include "mervandl/util/thread_name.h"

namespace ovk::impl {

namespace {

using namespace std::chrono_literals;

// A producer whose fetch keeps failing must neither spin a core nor flood the
// log: retries slow down to this and the warning repeats at most this often.
constexpr auto max_retry_delay = 100ms;
constexpr auto failure_warning_interval = 1s;

// Set on an adapter's thread whose handler destroyed the adapter.
thread_local bool adapter_destroyed_under_thread = false;

} // namespace

std::string event_type_short_name(GenTL::EVENT_TYPE type)
{
    switch (type) {
    case GenTL::EVENT_ERROR:
        return "ERROR";
    case GenTL::EVENT_NEW_BUFFER:
        return "NEW_BUFFER";
    case GenTL::EVENT_FEATURE_INVALIDATE:
        return "FEATURE_INVALIDATE";
    case GenTL::EVENT_FEATURE_CHANGE:
        return "FEATURE_CHANGE";
    case GenTL::EVENT_REMOTE_DEVICE:
        return "REMOTE_DEVICE";
    case GenTL::EVENT_MODULE:
        return "MODULE";
    default:
        return fmt::format("Event {}", type);
    }
}

std::string event_type_long_name(GenTL::EVENT_TYPE type)
{
    if (type >= GenTL::EVENT_ERROR && type <= GenTL::EVENT_MODULE)
        return "EVENT_" + event_type_short_name(type);
    return fmt::format("Event {}", type);
}

EventAdapter::EventAdapter(GenTL::Consumer::gentl_event event, size_t data_size_max)
    : event_(std::move(event)), type_(event_.type()), data_size_max_(data_size_max)
{
}

EventAdapter::~EventAdapter()
{
    if (is_current_thread()) {
        // Destroyed by its own handler: the thread cannot be joined, and once
        // the handler returns there is no adapter left to look at.
        thread_.request_stop();
        adapter_destroyed_under_thread = true;
        thread_.detach();
        return;
    }
    stop_thread();
}

result<EventAdapter::Registration> EventAdapter::register_event(const GenTL::Consumer::gentl_eventsrc& source,
                                                               GenTL::EVENT_TYPE type)
{
    auto event = source.register_event(type);
    if (!event)
        return unexpected(make_error_from_gentl(event.error(), fmt::format("Failed to register {}", event_type_long_name(type))));
    // On failure the event goes out of scope here, which unregisters it again.
    auto size = event->size_max();
    if (!size)
        return unexpected(
            make_error_from_gentl(size.error(), fmt::format("Failed to get {} data size max", event_type_long_name(type))));
    return Registration{std::move(*event), *size};
}

void EventAdapter::start_thread()
{
    if (thread_.joinable())
        return;
    {
        std::lock_guard lock(state_mutex_);
        finished_ = false;
    }
    thread_ = std::jthread([this](std::stop_token stop) { event_loop(std::move(stop)); });
}

void EventAdapter::stop_thread()
{
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    // On the adapter's own thread (its handler stops it) nothing can be
    // waited for: the loop sees the request once the handler returns.
    if (is_current_thread())
        return;
    // A kill that reaches the producer after the thread tested the stop flag but
    // before it entered the wait is lost on producers that do not keep it, so
    // the kill is repeated until the thread has really ended.
    auto delay = 1ms;
    std::unique_lock lock(state_mutex_);
    while (!finished_) {
        lock.unlock();
        (void)event_.kill();
        lock.lock();
        state_cv_.wait_for(lock, delay, [this] { return finished_; });
        delay = std::min<std::chrono::milliseconds>(delay * 2, 50ms);
    }
    lock.unlock();
    thread_.join();
}

bool EventAdapter::back_off(const std::stop_token& stop, int consecutive_failures)
{
    if (consecutive_failures < 2)
        return !stop.stop_requested();
    const auto delay = std::min<std::chrono::milliseconds>(1ms * (1 << std::min(consecutive_failures - 2, 7)),
                                                           max_retry_delay);
    std::unique_lock lock(state_mutex_);
    return !state_cv_.wait_for(lock, stop, delay, [] { return false; });
}

void EventAdapter::event_loop(std::stop_token stop)
{
    std::unique_ptr<std::byte[]> data;
    if (data_size_max_ > 0)
        data = std::make_unique<std::byte[]>(data_size_max_);

    // Names longer than the platform's 15 characters are refused; such threads
    // keep the name they inherited.
    (void)set_thread_name(("ovk:ev:" + event_type_short_name(type_)).c_str());

    const std::string type_name = event_type_long_name(type_);
    int consecutive_failures = 0;
    std::chrono::steady_clock::time_point last_warning{};
    bool warned = false;

    while (!stop.stop_requested()) {
        const GenTL::Error error = event_.get_data(data.get(), data_size_max_, GENTL_INFINITE);
        if (error.ok()) {
            consecutive_failures = 0;
            warned = false;
            handle_event(event_, data.get(), data_size_max_);
            if (adapter_destroyed_under_thread)
                return;
        } else if (error.code == GenTL::GC_ERR_TIMEOUT) {
            consecutive_failures = 0;
            OVK_LOG_TRACE("{} get_data timeout: {}", type_name, GenTL::gentl_error_text(error));
        } else if (error.code == GenTL::GC_ERR_ABORT) {
            consecutive_failures = 0;
            OVK_LOG_TRACE("{} get_data aborted: {}", type_name, GenTL::gentl_error_text(error));
        } else {
            ++consecutive_failures;
            const auto now = std::chrono::steady_clock::now();
            if (!warned || now - last_warning >= failure_warning_interval) {
                warned = true;
                last_warning = now;
                OVK_LOG_WARN("{} get_data failed: {}", type_name, GenTL::gentl_error_text(error));
            } else {
                OVK_LOG_TRACE("{} get_data failed: {}", type_name, GenTL::gentl_error_text(error));
            }
            if (!back_off(stop, consecutive_failures))
                break;
        }
    }

    data.reset();
    {
        std::lock_guard lock(state_mutex_);
        finished_ = true;
    }
    state_cv_.notify_all();
}

} // namespace ovk::impl
