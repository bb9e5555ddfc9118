// Buffer pools: reuse, eviction, allocation options, custom allocators and
// buffers that outlive their pool.
#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image_buffer_test_util.h"
#include "ovkcore.h"

using namespace ovk_test;

namespace {

// Every test runs between its own init and exit of the library, so no state of one test's pool
// reaches the next.
class BufferPool : public ::testing::Test {
protected:
    void SetUp() override { ovk_init_library(nullptr); }
    void TearDown() override { ovk_exit_library(); }

    // Takes the type by value so that callers can pass a brace list. A failed call is recorded and
    // the result is then whatever the library left in buf, null at the start; a fatal assertion is
    // not possible in a function that returns a value.
    static OVK_IMAGE_BUFFER* get(OVK_BUFFER_POOL* pool, OVK_IMAGE_TYPE type,
                                 const OVK_BUFFERPOOL_ALLOCATION_OPTIONS* opts = nullptr)
    {
        OVK_IMAGE_BUFFER* buf = nullptr;
        EXPECT_TRUE(ovk_bufferpool_get_buffer(pool, &type, opts, &buf)) << last_error_text();
        return buf;
    }
};

// Counts every call of the program's allocator.
struct CountingAllocator {
    int allocations = 0;
    int frees = 0;
    int releases = 0;
    bool refuse = false;
    // Memory handed out and not yet freed. Erasing an address that is not in the set yields 0, so
    // a second free or a foreign pointer fails the test.
    std::set<void*> live;

