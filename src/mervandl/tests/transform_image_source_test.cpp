// The transform source between an in-memory upstream (standing in for the
// device) and a delivery function or a queue sink, converting with a test
// pipe from Mono8 to BGRa8: conversion and hand-over, underruns, inputs that
// do not fit the set-up, connect errors, stop, requeue and revoke, buffers that
// outlive the source, and the output type choice.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#define FAILING_ALLOCATIONS_CONTROLS_ONLY
#include "failing_allocations.h"
#include "fake_image_source.h"
#include "image_buffer_test_util.h"
#include "img/img_descriptor.h"
#include "img_pipe/transform_state.h"
#include "log_capture.h"
#include "mervandl/frame_queue_sink_impl.h"
#include "mervandl/image_transform.h"
#include "mervandl/pixel_format.h"
#include "mervandl/sink_handle.h"
#include "mervandl/transform_image_source.h"
#include "transform_feed.h"
#include "ovkcore.h"

using namespace ovk_test;
using namespace std::chrono_literals;
using ovk::ImageType;
using ovk::impl::ImageBuffer;
using ovk::impl::ImageBufferPtr;
using ovk::impl::TransformImageSource;

namespace {

// One Mono8 frame takes 64 * 48 = 3072 bytes and its BGRa8 result four times that, 12288. The
// connect calls and the buffer size cases below rest on these numbers.
constexpr uint32_t W = 64;
constexpr uint32_t H = 48;
const ImageType mono8{pfnc::Mono8, W, H};
const ImageType bgra8{pfnc::BGRa8, W, H};

// A value that can be recomputed for any pixel, so no reference image is stored. It wraps at 256
// and changes by 3 per column, 7 per line and 1 per frame, which exposes a shifted line, a wrong
// pitch or a mixed-up frame.
uint8_t pattern(uint32_t x, uint32_t y, uint64_t id)
{
    return uint8_t(x * 3 + y * 7 + id);
}

// Gray into B, G and R, opaque alpha: enough of a conversion to see lines,
// pitches and frames arrive where they belong.
bool run_gray_to_bgra(img_pipe::transform_state&, const img::img_descriptor& dst, const img::img_descriptor& src,
                      const img_pipe::pipe_params*, img_pipe::pipe_feedback*)
{
    // Both images are walked by line(y), which applies each side's own pitch; copying in one run
    // would pull padding bytes into the picture.
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* in = src.line(y);
        uint8_t* out = dst.line(y);
        for (int32_t x = 0; x < src.width; ++x) {
            out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = in[x];
            out[4 * x + 3] = 255;
        }
    }
    return true;
}

// Offers a pipe for exactly one pair, Y800 to BGR4 at the same size, and returns false for the
// rest, so the Bayer tests get the library's own pipes even while this finder is installed.
bool gray_to_bgra_finder(img_pipe::transform_pipe_desc& out, const img::img_format& dst, const img::img_format& src)
{
    if (src.fourcc != ovk::impl::make_fourcc('Y', '8', '0', '0') ||
        dst.fourcc != ovk::impl::make_fourcc('B', 'G', 'R', '4') || src.width != dst.width ||
        src.height != dst.height)
        return false;
    // Clears whatever the caller's description held, so that the run function is the only thing
    // set in it.
    out = {};
    out.run = &run_gray_to_bgra;
    return true;
}

void expect_converted(const ImageBuffer& out, uint64_t id)
{
    // A failed ASSERT leaves this helper but not the test that called it. It still protects the
    // loop below, which assumes four bytes per pixel and lines without padding.
    ASSERT_EQ(out.image_type(), bgra8);
    EXPECT_EQ(out.pitch(), ptrdiff_t(W * 4));
    const auto* p = static_cast<const uint8_t*>(out.ptr());
    // Mismatches are counted and checked once, so a broken frame gives one failure instead of up
    // to 3072.
    int wrong = 0;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const uint8_t* px = p + y * W * 4 + x * 4;
            const uint8_t v = pattern(x, y, id);
            wrong += px[0] != v || px[1] != v || px[2] != v || px[3] != 255;
        }
    EXPECT_EQ(wrong, 0) << "frame " << id;
}

// An input the test builds itself: any type, size and pitch; records when its
// hand-over lock comes back.
struct LooseInput {
    ImageBufferPtr buffer;
    // Shared with the release action, which holds its own copy of the pointer; the counter stays
    // valid even if the buffer outlives this struct.
    std::shared_ptr<std::atomic<int>> released = std::make_shared<std::atomic<int>>(0);

    LooseInput(const ImageType& type, size_t size, ptrdiff_t pitch = 0, uint64_t id = 0)
        : buffer(ovk::impl::make_refcounted<FakeSourceBuffer>(type, size))
    {
        auto* bytes = static_cast<uint8_t*>(buffer->ptr());
        // Bytes outside the image keep the value 0xEE, so a conversion that reads padding as
        // pixels gives a wrong result.
        std::memset(bytes, 0xEE, size);
        // A zero or negative pitch is not used for writing; the lines are then laid out tightly,
        // while set_pitch() below still receives the original value for the source to judge.
        const ptrdiff_t line = pitch > 0 ? pitch : ptrdiff_t(type.width);
        // Some inputs are made too small on purpose. The size check inside drops the pixels that
        // do not fit: a buffer of W * H - 1 bytes lacks just the last one.
        for (uint32_t y = 0; y < type.height; ++y)
            for (uint32_t x = 0; x < type.width; ++x)
                if (size_t(y * line + x) < size)
                    bytes[y * line + x] = pattern(x, y, id);
        buffer->set_pitch(pitch);
        buffer->set_metadata(OVK_FRAME_METADATA{id, id * 10});
        buffer->set_release_action([released = released](ImageBuffer&) { ++*released; });
        // This is the lock that push_input_buffer() takes over. When the source gives it back the
        // count falls to 0 and the release action above runs.
        buffer->set_lock_count(1);
    }
};

