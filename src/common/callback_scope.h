#pragma once
// Marks the stretch of a thread in which the library runs the program's
// callbacks: every registry dispatch (handlers and notifications, whatever
// thread they run on) and the queue sink's callbacks. Such a thread may hold a
// registry that another library thread waits for, or be one that another
// thread waits for (a removal waits for the running call, a close or a stream
// stop joins the thread), so whatever the program does from there must not
// wait for a library thread in turn; code that would, asks here and hands the
// wait to a thread of its own.

namespace ovk::impl {

class CallbackScope {
public:
    CallbackScope() noexcept { ++depth_; }
    ~CallbackScope() { --depth_; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

    // True while the current thread is inside such a stretch.
    static bool active() noexcept { return depth_ > 0; }

private:
    static inline thread_local int depth_ = 0;
};

} // namespace ovk::impl
