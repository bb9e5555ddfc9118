#pragma once
// Memory for objects of one size that come and go once per frame (the C
// handles of popped buffers): a block freed on a thread is kept for that
// thread's next allocation instead of going back to the heap, up to Count
// blocks per thread. A thread's blocks go back to the heap when it ends.
// Under AddressSanitizer a kept block is poisoned, so a use after free is
// still reported.

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <new>

namespace ovk::util {

template <size_t Size, size_t Count = 16>
class ThreadBlockCache {
public:
    static void* allocate()
    {
        if (!gone_) {
            Blocks& b = blocks_;
            if (b.count != 0) {
                void* p = b.slots[--b.count];
                ASAN_UNPOISON_MEMORY_REGION(p, Size);
                return p;
            }
        }
        return ::operator new(Size);
    }

    static void release(void* p) noexcept
    {
        if (!gone_) {
            Blocks& b = blocks_;
            if (b.count != Count) {
                ASAN_POISON_MEMORY_REGION(p, Size);
                b.slots[b.count++] = p;
                return;
            }
        }
        ::operator delete(p);
    }

private:
    struct Blocks {
        void* slots[Count];
        size_t count = 0;
        ~Blocks()
        {
            gone_ = true;
            while (count != 0) {
                void* p = slots[--count];
                ASAN_UNPOISON_MEMORY_REGION(p, Size);
                ::operator delete(p);
            }
        }
    };
    static thread_local inline Blocks blocks_;
    // Set when the thread's blocks are gone: blocks freed later in the
    // thread's exit go straight back to the heap.
    static thread_local inline bool gone_ = false;
};

} // namespace ovk::util