// Installs the test pipe and captures the log, then offers the pieces of a stream: connect() sets
// up the source with its output buffers, feed() pushes a frame, the source's output thread calls
// deliver(), and next_delivery() fetches the result. Whoever fetches a buffer has to unlock it to
// send it back.
struct TransformSourceTest : ovk::test::LogCapture {
    void SetUp() override
    {
        LogCapture::SetUp();
        start_logging(spdlog::level::warn, spdlog::level::warn);
        // The finder is global to the process, so the old one is kept and put back in TearDown();
        // otherwise later tests would convert with this pipe.
        previous_finder = img_pipe::set_extra_pipe_finder(&gray_to_bgra_finder);
    }
    void TearDown() override
    {
        // The order matters. Stopping first means that no delivery can add to the queue while it
        // is cleared; then the buffers and the source go, and the pipe finder is replaced when no
        // conversion can need it.
        if (source)
            source->stop();
        {
            std::lock_guard lock(m);
            delivered.clear();
        }
        source.reset();
        img_pipe::set_extra_pipe_finder(previous_finder);
        LogCapture::TearDown();
    }

    // Runs on the source's output thread, hence the mutex. The buffer keeps its hand-over lock
    // while it waits in the queue.
    void deliver(const ImageBufferPtr& buffer)
    {
        std::lock_guard lock(m);
        delivered.push_back(buffer);
        cv.notify_all();
    }
    // The next converted buffer, with the lock the output thread gave it.
    ImageBufferPtr next_delivery()
    {
        std::unique_lock lock(m);
        // Returns null when nothing arrives within 5 seconds, so a missing delivery fails an
        // assertion in the test instead of hanging it.
        if (!cv.wait_for(lock, 5s, [&] { return !delivered.empty(); }))
            return nullptr;
        ImageBufferPtr b = std::move(delivered.front());
        delivered.pop_front();
        return b;
    }
    size_t pending_deliveries()
    {
        std::lock_guard lock(m);
        return delivered.size();
    }

    // Connected Mono8 -> BGRa8 with outputs buffers of the source's own memory queued.
    void connect(size_t outputs)
    {
        // The source has to know its output type before buffers are announced on it. Announced
        // buffers take no frame until they are queued as well, so both steps are needed; without
        // them each frame would be an underrun.
        ASSERT_TRUE(source->connect(mono8, W * H, bgra8, upstream->as_source()).is_success());
        auto buffers = source->alloc_and_announce_buffers(outputs, TransformImageSource::output_buffer_size(bgra8));
        ASSERT_TRUE(buffers.has_value());
        ASSERT_EQ(buffers->size(), outputs);
        ASSERT_TRUE(source->queue_buffers(*buffers).is_success());
        // These extra references let tests recognise a buffer by identity and revoke it. They do
        // not lock it, so it still returns to the free queue.
        this->outputs = *buffers;
    }

    // The next queued upstream buffer, filled with frame id.
    bool feed(uint64_t id, TransformImageSource* target = nullptr)
    {
        // Returns false when no upstream buffer is queued at the moment, which callers with
        // several threads have to retry. The time stamp is ten times the id, so the two fields
        // cannot be mistaken for each other.
        return feed_transform(*upstream, target ? *target : *source, [id](ImageBuffer& b) {
            auto* bytes = static_cast<uint8_t*>(b.ptr());
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; ++x)
                    bytes[y * W + x] = pattern(x, y, id);
            b.set_metadata(OVK_FRAME_METADATA{id, id * 10});
        });
    }

    struct Stats {
        uint64_t announced = 0, queued = 0, await = 0, delivered = 0, underrun = 0;
    };
    // The numbers come from two separate calls, so while other threads are at work they need not
    // describe the same moment.
    Stats stats()
    {
        Stats s;
        EXPECT_TRUE(source->buffer_stats(s.announced, s.queued, s.await).is_success());
        EXPECT_TRUE(source->stream_stats(s.delivered, s.underrun).is_success());
        return s;
    }

    std::string last_log_line_with(const std::string& text)
    {
        auto all = lines();
        // Searches from the newest line backwards, because the same text may have been logged for
        // an earlier case.
        auto it = std::ranges::find_if(all.rbegin(), all.rend(), [&](const std::string& l) { return l.find(text) != l.npos; });
        return it == all.rend() ? std::string() : *it;
    }
    size_t log_lines_with(const std::string& text)
    {
        auto all = lines();
        return size_t(std::ranges::count_if(all, [&](const std::string& l) { return l.find(text) != l.npos; }));
    }

    img_pipe::pipe_lookup_fn previous_finder = nullptr;
    std::mutex m;
    std::condition_variable cv;
    std::deque<ImageBufferPtr> delivered;
    std::vector<ImageBufferPtr> outputs; // as connect() made them, oldest free first
    std::shared_ptr<FakeImageSource> upstream = std::make_shared<FakeImageSource>(4, mono8);
    // Declared last and therefore destroyed first: its delivery function captures this fixture and
    // uses the mutex, the condition variable and the queue above.
    std::shared_ptr<TransformImageSource> source =
        std::make_shared<TransformImageSource>([this](const ImageBufferPtr& b) { deliver(b); });
};