    // The lambdas capture nothing, because the C API takes plain function pointers; they reach the
    // counters through context. This object must therefore stay in place until the pool and its
    // last buffer are gone.
    OVK_ALLOCATOR_CALLBACKS callbacks()
    {
        OVK_ALLOCATOR_CALLBACKS cb{};
        cb.release = [](void* ctx) { ++static_cast<CountingAllocator*>(ctx)->releases; };
        // The size is rounded up to a multiple of 64, since aligned_alloc may demand a multiple of
        // the alignment: 100 bytes become (100 + 63) / 64 * 64 = 128.
        cb.allocate_buffers = [](void* ctx, size_t size, size_t alignment, void** ptr, void** user) {
            auto* self = static_cast<CountingAllocator*>(ctx);
            // A refusal leaves before anything is counted or stored, so neither allocations nor
            // live changes.
            if (self->refuse)
                return false;
            *ptr = std::aligned_alloc(alignment < 16 ? 16 : alignment, (size + 63) / 64 * 64);
            *user = reinterpret_cast<void*>(uintptr_t(0xC0FFEE));
            ++self->allocations;
            self->live.insert(*ptr);
            return *ptr != nullptr;
        };
        cb.free_buffer = [](void* ctx, void* ptr, void* user) {
            auto* self = static_cast<CountingAllocator*>(ctx);
            // The value stored through user at allocation has to come back unchanged with the same
            // memory.
            EXPECT_EQ(user, reinterpret_cast<void*>(uintptr_t(0xC0FFEE)));
            EXPECT_EQ(self->live.erase(ptr), 1u);
            ++self->frees;
            std::free(ptr);
        };
        cb.context = this;
        return cb;
    }
};

TEST_F(BufferPool, CreateNeedsInitialisedLibraryAndValidArguments)
{
    // Undoes the init of SetUp, so that create meets a library that is not initialised. The init
    // below restores it for the remaining checks and for TearDown.
    ovk_exit_library();
    OVK_BUFFER_POOL* pool = nullptr;
    EXPECT_FALSE(ovk_bufferpool_create(&pool, nullptr));
    EXPECT_EQ(last_error_code(), 5);
    ovk_init_library(nullptr);

    EXPECT_FALSE(ovk_bufferpool_create(nullptr, nullptr));
    EXPECT_NE(last_error_text().find("ppPool == NULL"), std::string::npos);

    CountingAllocator counting;
    OVK_BUFFER_POOL_CONFIG cfg{4, 0, counting.callbacks()};
    // Leaves allocate_buffers set without its partner, which is the half-filled table that create
    // has to turn down.
    cfg.allocator.free_buffer = nullptr;
    EXPECT_FALSE(ovk_bufferpool_create(&pool, &cfg));
    EXPECT_EQ(last_error_code(), 7);
    EXPECT_NE(last_error_text().find("Must implement either both allocate_buffer and free_buffer, or none of them"),
              std::string::npos);
}

TEST_F(BufferPool, NullConfigurationCachesOneBufferAndReusesItsMemory)
{
    OVK_BUFFER_POOL* pool = nullptr;
    ASSERT_TRUE(ovk_bufferpool_create(&pool, nullptr));
    const OVK_IMAGE_TYPE mono{pfnc::Mono8, 64, 48};
    const OVK_IMAGE_TYPE bgra{pfnc::BGRa8, 64, 48};

    OVK_IMAGE_BUFFER* a = get(pool, mono);
    EXPECT_TRUE(ovk_imagebuffer_is_writable(a));
    // Mono8 needs one byte a pixel: 64 pixels give a pitch of 64, and 48 rows of it give 3072
    // bytes.
    EXPECT_EQ(ovk_imagebuffer_get_pitch(a), 64);
    EXPECT_EQ(ovk_imagebuffer_get_buffer_size(a), 64u * 48u);
    void* mem = ovk_imagebuffer_get_ptr(a);
    ovk_imagebuffer_unref(a);

    OVK_IMAGE_BUFFER* b = get(pool, mono);
    EXPECT_EQ(ovk_imagebuffer_get_ptr(b), mem);

    // Another type while the first is out: new memory.
    OVK_IMAGE_BUFFER* c = get(pool, bgra);
    // The comparison means something only because b still holds mem; had b been returned first,
    // the heap could hand out the same address again.
    EXPECT_NE(ovk_imagebuffer_get_ptr(c), mem);
    ovk_imagebuffer_unref(b);
    ovk_imagebuffer_unref(c);
    ovk_bufferpool_unref(pool);
}

// Return order decides what the pool offers: a request is compared with the buffer returned last,
// and a mismatch leads to a new allocation even if an older cached buffer would fit.
TEST_F(BufferPool, OnlyTheNewestCachedBufferIsExamined)
{
    CountingAllocator counting;
    OVK_BUFFER_POOL_CONFIG cfg{4, 0, counting.callbacks()};
    OVK_BUFFER_POOL* pool = nullptr;
    ASSERT_TRUE(ovk_bufferpool_create(&pool, &cfg));
    const OVK_IMAGE_TYPE mono{pfnc::Mono8, 32, 32};
    const OVK_IMAGE_TYPE bgra{pfnc::BGRa8, 32, 32};
    OVK_IMAGE_BUFFER* a = get(pool, mono);
    OVK_IMAGE_BUFFER* b = get(pool, bgra);
    ovk_imagebuffer_unref(a); // older
    ovk_imagebuffer_unref(b); // newest
    EXPECT_EQ(counting.allocations, 2);
    // The newest buffer holds 32 * 32 * 4 = 4096 bytes, more than the 1024 asked for, yet it is
    // passed over because it was made for another type.
    OVK_IMAGE_BUFFER* again = get(pool, mono);
    EXPECT_EQ(counting.allocations, 3); // the older mono buffer was not looked at
    // The mismatch above did not throw the BGRa8 buffer out of the cache, so this request is
    // served without a third type of allocation count: it stays at 3.
    OVK_IMAGE_BUFFER* newest = get(pool, bgra);
    EXPECT_EQ(counting.allocations, 3);
    ovk_imagebuffer_unref(again);
    ovk_imagebuffer_unref(newest);
    ovk_bufferpool_unref(pool);
    // All three buffers fit the limit of 4 frames, so none is freed on return and the pool's end
    // frees them together.
    EXPECT_EQ(counting.frees, 3);
    EXPECT_EQ(counting.releases, 1);
}

TEST_F(BufferPool, FrameAndByteLimitsEvictTheOldest)
{
    // Here frames and bytes are the pool's limits, returned is how many buffers are taken and
    // given back, and freed_at_once is how many of those the pool frees before it is dropped
    // itself.
    struct Case {
        size_t frames;
        size_t bytes;
        int returned;
        int freed_at_once;
    };
    // 32x32 Mono8 buffers of 1024 bytes each.
    const Case cases[] = {
        {0, 0, 3, 3},       // nothing is kept
        {2, 0, 3, 1},       // frame limit
        {8, 2048, 3, 1},    // byte limit of two buffers
        {8, 1000, 3, 3},    // smaller than one buffer
        {8, 0, 3, 0},       // no byte limit
    };
    // With limits {8, 2048} the third return would make 3 * 1024 = 3072 bytes, so one buffer goes.
    // With {8, 1000} a single buffer is already too large and each return frees at once.
    for (const Case& c : cases) {
        CountingAllocator counting;
        OVK_BUFFER_POOL_CONFIG cfg{c.frames, c.bytes, counting.callbacks()};
        OVK_BUFFER_POOL* pool = nullptr;
        ASSERT_TRUE(ovk_bufferpool_create(&pool, &cfg));
        // All buffers are out at the same time before the first goes back; taking and returning
        // them in turn would reuse one cached buffer and never reach a limit.
        std::vector<OVK_IMAGE_BUFFER*> out;
        for (int i = 0; i < c.returned; ++i)
            out.push_back(get(pool, {pfnc::Mono8, 32, 32}));
        for (auto* b : out)
            ovk_imagebuffer_unref(b);
        EXPECT_EQ(counting.frees, c.freed_at_once) << c.frames << "/" << c.bytes;
        ovk_bufferpool_unref(pool);
        // Dropping the pool frees what it had kept, for example 2 more after the 1 evicted at the
        // frame limit of 2.
        EXPECT_EQ(counting.frees, c.returned);
        EXPECT_EQ(counting.releases, 1);
    }
}

// The program's free callback runs outside the pool's lock, so it may use the
// pool itself (here: take a buffer while an evicted one is being freed).
TEST_F(BufferPool, FreeCallbackMayUseThePoolDuringEviction)
{
    struct Reentrant {
        OVK_BUFFER_POOL* pool = nullptr;
        int frees = 0;
        bool got_buffer = false;
    } state;
    OVK_ALLOCATOR_CALLBACKS cb{};
    cb.allocate_buffers = [](void*, size_t size, size_t, void** ptr, void**) {
        *ptr = std::malloc(size);
        return *ptr != nullptr;
    };
    cb.free_buffer = [](void* ctx, void* ptr, void*) {
        auto* self = static_cast<Reentrant*>(ctx);
        // Only the first free goes back into the pool. The buffer taken there is returned there as
        // well, which may evict and call this callback again, and the counter ends that recursion.
        if (self->frees++ == 0 && self->pool) {
            const OVK_IMAGE_TYPE type{pfnc::Mono8, 16, 16};
            OVK_IMAGE_BUFFER* again = nullptr;
            self->got_buffer = ovk_bufferpool_get_buffer(self->pool, &type, nullptr, &again);
            ovk_imagebuffer_unref(again);
        }
        std::free(ptr);
    };
    cb.context = &state;
    OVK_BUFFER_POOL_CONFIG cfg{1, 0, cb};
    ASSERT_TRUE(ovk_bufferpool_create(&state.pool, &cfg));
    OVK_IMAGE_BUFFER* first = get(state.pool, {pfnc::Mono8, 16, 16});
    OVK_IMAGE_BUFFER* second = get(state.pool, {pfnc::Mono8, 16, 16});
    ovk_imagebuffer_unref(first);
    ovk_imagebuffer_unref(second); // evicts the first one
    EXPECT_TRUE(state.got_buffer);
    OVK_BUFFER_POOL* pool = state.pool;
    // Cleared before the last reference goes, so a first free that came only from the pool's
    // destruction would not call into a pool that is going away.
    state.pool = nullptr;
    ovk_bufferpool_unref(pool);
    // A lower bound, because the nested request may be served from the cache or by a third
    // allocation, and the total differs accordingly.
    EXPECT_GE(state.frees, 2);
}

TEST_F(BufferPool, AllocationOptions)
{
    OVK_BUFFER_POOL* pool = nullptr;
    ASSERT_TRUE(ovk_bufferpool_create(&pool, nullptr));
    const OVK_IMAGE_TYPE type{pfnc::BGR8, 101, 10}; // stride 303
    // The fields of the options below are alignment, pitch and buffer size, and zero leaves one to
    // the pool. The smallest pitch is 101 * 3 = 303.
    struct Case {
        OVK_BUFFERPOOL_ALLOCATION_OPTIONS opts;
        bool ok;
        const char* message;
    };
    // A pitch of 320 over 10 rows needs 3200 bytes, so 3199 fails by one. The alignment 2^40 + 8
    // has the low 32 bits of 8, a power of 2, so a check on a truncated value would wrongly accept
    // it.
    const Case cases[] = {
        {{0, 303, 0}, true, ""},
        {{0, 302, 0}, false, "Requested pitch 302 is smaller than the minimum required pitch 303"},
        {{0, -303, 0}, false, "Requested pitch -303 is smaller than the minimum required pitch 303"},
        {{0, 320, 3199}, false, "Requested size 3199 is smaller than the minimum required buffer size 3200"},
        {{0, 320, 3200}, true, ""},
        {{24, 0, 0}, false, "options->alignment (24) is not a power of 2"},
        {{(size_t(1) << 40) + 8, 0, 0}, false, "is not a power of 2"},
        {{64, 0, 0}, true, ""},
        {{0, 0, 0}, true, ""},
    };
    // One pool serves all rows and can keep a returned buffer, so the pitch 320 request also shows
    // that an earlier buffer with pitch 303 is not handed out for it.
    for (const Case& c : cases) {
        OVK_IMAGE_BUFFER* buf = nullptr;
        const bool ok = ovk_bufferpool_get_buffer(pool, &type, &c.opts, &buf);
        EXPECT_EQ(ok, c.ok) << c.message;
        if (!ok) {
            EXPECT_EQ(last_error_code(), 7);
            EXPECT_NE(last_error_text().find(c.message), std::string::npos) << last_error_text();
            EXPECT_EQ(buf, nullptr);
            continue;
        }
        // Only options that were set are compared. The size may be larger than requested, while
        // the pitch has to match exactly.
        if (c.opts.pitch) {
            EXPECT_EQ(ovk_imagebuffer_get_pitch(buf), c.opts.pitch);
        }
        if (c.opts.buffer_size) {
            EXPECT_GE(ovk_imagebuffer_get_buffer_size(buf), c.opts.buffer_size);
        }
        if (c.opts.alignment) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(ovk_imagebuffer_get_ptr(buf)) % c.opts.alignment, 0u);
        }
        ovk_imagebuffer_unref(buf);
    }
    ovk_bufferpool_unref(pool);
}

