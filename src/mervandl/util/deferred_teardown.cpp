/*
 * Runs teardown work on threads of its own and lets others wait for it. Each teardown is a record
 * in one mutex-guarded list: defer adds it, start gives it a thread, run executes the work and
 * marks it done, and a later reap joins the thread and erases the record. A Hold is a record
 * without work or thread that its release marks done. Waiters sleep on one condition variable,
 * which is notified whenever a record is finished or given up.
 */
#include "mervandl/util/deferred_teardown.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <new>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/callback_scope.h"
#include "mervandl/logging.h"
#include "mervandl/util/thread_name.h"

// The exit wait is registered like a static destructor of this library: it
// runs at process exit, or when the library itself is unloaded.
extern "C" int __cxa_atexit(void (*)(void*), void*, void*);
extern "C" void* __dso_handle __attribute__((__visibility__("hidden")));

namespace ovk::impl {

namespace {

// Set by run for the thread's whole life, so that wait can refuse to block there.
thread_local bool teardown_thread = false;

} // namespace

struct DeferredTeardown::Impl {
    // A record stays in the list until it is done and reaped, or until its thread fails to start.
    // Code outside the lock refers to it by id and looks it up again.
    struct Task {
        uint64_t id = 0;
        std::string key;
        std::function<void()> work;
        // The thread that has to leave its callback before this one starts.
        std::thread::id gate;
        bool done = false;
        std::thread thread;
    };

    // Guards all the fields below, including those of each Task.
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::list<Task> tasks;
    // Starts at 1 because id 0 marks an empty Hold.
    uint64_t next_id = 1;
    uint64_t producer_loads = 0;
    // producer_loads when the exit wait was registered last.
    uint64_t registered_at = UINT64_MAX;
    // Work whose thread could not be started: it stays as it is (a camera
    // stays open) rather than running where it would wait for itself.
    std::vector<std::function<void()>> abandoned;

    std::list<Task>::iterator find_locked(uint64_t id)
    {
        for (auto it = tasks.begin(); it != tasks.end(); ++it)
            if (it->id == id)
                return it;
        return tasks.end();
    }

    // Called directly by defer, or on leaving the callback for a gated task. Clearing the gate
    // makes the task count for waits on the thread that deferred it too.
    bool start(uint64_t id) noexcept
    {
        std::unique_lock lock(mutex);
        auto it = find_locked(id);
        if (it == tasks.end())
            return false;
        it->gate = {};
        try {
            // The new thread needs the mutex to fetch its work, so it->thread is assigned before
            // the record can be marked done and reaped.
            it->thread = std::thread([this, id] { run(id); });
            return true;
        } catch (const std::system_error& e) {
            // Taken out first, as the log line needs the key after the record is erased.
            const std::string key = std::move(it->key);
            try {
                // If growing the vector throws, the work has not been moved yet and the handler
                // below still has it.
                abandoned.push_back(std::move(it->work));
            } catch (...) {
                // Leaked with the task record's memory rather than run here.
                (void)new (std::nothrow) std::function<void()>(std::move(it->work));
            }
            tasks.erase(it);
            lock.unlock();
            // The erased record will never be marked done, so waiters have to check the list again
            // now.
            cv.notify_all();
            try {
                OVK_LOG_ERROR("Cannot start a thread to tear down {}, it stays open: {}", key, e.what());
            } catch (...) {
            }
            return false;
        }
    }

    void run(uint64_t id) noexcept
    {
        teardown_thread = true;
        (void)set_thread_name("ovk:teardown");
        std::function<void()> work;
        {
            std::lock_guard lock(mutex);
            work = std::move(find_locked(id)->work);
        }
        try {
            work();
            // Destroys what the work captured before the record is marked done, so a waiter that
            // wakes finds those objects already released.
            work = nullptr;
        } catch (const std::exception& e) {
            try {
                OVK_LOG_ERROR("Deferred teardown failed: {}", e.what());
            } catch (...) {
            }
        } catch (...) {
        }
        {
            std::lock_guard lock(mutex);
            find_locked(id)->done = true;
        }
        cv.notify_all();
    }