TEST_F(TransformSourceTest, ConvertsEachFrameIntoAFreeBufferAndRecyclesIt)
{
    // The source can name its minimum before it is connected; a sink needs the number to decide
    // how many buffers to allocate.
    EXPECT_EQ(source->buf_announce_min().value(), 3u);
    connect(2);
    // The upstream minimum was announced and queued for the device's frames.
    EXPECT_EQ(upstream->num_announced(), 4u);
    EXPECT_EQ(upstream->num_queued(), 4u);

    // The conversion happens inside the push, on this thread, and only the delivery is left to the
    // output thread. That is why the input's return can be checked without waiting.
    ASSERT_TRUE(feed(7));
    EXPECT_EQ(upstream->num_queued(), 4u); // the input went back as soon as it was converted
    ImageBufferPtr out = next_delivery();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->lock_count(), 1); // the sink's hand-over lock
    expect_converted(*out, 7);
    EXPECT_EQ(out->metadata().device_frame_number, 7u);
    EXPECT_EQ(out->metadata().device_timestamp_ns, 70u);

    // Of the two output buffers one is with the test and one is free. The buffer that is out still
    // counts as announced.
    Stats s = stats();
    EXPECT_EQ(s.announced, 2u);
    EXPECT_EQ(s.queued, 1u);
    EXPECT_EQ(s.delivered, 1u);
    EXPECT_EQ(s.underrun, 0u);

    out->unlock(); // the sink and the program are done: back to the free queue
    EXPECT_EQ(stats().queued, 2u);

    // Recycled buffers take later frames; frames stay in order.
    for (uint64_t id = 8; id <= 12; ++id) {
        ASSERT_TRUE(feed(id));
        ImageBufferPtr b = next_delivery();
        ASSERT_TRUE(b);
        expect_converted(*b, id);
        b->unlock();
    }
    s = stats();
    EXPECT_EQ(s.delivered, 6u);
    EXPECT_EQ(s.queued, 2u);
    EXPECT_EQ(s.announced, 2u);
}

TEST_F(TransformSourceTest, FrameWithoutFreeBufferIsAnUnderrunAndTheNextOneConverts)
{
    connect(1);
    ASSERT_TRUE(feed(1));
    ImageBufferPtr held = next_delivery(); // the only output buffer stays with the sink
    ASSERT_TRUE(held);

    // The push does not wait for a buffer to become free. It drops the frame and returns, so a
    // slow sink cannot hold up the device.
    ASSERT_TRUE(feed(2));
    Stats s = stats();
    EXPECT_EQ(s.underrun, 1u);
    EXPECT_EQ(s.delivered, 1u);
    EXPECT_EQ(upstream->num_queued(), 4u); // the dropped input was released at once
    EXPECT_EQ(pending_deliveries(), 0u);
    EXPECT_EQ(log_lines_with("Dropping frames"), 0u); // an underrun alone is not logged

    held->unlock();
    // Frame 2 is gone for good and is not made up for later: the next delivery is frame 3.
    ASSERT_TRUE(feed(3));
    ImageBufferPtr out = next_delivery();
    ASSERT_TRUE(out);
    expect_converted(*out, 3);
    out->unlock();
}

TEST_F(TransformSourceTest, InputsThatDoNotFitTheSetUpAreNeverDelivered)
{
    struct Case {
        const char* what;
        ImageType type;
        size_t size;
        ptrdiff_t pitch;
        const char* reason;
    };
    // Each input breaks one rule. In the padded case the pitch is 80, so the last line would end
    // at 47 * 80 + 64 = 3824, beyond the 3072 bytes of the buffer. A negative pitch is refused
    // although the buffer has the full size.
    const Case cases[] = {
        {"wider image", {pfnc::Mono8, W + 1, H}, (W + 1) * H, 0, "image type differs"},
        {"other pixel format", {pfnc::Mono16, W, H}, W * H * 2, 0, "image type differs"},
        {"buffer one byte short", mono8, W * H - 1, 0, "lines do not fit its buffer"},
        {"padded lines beyond the buffer", mono8, W * H, W + 16, "lines do not fit its buffer"},
        {"negative pitch", mono8, W * H, -ptrdiff_t(W), "lines do not fit its buffer"},
    };
    connect(2);
    uint64_t underruns = 0;
    uint64_t good = 0;
    size_t logged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Twice in a row: both dropped, one log line for the run.
        for (int i = 0; i < 2; ++i) {
            LooseInput input(c.type, c.size, c.pitch);
            source->push_input_buffer(input.buffer);
            EXPECT_EQ(*input.released, 1); // the input's lock came back
            const Stats s = stats();
            EXPECT_EQ(s.underrun, ++underruns);
            // Shows that a bad input does not use up an output buffer; losing one per frame would
            // leave none after two drops.
            EXPECT_EQ(s.queued, 2u); // the output went back to the free queue
            EXPECT_EQ(s.await, 0u);
            EXPECT_EQ(s.delivered, good);
        }
        // Ten dropped frames give five lines over the whole test: one for the first drop of a run,
        // and none for the second.
        EXPECT_EQ(log_lines_with("Dropping frames"), ++logged);
        EXPECT_NE(last_log_line_with("Dropping frames").find(c.reason), std::string::npos);
        EXPECT_EQ(pending_deliveries(), 0u);

        // A fitting frame converts normally and ends the run.
        ASSERT_TRUE(feed(++good));
        ImageBufferPtr out = next_delivery();
        ASSERT_TRUE(out);
        expect_converted(*out, good);
        out->unlock();
    }
}

// The pipe exists for the pair, but no kernel demosaics 3 x 2: every frame
// is an underrun, its output buffer goes back unwritten, nothing is delivered.
TEST_F(TransformSourceTest, FramesTooSmallToConvertAreUnderrunsAndTheirBuffersStayFree)
{
    // 3 * 2 pixels make 6 input bytes and 24 output bytes. Connecting succeeds, since whether an
    // image is large enough is found out when a frame is converted.
    const ImageType tiny{pfnc::BayerRG8, 3, 2};
    const ImageType tiny_out{pfnc::BGRa8, 3, 2};
    upstream = std::make_shared<FakeImageSource>(3, tiny);
    ovk::impl::InternalError err = source->connect(tiny, 6, tiny_out, upstream->as_source());
    ASSERT_TRUE(err.is_success()) << err.message();
    auto made = source->alloc_and_announce_buffers(2, TransformImageSource::output_buffer_size(tiny_out));
    ASSERT_TRUE(made.has_value());
    ASSERT_EQ(made->size(), 2u);
    // A different marker for each buffer, so that writing into either one, or copying one over the
    // other, changes the count of matching bytes at the end.
    const uint8_t markers[] = {0x5A, 0xA5};
    for (size_t i = 0; i < 2; ++i)
        std::memset((*made)[i]->ptr(), markers[i], (*made)[i]->buffer_size());
    ASSERT_TRUE(source->queue_buffers(*made).is_success());

    for (uint64_t id = 1; id <= 3; ++id) {
        ASSERT_TRUE(feed_transform(*upstream, *source, [id](ImageBuffer& b) { std::memset(b.ptr(), int(id), 6); }));
        const Stats s = stats();
        EXPECT_EQ(s.underrun, id);
        EXPECT_EQ(s.queued, 2u) << "the output buffer went back to the free queue";
        EXPECT_EQ(s.delivered, 0u);
    }
    EXPECT_EQ(pending_deliveries(), 0u);
    // Three drops in a row with no good frame between them are one run and so give one line.
    EXPECT_EQ(log_lines_with("Dropping frames"), 1u);
    for (size_t i = 0; i < 2; ++i) {
        const auto* p = static_cast<const uint8_t*>((*made)[i]->ptr());
        EXPECT_EQ(size_t(std::count(p, p + (*made)[i]->buffer_size(), markers[i])), (*made)[i]->buffer_size());
    }
}