TEST_F(BufferPool, GetBufferChecksArguments)
{
    OVK_BUFFER_POOL* pool = nullptr;
    ASSERT_TRUE(ovk_bufferpool_create(&pool, nullptr));
    OVK_IMAGE_TYPE type{pfnc::Mono8, 8, 8};
    // A pixel format for which the library cannot work out a buffer size, so the request fails
    // before there is anything to allocate.
    OVK_IMAGE_TYPE unknown{0x12345678, 8, 8};
    OVK_IMAGE_BUFFER* buf = nullptr;
    EXPECT_FALSE(ovk_bufferpool_get_buffer(nullptr, &type, nullptr, &buf));
    EXPECT_NE(last_error_text().find("pPool == NULL"), std::string::npos);
    EXPECT_FALSE(ovk_bufferpool_get_buffer(pool, nullptr, nullptr, &buf));
    EXPECT_NE(last_error_text().find("image_type == NULL"), std::string::npos);
    EXPECT_FALSE(ovk_bufferpool_get_buffer(pool, &unknown, nullptr, &buf));
    EXPECT_NE(last_error_text().find("image_type with unknown buffer size"), std::string::npos);
    EXPECT_FALSE(ovk_bufferpool_get_buffer(pool, &type, nullptr, nullptr));
    EXPECT_NE(last_error_text().find("ppImageBuffer == NULL"), std::string::npos);
    ovk_bufferpool_unref(pool);
}

