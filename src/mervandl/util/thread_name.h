#pragma once
// Naming the calling thread (visible in debuggers and /proc).

namespace ovk::impl {

// pthread_setname_np on the calling thread; its result. The platform takes at
// most 15 bytes: a longer name is refused and the thread keeps its old name.
int set_thread_name(const char* name) noexcept;

} // namespace ovk::impl