// The gray conversion of a pipe that needs working memory for each image.
std::atomic<uint8_t*> last_working_memory{nullptr};
bool run_gray_to_bgra_with_memory(img_pipe::transform_state& state, const img::img_descriptor& dst,
                                  const img::img_descriptor& src, const img_pipe::pipe_params* params,
                                  img_pipe::pipe_feedback* feedback)
{
    // Throws when this allocation is made to fail, before anything has been written to the output
    // image.
    auto* memory = new uint8_t[256];
    // Storing the pointer where other code can see it keeps the optimiser from removing the new
    // and delete pair, which the language permits; the test needs a real allocation that can fail.
    last_working_memory.store(memory);
    const bool written = run_gray_to_bgra(state, dst, src, params, feedback);
    delete[] memory;
    return written;
}
bool allocating_gray_to_bgra_finder(img_pipe::transform_pipe_desc& out, const img::img_format& dst,
                                    const img::img_format& src)
{
    if (!gray_to_bgra_finder(out, dst, src))
        return false;
    out.run = &run_gray_to_bgra_with_memory;
    return true;
}

// Each allocation of a frame's conversion failing in turn: the frame is an
// underrun, its output buffer goes back to the free queue, nothing escapes; the
// first frame that gets all its memory is converted and delivered.
TEST_F(TransformSourceTest, OutOfMemoryDuringAConversionIsAnUnderrunAndKeepsTheBuffer)
{
    // Replaces the finder from SetUp() and has to come before connect(), which looks up the pipe.
    // TearDown() restores the one that was there before both.
    img_pipe::set_extra_pipe_finder(&allocating_gray_to_bgra_finder);
    connect(2);
    uint64_t underruns = 0;
    int failed_runs = 0;
    // Lets the first allocation fail, then the second, and so on. Once nth exceeds the number of
    // allocations of a conversion nothing is hit, the frame succeeds and the loop ends, so that
    // number need not be known here.
    for (long nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        // Built before the failure is armed, so its own allocations are neither counted nor made
        // to fail.
        LooseInput input(mono8, W * H, 0, uint64_t(nth));
        bool hit = false;
        {
            failing_allocations::FailNth fail(nth);
            source->push_input_buffer(input.buffer);
            // Read while the injector is still in scope; the checks that follow allocate too and
            // must run after it has gone.
            hit = fail.hit();
        }
        EXPECT_EQ(*input.released, 1) << "the input's lock came back";
        const Stats s = stats();
        // The first frame without a failure must come out correct, which also shows that the
        // failed ones left the source in working order.
        if (!hit) {
            EXPECT_EQ(s.underrun, underruns);
            ImageBufferPtr out = next_delivery();
            ASSERT_TRUE(out);
            expect_converted(*out, uint64_t(nth));
            out->unlock();
            break;
        }
        ++failed_runs;
        EXPECT_EQ(s.underrun, ++underruns);
        EXPECT_EQ(s.queued, 2u) << "the output buffer went back to the free queue";
        EXPECT_EQ(s.delivered, 0u);
        EXPECT_EQ(pending_deliveries(), 0u);
    }
    // Guards against an empty pass: if no failure was ever injected, the loop would end in its
    // first round without having tested anything.
    EXPECT_GT(failed_runs, 0);
    EXPECT_NE(last_log_line_with("Dropping frames").find("out of memory"), std::string::npos);
}

TEST_F(TransformSourceTest, BayerStreamMatchesTheOneOffConversionOfTheSameImage)
{
    const ImageType bayer{pfnc::BayerRG8, W, H};
    // The upstream's buffers must be of the type that is connected, so the fixture's Mono8 source
    // is replaced.
    upstream = std::make_shared<FakeImageSource>(3, bayer);
    ovk::impl::InternalError err = source->connect(bayer, W * H, bgra8, upstream->as_source());
    ASSERT_TRUE(err.is_success()) << err.message();
    auto outputs_made = source->alloc_and_announce_buffers(1, TransformImageSource::output_buffer_size(bgra8));
    ASSERT_TRUE(source->queue_buffers(*outputs_made).is_success());

    std::vector<uint8_t> image(W * H);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            image[y * W + x] = pattern(x, y, 9);
    ASSERT_TRUE(feed_transform(*upstream, *source, [&](ImageBuffer& b) { std::memcpy(b.ptr(), image.data(), image.size()); }));
    ImageBufferPtr out = next_delivery();
    ASSERT_TRUE(out);

    // The expected picture comes from the one-off conversion of the same bytes. The test thus
    // needs no knowledge of the demosaicing itself and checks that the stream adds nothing of its
    // own.
    std::vector<uint8_t> expected(W * H * 4);
    img::img_descriptor dst = img::make_img_descriptor_for_memory(ovk::impl::img_format_of(bgra8, 0), expected.data());
    img::img_descriptor src = img::make_img_descriptor_for_memory(ovk::impl::img_format_of(bayer, 0), image.data());
    ASSERT_EQ(ovk::impl::transform_image(dst, src, false), ovk::impl::transform_outcome::done);
    // Compares byte for byte, which also requires the output lines to follow each other without
    // padding.
    EXPECT_EQ(std::memcmp(out->ptr(), expected.data(), expected.size()), 0);
    out->unlock();
}