TEST_F(BufferPool, RefusedAllocationIsReportedNotRetried)
{
    CountingAllocator counting;
    counting.refuse = true;
    OVK_BUFFER_POOL_CONFIG cfg{1, 0, counting.callbacks()};
    OVK_BUFFER_POOL* pool = nullptr;
    ASSERT_TRUE(ovk_bufferpool_create(&pool, &cfg));
    OVK_IMAGE_TYPE type{pfnc::Mono8, 8, 8};
    OVK_IMAGE_BUFFER* buf = nullptr;
    EXPECT_FALSE(ovk_bufferpool_get_buffer(pool, &type, nullptr, &buf));
    EXPECT_EQ(last_error_code(), 4);
    EXPECT_NE(last_error_text().find("allocate_buffers returned false"), std::string::npos);
    ovk_bufferpool_unref(pool);
    // The allocator's release is due once for the pool even though no buffer was ever made with
    // it.
    EXPECT_EQ(counting.releases, 1);
}

TEST_F(BufferPool, BuffersOutliveTheirPool)
{
    CountingAllocator counting;
    OVK_BUFFER_POOL_CONFIG cfg{2, 0, counting.callbacks()};
    OVK_BUFFER_POOL* pool = nullptr;
    ASSERT_TRUE(ovk_bufferpool_create(&pool, &cfg));
    // ref hands back the same pointer with one more reference, and the unref that follows takes
    // just that one away, so the pool stays usable.
    EXPECT_EQ(ovk_bufferpool_ref(pool), pool);
    ovk_bufferpool_unref(pool);
    OVK_IMAGE_BUFFER* a = get(pool, {pfnc::Mono8, 16, 16});
    OVK_IMAGE_BUFFER* b = get(pool, {pfnc::Mono8, 16, 16});
    ovk_imagebuffer_unref(b); // cached
    ovk_bufferpool_unref(pool);
    EXPECT_EQ(counting.frees, 1); // the cached one
    // Buffer a still needs the program's free_buffer, so the allocator must not be released while
    // a is out, even though the pool's last reference is gone.
    EXPECT_EQ(counting.releases, 0);

    std::memset(ovk_imagebuffer_get_ptr(a), 0x5A, 256); // still usable
    ovk_imagebuffer_unref(a);
    EXPECT_EQ(counting.frees, 2);
    // The last buffer's return frees its memory directly, as no pool is left to cache it, and only
    // then is the allocator released.
    EXPECT_EQ(counting.releases, 1);
    EXPECT_TRUE(counting.live.empty());
}

