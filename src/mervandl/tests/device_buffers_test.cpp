// The device as image source: announcing producer and sink memory, queueing,
// requeueing under a predicate, revoking, and buffers that belong to another
// source.
#include <gtest/gtest.h>

#include "device_test_support.h"
#include "log_capture.h"
#include "mervandl/external_gentl_image_buffer.h"

using namespace ovk::test;
using ovk::impl::ImageBuffer;
using ovk::impl::refcounted_ptr;
using nlohmann::json;

namespace {

class DeviceBuffersTest : public LogCapture {};

// Counts lines, not occurrences: each comparison adds 0 or 1, so a line that holds the text twice
// still counts once.
size_t count_lines(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const auto& l : lines)
        n += l.find(text) != std::string::npos;
    return n;
}

} // namespace

// The fault lets two allocations pass and fails the third, which has index 2. Of five requested
// buffers four come back, and the call as a whole still succeeds.
TEST_F(DeviceBuffersTest, RefusedAnnouncementIsSkippedAndNamedByIndex)
{
    start_logging(SPDLOG_LEVEL_OFF, SPDLOG_LEVEL_ERROR);
    VirtualCamera cam(one_camera(
        {}, json::array({{{"entry", "DSAllocAndAnnounceBuffer"}, {"skip", 2}, {"count", 1}, {"code", -1021}}})));
    OVK_REQUIRE_VIRTCAM(cam);
    BufferCountsDelta counts(cam.cti());

    // A request for no buffers is a success with an empty list. It must not reach the producer's
    // allocation entry, or the fault's skip count would be used up early and another index would
    // fail.
    auto none = cam.device->alloc_and_announce_buffers(0, 4096);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    auto four = cam.device->alloc_and_announce_buffers(5, 4096);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->size(), 4u);
    // The colon after the index belongs to the search text, so a message about buffer 20 would not
    // match.
    EXPECT_EQ(count_lines(lines(), "Failed to alloc and announce buffer 2: "), 1u);
    for (const auto& b : *four) {
        EXPECT_EQ(b->buffer_size(), 4096u);
        EXPECT_NE(b->ptr(), nullptr);
    }
    EXPECT_EQ(counts.now().announced, 4u);
    // Dropping them without queueing is not enough: the producer's reference
    // goes only when they are revoked.
    EXPECT_TRUE(cam.device->revoke_buffers(*four).is_success());
    four->clear();
    EXPECT_EQ(counts.now().returned, 4u);
}

// The release callback is owed for external memory as soon as announce_buffer is called: at once
// if the producer refuses, otherwise when the buffer is revoked and its last reference is gone.
TEST_F(DeviceBuffersTest, ExternalMemoryGoesBackExactlyOnceAfterTheProducerLetsGo)
{
    VirtualCamera cam(one_camera({}, json::array({{{"entry", "DSAnnounceBuffer"}, {"count", 1}, {"code", -1009},
                                                    {"text", "refused"}}})));
    OVK_REQUIRE_VIRTCAM(cam);
    BufferCountsDelta counts(cam.cti());
    std::vector<std::byte> memory(4096);
    struct Release {
        void* ptr;
        size_t size;
        void* user;
        uint64_t returned_before;
    };
    std::vector<Release> releases;
    // Notes how many buffers the producer had returned at the moment of the call, which later
    // proves the order of revoke and release.
    auto release = [&](void* p, size_t s, void* u) { releases.push_back({p, s, u, counts.now().returned}); };
    int tag = 0;

    auto refused = cam.device->announce_buffer(memory.data(), memory.size(), &tag, release);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), 6);
    EXPECT_EQ(refused.error().message(), "Failed to announce external buffer: refused");
    // The fault refuses the first announcement only. The callback has already run by the time the
    // error is returned, so the caller must not free the memory a second time.
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].ptr, memory.data());
    EXPECT_EQ(releases[0].size, memory.size());
    EXPECT_EQ(releases[0].user, &tag);

    auto accepted = cam.device->announce_buffer(memory.data(), memory.size(), &tag, release);
    ASSERT_TRUE(accepted) << accepted.error().message();
    EXPECT_EQ((*accepted)->ptr(), memory.data());
    EXPECT_EQ(releases.size(), 1u);
    // The revoke takes away the producer's hold, and the temporary list drops its reference at the
    // end of the statement, which leaves accepted as the last holder.
    ASSERT_TRUE(cam.device->revoke_buffers({*accepted}).is_success());
    EXPECT_EQ(releases.size(), 1u); // still held here
    accepted->reset();
    // The reset runs the callback synchronously, so the second entry is there directly afterwards.
    ASSERT_EQ(releases.size(), 2u);
    // Revoked first, then handed back.
    EXPECT_EQ(releases[1].returned_before, 1u);
    EXPECT_EQ(releases[1].ptr, memory.data());
}

