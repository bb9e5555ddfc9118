#pragma once
// Marks the stretch of an enumerator event thread in which the program's
// handlers and notifications may run further up the stack. There the thread
// may hold the locks of registries that other event threads of the enumerator
// wait for, so it must not wait for one of those threads itself, as destroying
// a vanished interface does.

namespace ovk::impl {

class EnumeratorHandlerScope {
public:
    EnumeratorHandlerScope() noexcept { ++depth_; }
    ~EnumeratorHandlerScope() { --depth_; }
    EnumeratorHandlerScope(const EnumeratorHandlerScope&) = delete;
    EnumeratorHandlerScope& operator=(const EnumeratorHandlerScope&) = delete;

    // True while the current thread is inside such a stretch.
    static bool active() noexcept { return depth_ > 0; }

private:
    static inline thread_local int depth_ = 0;
};

} // namespace ovk::impl
