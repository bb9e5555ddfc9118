// Reference counts, lock counts and release actions of image buffers.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mervandl/image_buffer.h"

using namespace ovk::impl;

namespace {

// The destructor adds to a counter owned by the test, so the count can still be read after the
// object is gone. The int behind the pointer must therefore outlive the last reference to the
// probe.
struct Probe : RefCounted {
    explicit Probe(int* destroyed) : RefCounted("Probe"), destroyed_(destroyed) {}
    ~Probe() override { ++*destroyed_; }
    int* destroyed_;
};

class TestBuffer final : public ImageBuffer {
public:
    // The declared image is 8 x 8 with one byte per pixel, which is exactly the default 64 bytes.
    // Passing another size changes only the memory, not the declared type.
    explicit TestBuffer(size_t bytes = 64) : ImageBuffer("TestBuffer"), memory_(bytes) { type_ = {0x01080001, 8, 8}; }
    const ovk::ImageType& image_type() const override { return type_; }
    // The method is const but hands out writable memory, hence the cast. The vector is not resized
    // after construction, so the pointer stays valid for the buffer's whole life.
    void* ptr() const override { return const_cast<uint8_t*>(memory_.data()); }
    size_t buffer_size() const override { return memory_.size(); }

private:
    ovk::ImageType type_;
    std::vector<uint8_t> memory_;
};

TEST(ImageBufferCore, RefcountedPtrCountsCopiesAndDeletesOnce)
{
    int destroyed = 0;
    {
        auto a = make_refcounted<Probe>(&destroyed);
        EXPECT_EQ(a->ref_count(), 1);
        auto b = a;
        EXPECT_EQ(a->ref_count(), 2);
        // The move into a base-class pointer hands over b's reference instead of adding one: the
        // count stays at 2 and b is left empty.
        refcounted_ptr<RefCounted> base = std::move(b);
        EXPECT_EQ(a->ref_count(), 2);
        EXPECT_FALSE(b);
        base.reset();
        EXPECT_EQ(a->ref_count(), 1);
        // share() adds a reference of its own to a raw pointer, taking the count from 1 to 2. Both
        // a and shared then give one back at the end of the block, and only the second of these
        // deletes the probe.
        refcounted_ptr<Probe> shared = refcounted_ptr<Probe>::share(a.get());
        EXPECT_EQ(a->ref_count(), 2);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
    refcounted_ptr<Probe> empty;
    empty.reset(); // null does nothing
}

TEST(ImageBufferCore, ReleaseActionRunsOnceAtLastUnlockAndIsTakenOut)
{
    auto buf = make_refcounted<TestBuffer>();
    int runs = 0;
    buf->set_release_action([&](ImageBuffer& b) {
        ++runs;
        EXPECT_EQ(&b, buf.get());
        EXPECT_FALSE(b.has_release_action()); // moved out before it runs
    });
    // The call returns the previous count, 0, and installs 2. The first unlock then goes from 2 to
    // 1 and runs nothing; the second goes from 1 to 0 and runs the action.
    EXPECT_EQ(buf->exchange_lock_count(2), 0);
    EXPECT_FALSE(buf->is_writable());
    buf->unlock();
    EXPECT_EQ(runs, 0);
    // One remaining lock still counts as writable; with two, as above, the buffer is not.
    EXPECT_TRUE(buf->is_writable());
    buf->unlock();
    EXPECT_EQ(runs, 1);

    // A second cycle without a new action runs nothing.
    buf->lock();
    buf->unlock();
    EXPECT_EQ(runs, 1);
}

TEST(ImageBufferCore, ReplacedOrPendingActionsAreDestroyedWithoutRunning)
{
    int runs = 0;
    // Each stored action holds a copy of the token, so use_count() is 1 plus the number of actions
    // still alive.
    auto token = std::make_shared<int>(0);
    {
        auto buf = make_refcounted<TestBuffer>();
        buf->set_release_action([&runs, token](ImageBuffer&) { ++runs; });
        // This action adds 10 where the first adds 1, so a wrong value of runs also tells which of
        // the two ran.
        buf->set_release_action([&runs, token](ImageBuffer&) { runs += 10; });
        EXPECT_EQ(token.use_count(), 2); // the first action is gone
        buf->lock();
    } // destroyed while locked: the pending action is dropped
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(token.use_count(), 1);
}

TEST(ImageBufferCore, ConcurrentUnlocksRunTheActionExactlyOnce)
{
    // A race shows up only under some interleavings, so the test repeats with a fresh buffer and
    // counter.
    for (int round = 0; round < 50; ++round) {
        auto buf = make_refcounted<TestBuffer>();
        std::atomic<int> runs{0};
        buf->set_release_action([&](ImageBuffer&) { runs.fetch_add(1); });
        constexpr int n = 8;
        // The count equals the number of threads before the first one starts, so exactly one of
        // the eight unlocks takes it from 1 to 0.
        buf->set_lock_count(n);
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&] { buf->unlock(); });
        // The threads use buf and runs by reference, so they must finish before the count is read
        // and before both go out of scope.
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(runs.load(), 1);
    }
}