// A list is checked as a whole before the first buffer is acted on, so a failed call leaves the
// device's own buffers as they were.
TEST_F(DeviceBuffersTest, ForeignBufferInAListStopsTheCallBeforeAnythingHappens)
{
    VirtualCamera cam;
    OVK_REQUIRE_VIRTCAM(cam);
    BufferCountsDelta counts(cam.cti());
    auto own = cam.device->alloc_and_announce_buffers(1, 4096);
    ASSERT_TRUE(own);
    ASSERT_EQ(own->size(), 1u);
    std::vector<std::byte> memory(4096);
    refcounted_ptr<ImageBuffer> foreign = ovk::impl::make_refcounted<ovk::impl::WrappedImageBuffer>(
        memory.data(), memory.size(), ovk::ImageType{0x01080001u, 64, 64}, 64);
    // The device's own buffer comes first on purpose: a call that checked each buffer only when
    // its turn came would have queued or revoked it before meeting the foreign one.
    const std::vector<refcounted_ptr<ImageBuffer>> mixed{own->front(), foreign};
    const std::string expected =
        fmt::format("The passed buffer ({}) was not of type GenTLImageBuffer", static_cast<const void*>(foreign.get()));

    auto queued = cam.device->queue_buffers(mixed);
    EXPECT_EQ(queued.code(), 2);
    EXPECT_EQ(queued.message(), expected);
    EXPECT_EQ(counts.now().queued, 0u);
    auto revoked = cam.device->revoke_buffers(mixed);
    EXPECT_EQ(revoked.code(), 2);
    EXPECT_EQ(counts.now().returned, 0u);
    EXPECT_EQ(cam.device->requeue_buffer(foreign).code(), 2);

    EXPECT_TRUE(cam.device->queue_buffers({}).is_success());
    // Succeeds because the failed revoke above left this buffer announced.
    EXPECT_TRUE(cam.device->revoke_buffers(*own).is_success());
}

// The predicate is asked on each requeue with the number of buffers the producer holds at that
// moment, not counting the one being offered.
TEST_F(DeviceBuffersTest, RequeuePredicateSeesWhatTheProducerHolds)
{
    VirtualCamera cam;
    OVK_REQUIRE_VIRTCAM(cam);
    auto& dev = *cam.device;
    auto buffers = dev.alloc_and_announce_buffers(6, 4096);
    ASSERT_TRUE(buffers);
    ASSERT_EQ(buffers->size(), 6u);
    std::vector<size_t> asked;
    // Records each question and says yes below 5: the fifth buffer is offered at 4 held and goes
    // in, the sixth at 5 held and stays out.
    dev.set_requeue_predicate([&](size_t held) {
        asked.push_back(held);
        return held < 5;
    });

    // Four held for filling: the fifth goes back in.
    ASSERT_TRUE(dev.queue_buffers({buffers->begin(), buffers->begin() + 4}).is_success());
    ASSERT_TRUE(dev.requeue_buffer((*buffers)[4]).is_success());
    uint64_t announced = 0, queued = 0, awaiting = 0;
    ASSERT_TRUE(dev.buffer_stats(announced, queued, awaiting).is_success());
    EXPECT_EQ(announced, 6u);
    EXPECT_EQ(queued, 5u);

    // Five held: the sixth leaves circulation and is revoked with its last holder.
    BufferCountsDelta counts(cam.cti());
    // A no from the predicate is not an error, so a caller cannot tell from the result whether the
    // buffer was queued.
    ASSERT_TRUE(dev.requeue_buffer((*buffers)[5]).is_success());
    EXPECT_EQ(asked, (std::vector<size_t>{4, 5}));
    // Removes the last reference to the sixth buffer, and that alone revokes it: announced falls
    // from 6 to 5 without a call to revoke_buffers.
    buffers->pop_back();
    EXPECT_EQ(counts.now().returned, 1u);
    ASSERT_TRUE(dev.buffer_stats(announced, queued, awaiting).is_success());
    EXPECT_EQ(announced, 5u);
    EXPECT_EQ(queued, 5u);

    // The predicate refers to the local list asked, which is destroyed before the camera, so it is
    // taken off the device first.
    dev.set_requeue_predicate({});
    ASSERT_TRUE(dev.revoke_buffers(*buffers).is_success());
}

TEST_F(DeviceBuffersTest, BufferStatsWithAndWithoutTheQueueSizesCommand)
{
    // A producer without the queue-sizes command answers the three counts one by one.
    for (bool with_queue_sizes : {true, false}) {
        // The fault makes the producer fail the combined query, which sends buffer_stats down the
        // path of single queries. Both paths have to give the same numbers.
        const json faults = with_queue_sizes ? json::array()
                                             : json::array({{{"entry", "DSGetInfo"}, {"command", 1001}}});
        VirtualCamera cam(one_camera({}, faults));
        OVK_REQUIRE_VIRTCAM(cam);
        auto buffers = cam.device->alloc_and_announce_buffers(3, 4096);
        ASSERT_TRUE(buffers);
        ASSERT_TRUE(cam.device->queue_buffers({buffers->begin(), buffers->begin() + 2}).is_success());
        // The starting value 9 matches none of the expected counts, so the 0 for awaiting must
        // really have been written.
        uint64_t announced = 9, queued = 9, awaiting = 9;
        ASSERT_TRUE(cam.device->buffer_stats(announced, queued, awaiting).is_success());
        EXPECT_EQ(announced, 3u);
        EXPECT_EQ(queued, 2u);
        EXPECT_EQ(awaiting, 0u);
        ASSERT_TRUE(cam.device->revoke_buffers(*buffers).is_success());
    }
    // Without it, the first count that fails names itself and nothing is written.
    VirtualCamera cam(one_camera({}, json::array({{{"entry", "DSGetInfo"}, {"command", 1001}},
                                                   {{"entry", "DSGetInfo"}, {"command", 4}, {"code", -1001}}})));
    OVK_REQUIRE_VIRTCAM(cam);
    uint64_t announced = 9, queued = 9, awaiting = 9;
    auto err = cam.device->buffer_stats(announced, queued, awaiting);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // producer's own text after it open.
    EXPECT_EQ(err.message().rfind("Failed to query num_queued from data stream: ", 0), 0u) << err.message();
    EXPECT_EQ(announced, 9u);
}