TEST_F(TransformSourceTest, PaddedInputLinesAreReadAtTheirPitch)
{
    connect(1);
    // 64 + 16 gives 80 bytes per line, and the buffer holds 80 * 48 = 3840 bytes. Here the padded
    // lines fit, unlike in the refused case with the same pitch.
    const ptrdiff_t pitch = W + 16;
    LooseInput input(mono8, size_t(pitch) * H, pitch, 5);
    source->push_input_buffer(input.buffer);
    EXPECT_EQ(*input.released, 1);
    ImageBufferPtr out = next_delivery();
    ASSERT_TRUE(out);
    expect_converted(*out, 5); // the padding bytes (0xEE) never show up
    out->unlock();
}

// An upstream whose announcing or queueing fails on request.
class RefusingUpstream final : public ovk::impl::ImageSource {
public:
    // Selects the step that fails. The announced minimum of 2 is valid in both cases, so a connect
    // gets as far as the chosen step.
    enum class Refuse { announce, queue };
    explicit RefusingUpstream(Refuse refuse) : refuse_(refuse) {}

    ovk::impl::result<size_t> buf_announce_min() const override { return 2; }
    ovk::impl::result<std::vector<ImageBufferPtr>> alloc_and_announce_buffers(size_t count, size_t size) override
    {
        if (refuse_ == Refuse::announce)
            return ovk::impl::unexpected(ovk::impl::make_error(6, "no memory for buffers"));
        std::vector<ImageBufferPtr> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(ovk::impl::make_refcounted<FakeSourceBuffer>(mono8, size));
        return out;
    }
    ovk::impl::result<ImageBufferPtr> announce_buffer(void*, size_t, void*, ovk::impl::release_buffer_fn) override
    {
        return ovk::impl::unexpected(ovk::impl::make_error(2, "unused"));
    }
    ovk::impl::InternalError requeue_buffer(const ImageBufferPtr&) override { return ovk::impl::make_success(); }
    ovk::impl::InternalError queue_buffers(const std::vector<ImageBufferPtr>&) override
    {
        // Announcing has succeeded by then, so this error meets a connect that already owns
        // upstream buffers.
        return refuse_ == Refuse::queue ? ovk::impl::make_error(11, "queue refused") : ovk::impl::make_success();
    }
    ovk::impl::InternalError revoke_buffers(const std::vector<ImageBufferPtr>&) override
    {
        return ovk::impl::make_success();
    }
    ovk::impl::InternalError buffer_stats(uint64_t&, uint64_t&, uint64_t&) override { return ovk::impl::make_success(); }
    void set_requeue_predicate(const std::function<bool(size_t)>&) override {}

private:
    Refuse refuse_;
};

