#pragma once
// Marks the stretch of a thread in which the library runs the program's
// callbacks: every registry dispatch (handlers and notifications, whatever
// thread they run on) and the queue sink's callbacks. Such a thread may hold a
// registry that another library thread waits for, or be one that another
// thread waits for (a removal waits for the running call, a close or a stream
// stop joins the thread), so whatever the program does from there must not
// wait for a library thread in turn; code that would, asks here and hands the
// wait to a thread of its own.

#include <functional>
#include <utility>
#include <vector>

namespace ovk::impl {

class CallbackScope {
public:
    CallbackScope() noexcept { ++depth_; }
    ~CallbackScope()
    {
        if (--depth_ == 0 && !after_.empty())
            run_after();
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

    // True while the current thread is inside such a stretch.
    static bool active() noexcept { return depth_ > 0; }

    // Runs fn once the current thread has left its outermost stretch (at once
    // outside one): work that must wait until the program's code on this
    // thread has returned. fn must not throw.
    static void after_leaving(std::function<void()> fn)
    {
        if (depth_ == 0)
            fn();
        else
            after_.push_back(std::move(fn));
    }

private:
    static void run_after() noexcept
    {
        std::vector<std::function<void()>> due = std::move(after_);
        after_.clear();
        for (auto& fn : due)
            fn();
    }

    static inline thread_local int depth_ = 0;
    static inline thread_local std::vector<std::function<void()>> after_;
};

} // namespace ovk::impl