TEST(ImageBufferCore, StreamGenerationStartsAtZero)
{
    auto buf = make_refcounted<TestBuffer>();
    EXPECT_EQ(buf->stream_generation(), 0);
    buf->set_stream_generation(7);
    EXPECT_EQ(buf->stream_generation(), 7);
}

TEST(ImageBufferCore, ChunkCopiesCoverOwnImageAndOwnOtherData)
{
    TestBuffer src_buf(64), dst_buf(64);
    src_buf.set_pitch(8);
    dst_buf.set_pitch(8);
    std::vector<uint8_t> outside = {1, 2, 3, 4, 5};
    src_buf.set_chunk_records({
        {0x10, src_buf.ptr(), 64, false},          // the image itself
        {0x11, src_buf.ptr(), 63, false},          // starts at the image but is not it: dropped
        {0x12, outside.data(), outside.size(), true},
    });
    dst_buf.copy_chunk_data_from(src_buf);
    // The destination was filled while this byte was 1; if it merely pointed at the source data,
    // the last check on chunks[1] would see 99.
    outside[0] = 99; // the destination owns its copy

    auto chunks = dst_buf.chunk_data();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].chunk_id, 0x10u);
    EXPECT_EQ(chunks[0].data, dst_buf.ptr());
    EXPECT_EQ(chunks[0].length, 64u);
    EXPECT_FALSE(chunks[0].external);
    EXPECT_EQ(chunks[1].chunk_id, 0x12u);
    EXPECT_TRUE(chunks[1].external);
    ASSERT_EQ(chunks[1].length, 5u);
    EXPECT_EQ(static_cast<const uint8_t*>(chunks[1].data)[0], 1);

    // Copying again replaces everything (old copies freed; ASan checks that).
    src_buf.set_chunk_records({});
    dst_buf.copy_chunk_data_from(src_buf);
    EXPECT_TRUE(dst_buf.chunk_data().empty());
}

TEST(ImageBufferCore, ImageChunkIntoBottomUpDestinationHasPositiveLength)
{
    TestBuffer src_buf(64), dst_buf(64);
    src_buf.set_pitch(8);
    // Pitch times height would give -8 * 8 = -64, which turns into a huge number as an unsigned
    // size. The length must come out as 64 whatever the line direction.
    dst_buf.set_pitch(-8);
    src_buf.set_chunk_records({{0x10, src_buf.ptr(), 64, false}});
    dst_buf.copy_chunk_data_from(src_buf);
    ASSERT_EQ(dst_buf.chunk_data().size(), 1u);
    EXPECT_EQ(dst_buf.chunk_data()[0].length, 64u);
}

TEST(ImageBufferCore, BaseCopiesMetadata)
{
    TestBuffer a, b;
    a.set_metadata({42, 1000});
    b.copy_metadata_from(a);
    EXPECT_EQ(b.metadata().device_frame_number, 42u);
    EXPECT_EQ(b.metadata().device_timestamp_ns, 1000u);
}

} // namespace