TEST_F(TransformSourceTest, ConnectReportsWhatStopsTheSetUp)
{
    const ImageType unknown{0xDEADBEEF, W, H};
    const ImageType no_pipe_target{0x0120011C, W, H}; // Data32f: nothing converts Mono8 into it
    // Fails earlier than the refusing upstreams do, at the question for the minimum number of
    // buffers.
    auto min_fails = std::make_shared<FakeImageSource>(3, mono8);
    min_fails->fail_min = true;
    struct Case {
        const char* what;
        ImageType input, output;
        std::shared_ptr<ovk::impl::ImageSource> upstream;
        int32_t code;
        std::string message;
    };
    const Case cases[] = {
        {"unknown input", unknown, bgra8, upstream, 8,
         "Unable to transform from " + ovk::impl::image_type_text(unknown) + " (format not supported)"},
        {"unknown output", mono8, unknown, upstream, 8,
         "Unable to transform into " + ovk::impl::image_type_text(unknown) + " (format not supported)"},
        {"no pipe", mono8, no_pipe_target, upstream, 8,
         "Unable to transform from: " + ovk::impl::image_type_text(mono8) + " to " +
             ovk::impl::image_type_text(no_pipe_target)},
        {"upstream minimum unknown", mono8, bgra8, min_fails, 6, "min unavailable"},
        {"upstream cannot announce", mono8, bgra8,
         std::make_shared<RefusingUpstream>(RefusingUpstream::Refuse::announce), 6,
         "connect: Failed to announce buffers (no memory for buffers)"},
        {"upstream cannot queue", mono8, bgra8, std::make_shared<RefusingUpstream>(RefusingUpstream::Refuse::queue),
         11, "connect: Failed to queue buffers (queue refused)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new source for each case, so that a failed connect cannot influence the next one.
        auto fresh = std::make_shared<TransformImageSource>([](const ImageBufferPtr&) {});
        ovk::impl::InternalError err = fresh->connect(c.input, W * H, c.output, c.upstream);
        EXPECT_EQ(err.code(), c.code);
        EXPECT_EQ(err.message(), c.message);
        // Errors with code 8 arise in connect() itself, so its name is checked. The others begin
        // upstream and keep the upstream's code, 6 or 11.
        if (c.code == 8) {
            EXPECT_EQ(ovk::impl::short_function_name(err.function()), "connect");
        }
    }
    // The first three cases were given this upstream. The formats and the pipe are thus checked
    // before any buffer is announced, and a refused set-up costs the device nothing.
    EXPECT_EQ(upstream->num_announced(), 0u); // nothing reached the working upstream
}

TEST_F(TransformSourceTest, ConvertedBuffersWaitingAtStopAreNeverDelivered)
{
    // The sink takes its time with the first frame; two more wait behind it.
    std::mutex gate_mutex;
    std::condition_variable gate_cv;
    bool in_delivery = false, open = false;
    std::atomic<int> deliveries{0};
    // The delivery blocks until the gate opens, which holds the output thread inside the first
    // frame. It captures locals of this test, so the source has to be stopped before they go.
    source = std::make_shared<TransformImageSource>([&](const ImageBufferPtr& b) {
        ++deliveries;
        std::unique_lock lock(gate_mutex);
        in_delivery = true;
        gate_cv.notify_all();
        gate_cv.wait(lock, [&] { return open; });
        b->unlock();
    });
    connect(3);
    ASSERT_TRUE(feed(1));
    {
        std::unique_lock lock(gate_mutex);
        // Waits until the output thread has taken frame 1. Otherwise that frame might still be
        // counted among the waiting ones, and the check below would see 3 instead of 2.
        ASSERT_TRUE(gate_cv.wait_for(lock, 5s, [&] { return in_delivery; }));
    }
    ASSERT_TRUE(feed(2));
    ASSERT_TRUE(feed(3));
    EXPECT_EQ(stats().await, 2u);

    std::atomic<bool> stopping{false};
    // stop() waits for the output thread, which is held at the gate. Called on this thread it
    // would never return, since the gate is opened further down.
    std::thread stopper([&] {
        stopping = true;
        source->stop();
    });
    while (!stopping)
        std::this_thread::yield();
    std::this_thread::sleep_for(50ms); // let stop() ask the output thread to end before the sink returns
    {
        std::lock_guard lock(gate_mutex);
        open = true;
    }
    gate_cv.notify_all();
    stopper.join();

    EXPECT_EQ(deliveries.load(), 1);
    // The three buffers add up: two still waiting with their converted frames and one back in the
    // free queue.
    const Stats s = stats();
    EXPECT_EQ(s.delivered, 1u);
    EXPECT_EQ(s.await, 2u);    // still queued, never handed on
    EXPECT_EQ(s.queued, 1u);   // the delivered one came back
    EXPECT_EQ(s.announced, 3u);
}

TEST_F(TransformSourceTest, SinkMemoryOutlivingTheSourceIsFreedOnceAndNotRequeued)
{
    ASSERT_TRUE(source->connect(mono8, W * H, bgra8, upstream->as_source()).is_success());
    struct Block {
        std::vector<uint8_t> memory = std::vector<uint8_t>(W * H * 4);
        int released = 0;
    } block;
    // Announces memory that the test owns, together with a callback and a user pointer for the day
    // the source no longer needs it. The checks below show that the buffer uses this memory
    // directly and does not copy it.
    auto announced = source->announce_buffer(block.memory.data(), block.memory.size(), &block,
                                             [](void* ptr, size_t size, void* user) {
                                                 auto* b = static_cast<Block*>(user);
                                                 EXPECT_EQ(ptr, b->memory.data());
                                                 EXPECT_EQ(size, b->memory.size());
                                                 ++b->released;
                                             });
    ASSERT_TRUE(announced.has_value());
    EXPECT_EQ((*announced)->ptr(), block.memory.data());
    EXPECT_EQ((*announced)->image_type(), bgra8);
    ASSERT_TRUE(source->queue_buffers({*announced}).is_success());
    // Drops the test's own reference. Left in place, it would keep the buffer alive and the
    // callback would not run at the end.
    announced->reset();

    ASSERT_TRUE(feed(4));
    ImageBufferPtr out = next_delivery();
    ASSERT_TRUE(out);
    expect_converted(*out, 4);

    source->stop();
    // The frame is still locked and referenced by out, so ending the source must not free its
    // memory.
    source.reset(); // the device and the sink let go while the program holds the frame
    EXPECT_EQ(block.released, 0);
    out->unlock(); // finds the source gone: nothing to requeue into
    EXPECT_EQ(block.released, 0);
    // Unlocking ends the use of the frame, but the memory is freed with the last reference; these
    // are two separate steps, and the callback belongs to the second.
    out.reset();
    EXPECT_EQ(block.released, 1);
}

TEST_F(TransformSourceTest, RequeuePredicateDecidesWhetherAReturningBufferStays)
{
    connect(3);
    std::vector<size_t> counts;
    bool keep = false;
    // The predicate refers to locals of this test, so it is taken out again below before they go
    // out of scope.
    source->set_requeue_predicate([&](size_t count) {
        counts.push_back(count);
        return keep;
    });
    ASSERT_TRUE(feed(1));
    ImageBufferPtr first = next_delivery();
    ASSERT_TRUE(feed(2));
    ImageBufferPtr second = next_delivery();
    // Two buffers are now with the test and the third is free, which is the count of 1 that the
    // predicate sees.
    ASSERT_TRUE(first && second);

    // The refused buffer is no longer announced, so the total falls from 3 to 2 while the free
    // count stays at 1.
    first->unlock(); // refused: leaves circulation
    Stats s = stats();
    EXPECT_EQ(s.announced, 2u);
    EXPECT_EQ(s.queued, 1u);

    keep = true;
    second->unlock(); // accepted: back to the free queue
    s = stats();
    EXPECT_EQ(s.announced, 2u);
    EXPECT_EQ(s.queued, 2u);
    // The count leaves out the returning buffer itself. It is 1 again at the second return because
    // the first buffer did not come back.
    EXPECT_EQ(counts, (std::vector<size_t>{1, 1})); // free plus waiting buffers at each return

    source->set_requeue_predicate({}); // no veto any more
    ASSERT_TRUE(feed(3));
    ImageBufferPtr third = next_delivery();
    ASSERT_TRUE(third);
    third->unlock();
    EXPECT_EQ(stats().queued, 2u);
}

TEST_F(TransformSourceTest, RevokedBuffersLeaveTheSourceAndStayOutWhenReleased)
{
    connect(3);
    ASSERT_TRUE(feed(1));
    ImageBufferPtr out = next_delivery();
    ASSERT_TRUE(out);
    // The free queue hands out its oldest buffer first, so the frame lands in the first one made.
    ASSERT_EQ(out, outputs[0]);

    // One delivered buffer and one free one.
    ASSERT_TRUE(source->revoke_buffers({outputs[0], outputs[1]}).is_success());
    Stats s = stats();
    EXPECT_EQ(s.announced, 1u);
    EXPECT_EQ(s.queued, 1u);

    // An unlock normally requeues a buffer. A revoked one must not return this way, or frames
    // would be written into memory that its owner has taken back.
    out->unlock(); // its last user lets go after the revoke
    s = stats();
    EXPECT_EQ(s.announced, 1u);
    EXPECT_EQ(s.queued, 1u);
    ASSERT_TRUE(feed(2));
    ImageBufferPtr next = next_delivery();
    ASSERT_TRUE(next);
    EXPECT_EQ(next, outputs[2]); // the only buffer left in circulation
    next->unlock();
}

TEST_F(TransformSourceTest, QueueSinkOnTheSourceAllocatesPopsAndReturnsConvertedFrames)
{
    ovk_init_library(nullptr);
    OVK_QUEUESINK_CONFIG cfg{};
    const OVK_PIXEL_FORMAT formats[] = {pfnc::BGRa8};
    cfg.output_pixel_formats = formats;
    cfg.output_pixel_formats_count = 1;
    OVK_SINK* sink = nullptr;
    ASSERT_TRUE(ovk_queuesink_create(&sink, &cfg));
    std::shared_ptr<ovk::impl::SinkImpl> impl = sink->get_impl();
    // Replaces the fixture's source by one that delivers into the sink. The function holds its own
    // reference to the implementation, so the sink stays valid for the output thread.
    source = std::make_shared<TransformImageSource>([impl](const ImageBufferPtr& b) { impl->push_buffer(b); });

    // The source is connected first, because the sink's connect allocates and queues its buffers
    // on the source, which must know its output type by then.
    ASSERT_TRUE(source->connect(mono8, W * H, bgra8, upstream->as_source()).is_success());
    ASSERT_TRUE(impl->connect(bgra8, TransformImageSource::output_buffer_size(bgra8), source,
                              ovk::impl::refcounted_ptr<OVK_SINK>::share(sink))
                    .is_success());
    EXPECT_EQ(stats().announced, 3u); // the sink's minimum, made by the source
    EXPECT_EQ(stats().queued, 3u);

    for (uint64_t id = 1; id <= 3; ++id)
        ASSERT_TRUE(feed(id));
    std::vector<OVK_IMAGE_BUFFER*> popped;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Delivery runs on the output thread, so a pop straight after the feeds may come too early.
    // The deadline turns a lost frame into a failure instead of an endless loop.
    while (popped.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        OVK_IMAGE_BUFFER* buf = nullptr;
        if (ovk_queuesink_pop_output_buffer(sink, &buf))
            popped.push_back(buf);
        else
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(popped.size(), 3u);
    for (size_t i = 0; i < popped.size(); ++i) {
        expect_converted(*popped[i]->buffer, i + 1);
        OVK_IMAGE_TYPE type{};
        ASSERT_TRUE(ovk_imagebuffer_get_image_type(popped[i], &type));
        EXPECT_EQ(type.pixel_format, pfnc::BGRa8);
    }
    // The program holds all three frames now, so the source has nothing free until they are
    // released.
    EXPECT_EQ(stats().queued, 0u);
    for (OVK_IMAGE_BUFFER* buf : popped)
        ovk_imagebuffer_unref(buf);
    EXPECT_EQ(stats().queued, 3u);

    // The transform ends before the sink it feeds.
    source->stop();
    impl->stop();
    impl->disconnect();
    ovk_sink_unref(sink);
    impl.reset();
    ovk_exit_library();
}

// Frames, releases, statistics and predicate changes from four threads at once.
TEST_F(TransformSourceTest, ConcurrentFramesReleasesAndQueriesKeepEveryBuffer)
{
    constexpr uint64_t frames = 2000;
    std::mutex held_mutex;
    std::deque<ImageBufferPtr> held;
    // Collects frames for the releaser instead of using the fixture's queue. The locals it refers
    // to must outlive the last delivery, which the wait for 4 free buffers below makes certain.
    source = std::make_shared<TransformImageSource>([&](const ImageBufferPtr& b) {
        std::lock_guard lock(held_mutex);
        held.push_back(b);
    });
    connect(4);

    std::atomic<bool> done{false};
    std::thread releaser([&] {
        // A fixed seed keeps the pattern of pauses the same from run to run. About one release in
        // four is delayed, so that the output buffers can run out and underruns mix with
        // deliveries.
        std::minstd_rand rng(7);
        while (!done) {
            ImageBufferPtr b;
            {
                std::lock_guard lock(held_mutex);
                if (!held.empty()) {
                    b = std::move(held.front());
                    held.pop_front();
                }
            }
            if (b) {
                if (rng() % 4 == 0)
                    std::this_thread::sleep_for(50us);
                // Called outside the lock, since the unlock goes back into the source and the
                // output thread may be waiting for held_mutex in its delivery.
                b->unlock();
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::thread querier([&] {
        int i = 0;
        while (!done) {
            Stats s = stats();
            // An announced buffer is in at most one of the two queues or else is with the sink, so
            // the sum can stay below the total but must not exceed it.
            EXPECT_LE(s.queued + s.await, s.announced);
            // Both settings keep returning buffers, so the changes exercise the swap itself
            // without altering the totals checked at the end.
            if (++i % 2)
                source->set_requeue_predicate([](size_t) { return true; });
            else
                source->set_requeue_predicate({});
        }
    });
    for (uint64_t id = 1; id <= frames; ++id) {
        // Fails while no upstream buffer is queued; the same id is tried again, so exactly 2000
        // frames are pushed.
        while (!feed(id))
            std::this_thread::yield();
    }
    // Every buffer comes back once the releaser has caught up.
    while (stats().queued != 4)
        std::this_thread::yield();
    done = true;
    releaser.join();
    querier.join();

    const Stats s = stats();
    // Each pushed frame ends in exactly one of the two counts. How they divide depends on timing,
    // so just the sum and at least one delivery are checked.
    EXPECT_EQ(s.delivered + s.underrun, frames);
    EXPECT_GT(s.delivered, 0u);
    EXPECT_EQ(s.announced, 4u);
    EXPECT_EQ(s.queued, 4u);
    EXPECT_EQ(upstream->num_queued(), 4u);
}

TEST_F(TransformSourceTest, LastOwnerLettingGoDuringDeliveryEndsTheSourceCleanly)
{
    std::shared_ptr<TransformImageSource> owner;
    std::atomic<bool> destroyed{false};
    struct Block {
        std::vector<uint8_t> memory = std::vector<uint8_t>(W * H * 4);
    } block;
    owner = std::make_shared<TransformImageSource>([&](const ImageBufferPtr& b) {
        // The destructor runs on the output thread, inside the delivery it called. It cannot wait
        // for that thread, as a thread cannot join itself.
        owner.reset(); // the last owner goes while the output thread delivers
        b->unlock();
    });
    ASSERT_TRUE(owner->connect(mono8, W * H, bgra8, upstream->as_source()).is_success());
    // The callback runs when the buffer's last reference goes, which makes the end of the source
    // visible from outside.
    auto buf = owner->announce_buffer(block.memory.data(), block.memory.size(), nullptr,
                                      [&](void*, size_t, void*) { destroyed = true; });
    ASSERT_TRUE(buf.has_value());
    ASSERT_TRUE(owner->queue_buffers({*buf}).is_success());
    // Without this the test's reference would keep the buffer alive and the flag would stay false.
    buf->reset();
    ASSERT_TRUE(feed(1, owner.get()));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!destroyed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(destroyed.load()); // destroyed on its own output thread, which left without a join
    std::this_thread::sleep_for(20ms);
}

// ---- output type choice, against the pipeline's conversion tables ----

struct SelectTransformTest : ::testing::Test {
    // Takes the possible outputs from the library's own tables, in their order, so the tests need
    // no fixed list of conversions.
    static std::vector<uint32_t> reachable(uint32_t pixel_format)
    {
        std::vector<uint32_t> out;
        for (auto fourcc : ovk::impl::transform_targets(ovk::impl::pixel_format_to_fourcc(pixel_format)))
            out.push_back(ovk::impl::fourcc_to_pixel_format(fourcc));
        return out;
    }
};

TEST_F(SelectTransformTest, FirstReachableEntryWinsAndSizesMustMatch)
{
    const ImageType bayer{pfnc::BayerRG8, 640, 480};
    const auto targets = reachable(bayer.pixel_format);
    ASSERT_GE(targets.size(), 2u);
    const uint32_t first = targets[0], second = targets[1];

    // A size of 0 in a request leaves that dimension open, and the result takes it from the input;
    // a size that is given has to match.
    struct Case {
        const char* what;
        std::vector<ImageType> requested;
        std::optional<ImageType> result;
    };
    // The order of the request decides, not that of the tables: in the first case second wins
    // although first is reachable too. In the third, a width of 320 rules out first for a 640 wide
    // input, and the next entry is taken with its open width filled in.
    const Case cases[] = {
        {"unreachable entries are skipped", {{0xDEADBEEF, 0, 0}, {second, 0, 0}, {first, 0, 0}}, ImageType{second, 640, 480}},
        {"a matching size is kept", {{first, 640, 480}}, ImageType{first, 640, 480}},
        {"another width is skipped", {{first, 320, 0}, {second, 0, 480}}, ImageType{second, 640, 480}},
        {"another height is skipped", {{first, 0, 240}}, std::nullopt},
        {"a later entry without conversion does not win", {{first, 0, 0}, {pfnc::BayerRG8, 0, 0}}, ImageType{first, 640, 480}},
        {"nothing requested", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = TransformImageSource::select_transform(bayer, c.requested);
        if (c.result) {
            ASSERT_TRUE(r.has_value()) << r.error().message();
            EXPECT_EQ(*r, *c.result);
        } else {
            // An empty list and a list without a match end in the same error, so a caller need not
            // treat an empty request separately.
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().code(), 8);
            EXPECT_EQ(r.error().message(), "Unable to transform " + ovk::impl::image_type_text(bayer) +
                                               " to any of the requested output types");
            EXPECT_EQ(ovk::impl::short_function_name(r.error().function()), "select_transform");
        }
    }
}

TEST_F(SelectTransformTest, PolarizationToAdiHalvesBothSizes)
{
    constexpr uint32_t polarized_mono8 = 0x8108000A, adi_mono8 = 0x82200100;
    const ImageType input{polarized_mono8, 640, 480};
    const auto targets_of_input = reachable(polarized_mono8);
    // Makes sure that the conversion exists in the tables, so a failure below is about the sizes
    // and not about a missing pipe.
    ASSERT_NE(std::ranges::find(targets_of_input, adi_mono8), targets_of_input.end());
    // 640 x 480 becomes 320 x 240. The result is the same whether the request leaves the size open
    // or names the halved one, so a given size is compared with the output's and not with the
    // input's.
    auto open = TransformImageSource::select_transform(input, {{adi_mono8, 0, 0}});
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(*open, (ImageType{adi_mono8, 320, 240}));
    auto sized = TransformImageSource::select_transform(input, {{adi_mono8, 320, 240}});
    ASSERT_TRUE(sized.has_value());
    EXPECT_EQ(*sized, (ImageType{adi_mono8, 320, 240}));
    // For an ordinary target the width must equal the input's.
    const auto targets = reachable(pfnc::Mono8);
    ASSERT_FALSE(targets.empty());
    const ImageType mono{pfnc::Mono8, 640, 480};
    // A width of 320 was right for the same input size above but is refused here, where the output
    // keeps the full 640.
    EXPECT_FALSE(TransformImageSource::select_transform(mono, {{targets[0], 320, 0}}).has_value());
}

} // namespace
