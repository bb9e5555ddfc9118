#pragma once
// The one owner of the library's deferred teardowns.
//
// A close or teardown that cannot run on the thread that let the last
// reference go (that thread is one the teardown waits for: a device's event or
// polling thread, a thread inside a program callback) runs on a thread of this
// owner instead. The owner knows what is pending, so that the library's exit,
// the library's unload at process exit, and an open of a camera that is still
// closing can wait for it: no such thread touches a producer after the program
// could have unloaded it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace ovk::impl {

class DeferredTeardown {
public:
    // The process-wide owner; it is never destroyed, so a teardown thread can
    // always report back to it.
    static DeferredTeardown& instance();

    // Runs work on a thread of the owner. Called inside a program callback,
    // that thread starts once the calling thread has left its outermost
    // callback (whatever the teardown waits for is free by then). key names
    // what is torn down, for wait_for. False, with work dropped unrun, when
    // no thread could be had; it then says so in the log.
    bool defer(std::string key, std::function<void()> work) noexcept;

    // Counts as a pending teardown of key until it goes: for a close that is
    // handed over only later (once a callback has returned), so that what
    // waits sees it from now on. released_here: the calling thread itself lets
    // it go after the program's callback returned; waits on this thread then
    // pass it by, as it cannot go while they wait.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
        Hold& operator=(Hold&& other) noexcept
        {
            if (this != &other) {
                release();
                id_ = std::exchange(other.id_, 0);
            }
            return *this;
        }
        ~Hold() { release(); }

    private:
        friend class DeferredTeardown;
        explicit Hold(uint64_t id) : id_(id) {}
        void release() noexcept;
        uint64_t id_ = 0;
    };
    // An empty hold when there is no memory for it.
    Hold hold(std::string key, bool released_here = false) noexcept;

    // Waits until every pending teardown has finished and its thread has
    // ended. Teardowns that wait for the calling thread to leave its callback
    // are not waited for; on a thread of the owner it returns at once.
    void wait_all();

    // Waits at most limit until no teardown of key is pending (the same
    // exceptions as wait_all); false when one still was.
    bool wait_for(const std::string& key, std::chrono::milliseconds limit);

    // Teardowns handed over and not yet finished.
    size_t pending() const;

    // True on a thread that runs a deferred teardown.
    static bool on_teardown_thread() noexcept;

    // A producer library was (re)loaded: its static objects are destroyed
    // at process exit before anything registered earlier, so the exit wait
    // is registered again at the next hand-over.
    void note_producer_loaded() noexcept;

    DeferredTeardown(const DeferredTeardown&) = delete;
    DeferredTeardown& operator=(const DeferredTeardown&) = delete;

private:
    DeferredTeardown() = default;
    ~DeferredTeardown() = default;

    struct Impl;
    Impl& impl() const;
};

} // namespace ovk::impl
