#pragma once
// One registered GenTL event with the thread that fetches it.
//
// The thread blocks in the producer's event call and hands every event to the
// subclass, which decodes it for a handler its owner supplied. Subclasses stop
// the thread in their own destructor, before their handler goes.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include <gentl/gentl_api.h>

#include "gentl_consumer/gentl_event.h"
#include "gentl_consumer/gentl_eventsrc.h"
#include "mervandl/internal_error.h"

namespace ovk::impl {

// "ERROR", "NEW_BUFFER", ... for thread names; "Event {}" for other codes.
std::string event_type_short_name(GenTL::EVENT_TYPE type);
// "EVENT_ERROR", "EVENT_NEW_BUFFER", ... for messages; "Event {}" for other codes.
std::string event_type_long_name(GenTL::EVENT_TYPE type);

class EventAdapter {
public:
    struct Registration {
        GenTL::Consumer::gentl_event event;
        size_t data_size_max;
    };

    virtual ~EventAdapter();
    EventAdapter(const EventAdapter&) = delete;
    EventAdapter& operator=(const EventAdapter&) = delete;

    // Registers the type on the source and asks the new event for its data size.
    static result<Registration> register_event(const GenTL::Consumer::gentl_eventsrc& source, GenTL::EVENT_TYPE type);

    // Starts the fetching thread; once per adapter.
    void start_thread();
    // Ends the thread and waits for it; the handler is not called afterwards.
    // Never call it from the adapter's own handler.
    void stop_thread();

    bool is_running() const noexcept { return thread_.joinable(); }
    // True on the adapter's own thread, which must not stop or destroy it.
    bool is_current_thread() const noexcept { return thread_.get_id() == std::this_thread::get_id(); }
    GenTL::EVENT_TYPE type() const noexcept { return type_; }
    size_t data_size_max() const noexcept { return data_size_max_; }
    const GenTL::Consumer::gentl_event& event() const noexcept { return event_; }

protected:
    EventAdapter(GenTL::Consumer::gentl_event event, size_t data_size_max);

    // Registers the type, builds the adapter with its handler and only then
    // starts its thread, so the first event finds both in place.
    template <class Adapter, class Handler>
    static result<std::unique_ptr<Adapter>> create_running(const GenTL::Consumer::gentl_eventsrc& source,
                                                           GenTL::EVENT_TYPE type, Handler handler)
    {
        auto registration = register_event(source, type);
        if (!registration)
            return unexpected(std::move(registration.error()));
        std::unique_ptr<Adapter> adapter(new Adapter(std::move(*registration), std::move(handler)));
        adapter->start_thread();
        return adapter;
    }

    // On the adapter's thread, for every event fetched without error; size is
    // the buffer's capacity, not the number of bytes the producer wrote.
    virtual void handle_event(const GenTL::Consumer::gentl_event& event, const void* data, size_t size) = 0;

private:
    void event_loop(std::stop_token stop);
    // Sleeps before the next fetch after repeated failures; false when stopped meanwhile.
    bool back_off(const std::stop_token& stop, int consecutive_failures);

    GenTL::Consumer::gentl_event event_;
    GenTL::EVENT_TYPE type_;
    size_t data_size_max_;

    // Set by the thread as its very last step, so that a stop can tell whether
    // its kill reached the wait or has to be repeated.
    std::mutex state_mutex_;
    std::condition_variable_any state_cv_;
    bool finished_ = false;

    std::jthread thread_;
};

} // namespace ovk::impl