    // Joins the threads of finished teardowns.
    void reap()
    {
        // Threads are collected under the lock and joined after it is released, so a join does not
        // hold up other users of the list.
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(mutex);
            for (auto it = tasks.begin(); it != tasks.end();) {
                if (it->done) {
                    finished.push_back(std::move(it->thread));
                    it = tasks.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Records made by hold never had a thread, hence the joinable check.
        for (std::thread& t : finished)
            if (t.joinable())
                t.join();
    }

    // Waits until no unfinished task that counts is left, or the deadline.
    template <class Counts>
    bool wait(Counts counts, const std::chrono::steady_clock::time_point* deadline)
    {
        if (teardown_thread)
            return false; // the one waited for may be waiting for this thread
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock lock(mutex);
        // A task gated on the waiting thread is passed over, since it cannot start while that
        // thread waits. If thread T defers a task inside a callback, a wait on T ignores it while
        // a wait on another thread blocks for it.
        auto settled = [&] {
            for (const Task& t : tasks)
                if (!t.done && t.gate != self && counts(t))
                    return false;
            return true;
        };
        bool ok = true;
        if (deadline)
            ok = cv.wait_until(lock, *deadline, settled);
        else
            cv.wait(lock, settled);
        // reap locks the same mutex, which is not recursive.
        lock.unlock();
        reap();
        return ok;
    }

    void register_exit_wait_locked() noexcept
    {
        // registered_at begins at UINT64_MAX and producer_loads at 0, so the first call registers
        // and stores 0. After a producer load makes the count 1, the next call registers once
        // more. Exit handlers run in reverse order of registration, so the newest one comes first.
        if (registered_at == producer_loads)
            return;
        // On failure registered_at keeps its value, and the next hand-over tries again.
        if (__cxa_atexit(&DeferredTeardown::Impl::at_exit, nullptr, &__dso_handle) == 0)
            registered_at = producer_loads;
    }

    static void at_exit(void*)
    {
        // Inside a callback the teardowns may be waiting for this very thread.
        if (!CallbackScope::active())
            DeferredTeardown::instance().wait_all();
    }
};

DeferredTeardown& DeferredTeardown::instance()
{
    static DeferredTeardown* const owner = new DeferredTeardown;
    return *owner;
}

DeferredTeardown::Impl& DeferredTeardown::impl() const
{
    // Allocated once and never freed, like the owner, so threads still running at exit find the
    // mutex and list intact.
    static Impl* const state = new Impl;
    return *state;
}

// Inside a callback it returns true once the start is booked for the callback's end; otherwise the
// result is that of starting the thread.
bool DeferredTeardown::defer(std::string key, std::function<void()> work) noexcept
{
    Impl& s = impl();
    try {
        // Keeps finished records from piling up. Work that defers more work does not join itself
        // here, as its own record is not done yet.
        s.reap();
        const bool gated = CallbackScope::active();
        uint64_t id = 0;
        {
            std::lock_guard lock(s.mutex);
            s.register_exit_wait_locked();
            Impl::Task& task = s.tasks.emplace_back();
            task.id = id = s.next_id++;
            task.key = std::move(key);
            task.work = std::move(work);
            if (gated)
                task.gate = std::this_thread::get_id();
        }
        if (gated) {
            try {
                CallbackScope::after_leaving([&s, id]() noexcept { (void)s.start(id); });
                return true;
            } catch (const std::bad_alloc&) {
                // No room to wait for the callback's end: the thread starts now.
            }
        }
        return s.start(id);
    } catch (const std::exception& e) {
        try {
            OVK_LOG_ERROR("Cannot hand over a teardown: {}", e.what());
        } catch (...) {
        }
        return false;
    }
}

// The record counts as pending at once but has nothing to run; only the Hold's release finishes
// it.
DeferredTeardown::Hold DeferredTeardown::hold(std::string key, bool released_here) noexcept
{
    Impl& s = impl();
    try {
        s.reap();
        std::lock_guard lock(s.mutex);
        Impl::Task& task = s.tasks.emplace_back();
        task.id = s.next_id++;
        task.key = std::move(key);
        if (released_here)
            task.gate = std::this_thread::get_id();
        return Hold(task.id);
    } catch (const std::exception&) {
        return {};
    }
}

void DeferredTeardown::Hold::release() noexcept
{
    if (id_ == 0)
        return;
    Impl& s = DeferredTeardown::instance().impl();
    {
        std::lock_guard lock(s.mutex);
        // Zeroing id_ makes a second release do nothing. The record is only marked here and erased
        // by a later reap.
        auto it = s.find_locked(std::exchange(id_, 0));
        if (it != s.tasks.end())
            it->done = true;
    }
    s.cv.notify_all();
}

void DeferredTeardown::wait_all()
{
    (void)impl().wait([](const Impl::Task&) { return true; }, nullptr);
}

bool DeferredTeardown::wait_for(const std::string& key, std::chrono::milliseconds limit)
{
    // Fixed once on the steady clock, so early wake-ups do not extend the limit and changes to the
    // system time do not affect it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    return impl().wait([&key](const Impl::Task& t) { return t.key == key; }, &deadline);
}

// Counts holds and gated tasks too, including those a wait on the calling thread would pass over.
size_t DeferredTeardown::pending() const
{
    Impl& s = impl();
    std::lock_guard lock(s.mutex);
    size_t n = 0;
    for (const Impl::Task& t : s.tasks)
        n += t.done ? 0 : 1;
    return n;
}

bool DeferredTeardown::on_teardown_thread() noexcept
{
    return teardown_thread;
}

// Only raises the count; the next defer compares it with registered_at and registers the exit
// wait.
void DeferredTeardown::note_producer_loaded() noexcept
{
    Impl& s = impl();
    std::lock_guard lock(s.mutex);
    ++s.producer_loads;
}

} // namespace ovk::impl