TEST_F(BufferPool, ReusedBuffersKeepTheirContents)
{
    OVK_BUFFER_POOL* pool = nullptr;
    ASSERT_TRUE(ovk_bufferpool_create(&pool, nullptr));
    OVK_IMAGE_BUFFER* a = get(pool, {pfnc::Mono8, 16, 16});
    std::memset(ovk_imagebuffer_get_ptr(a), 0x77, 256);
    // Set on the internal buffer behind the C handle; the first value is the device frame number
    // that is read back below.
    a->buffer->set_metadata({3, 4});
    ovk_imagebuffer_unref(a);
    OVK_IMAGE_BUFFER* b = get(pool, {pfnc::Mono8, 16, 16});
    // Index 255 is the last of the 16 * 16 bytes, so the old pixels are there to the end. A caller
    // must not expect a cleared buffer or fresh metadata.
    EXPECT_EQ(static_cast<uint8_t*>(ovk_imagebuffer_get_ptr(b))[255], 0x77);
    EXPECT_EQ(b->buffer->metadata().device_frame_number, 3u);
    ovk_imagebuffer_unref(b);
    ovk_bufferpool_unref(pool);
}

TEST_F(BufferPool, ConcurrentGetAndReturnKeepTheBooksStraight)
{
    // The counters are atomic because the callbacks run on whichever thread takes or returns a
    // buffer, outside the pool's lock.
    struct Shared {
        std::mutex m;
        std::atomic<int> allocations{0}, frees{0}, releases{0};
    } shared;
    OVK_ALLOCATOR_CALLBACKS cb{};
    cb.release = [](void* ctx) { ++static_cast<Shared*>(ctx)->releases; };
    cb.allocate_buffers = [](void* ctx, size_t size, size_t, void** ptr, void** user) {
        ++static_cast<Shared*>(ctx)->allocations;
        *ptr = std::malloc(size);
        *user = nullptr;
        return *ptr != nullptr;
    };
    cb.free_buffer = [](void* ctx, void* ptr, void*) {
        ++static_cast<Shared*>(ctx)->frees;
        std::free(ptr);
    };
    cb.context = &shared;
    OVK_BUFFER_POOL_CONFIG cfg{2, 0, cb};
    OVK_BUFFER_POOL* pool = nullptr;
    ASSERT_TRUE(ovk_bufferpool_create(&pool, &cfg));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([pool, t] {
            // Odd threads ask for 256 bytes and even ones for 1024. Mixed types with room for only
            // 2 cached buffers force mismatches and evictions next to plain reuse.
            const OVK_IMAGE_TYPE type{t % 2 ? pfnc::Mono8 : pfnc::BGRa8, 32, 8};
            for (int i = 0; i < 300; ++i) {
                OVK_IMAGE_BUFFER* buf = nullptr;
                if (!ovk_bufferpool_get_buffer(pool, &type, nullptr, &buf))
                    continue;
                // Writes to the memory while it is held, so a buffer given to two threads at once
                // becomes a data race that a thread checker can see.
                static_cast<uint8_t*>(ovk_imagebuffer_get_ptr(buf))[0] = uint8_t(i);
                ovk_imagebuffer_unref(buf);
            }
        });
    // The threads use the pool without references of their own, so they must all end before the
    // test drops the only one.
    for (auto& t : threads)
        t.join();
    ovk_bufferpool_unref(pool);
    // Equal totals mean no buffer was lost or freed twice, however many allocations the thread
    // timing led to.
    EXPECT_EQ(shared.frees.load(), shared.allocations.load());
    EXPECT_EQ(shared.releases.load(), 1);
}

} // namespace
