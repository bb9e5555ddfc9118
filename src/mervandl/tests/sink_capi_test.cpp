// The ovk_sink_ functions every kind of sink shares.
#include <gtest/gtest.h>

#include "image_buffer_test_util.h"
#include "mervandl/queue_sink_handle.h"
#include "mervandl/snap_sink_handle.h"
#include "mervandl/impl_c/sink_family.h"
#include "ovkcore.h"

using namespace ovk_test;
using ovk::c_interface::OVK_FRAME_QUEUE_SINK;
using ovk::c_interface::OVK_SNAPSINK;

namespace {

// Keeps only its mode and whether the grabber let it go.
class ModeOnlySink final : public ovk::impl::SinkImpl {
public:
    // The list stays empty and connect() below keeps nothing, because the handle functions under
    // test ask the implementation for its mode and its disconnect alone.
    const std::vector<ovk::ImageType>& accepted_types() const override { return types_; }
    ovk::impl::InternalError connect(const ovk::ImageType&, size_t, const std::shared_ptr<ovk::impl::ImageSource>&,
                                     ovk::impl::refcounted_ptr<OVK_SINK>) override
    {
        return ovk::impl::InternalError::success();
    }
    bool is_not_sink_thread() const override { return true; }
    void stop() override {}
    bool is_connected() const override { return false; }
    void disconnect() override { ++disconnects; }
    void push_buffer(const ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>&) override {}
    void wake() override {}
    ovk::impl::SinkStats stats() const override { return {}; }
    void set_mode(int32_t m) override { mode = m; }
    int32_t get_mode() const override { return mode; }

    int32_t mode = 0;
    int disconnects = 0;

private:
    std::vector<ovk::ImageType> types_;
};

// Builds real handles around stub implementations, so the shared functions run without an image
// source. The test keeps impl beside queue to see what reached the implementation; the stub behind
// snap needs no watching. The destructor gives back the reference each handle starts with.
struct StubHandles : ::testing::Test {
    std::shared_ptr<ModeOnlySink> impl = std::make_shared<ModeOnlySink>();
    OVK_SINK* queue = new OVK_FRAME_QUEUE_SINK(impl);
    OVK_SINK* snap = new OVK_SNAPSINK(std::make_shared<ModeOnlySink>());
    ~StubHandles() override
    {
        ovk_sink_unref(queue);
        ovk_sink_unref(snap);
    }
};

TEST_F(StubHandles, NullHandlesReportCode7AndRefUnrefLeaveTheLastErrorAlone)
{
    EXPECT_EQ(ovk_sink_get_type(nullptr), OVK_SINK_TYPE_INVALID);
    EXPECT_EQ(last_error_code(), 7);
    EXPECT_NE(last_error_text().find("pSink == NULL"), std::string::npos);
    // The failure value is -1 and not 0, because 0 is a mode of its own (run) and a caller could
    // not tell the two apart.
    EXPECT_EQ(ovk_sink_get_mode(nullptr), -1);
    EXPECT_EQ(last_error_code(), 7);
    EXPECT_FALSE(ovk_sink_set_mode(nullptr, 0));
    EXPECT_FALSE(ovk_sink_is_attached(nullptr));
    EXPECT_EQ(last_error_code(), 7);

    // Neither call may touch the last error: the 7 left by ovk_sink_is_attached() must still be
    // readable afterwards, so a clean-up path can unref a null handle before it reports what went
    // wrong.
    EXPECT_EQ(ovk_sink_ref(nullptr), nullptr);
    ovk_sink_unref(nullptr);
    EXPECT_EQ(last_error_code(), 7);
}

TEST_F(StubHandles, TypeModeAndAttachFlag)
{
    EXPECT_EQ(ovk_sink_get_type(queue), OVK_SINK_TYPE_QUEUESINK);
    EXPECT_EQ(ovk_sink_get_type(snap), OVK_SINK_TYPE_SNAPSINK);
    EXPECT_EQ(last_error_code(), 0);

    // The stub starts at mode 0, which reads as run; pause arrives in it as 1, so the C constants
    // pass through the handle unchanged.
    EXPECT_EQ(ovk_sink_get_mode(queue), OVK_SINK_MODE_RUN);
    EXPECT_TRUE(ovk_sink_set_mode(queue, OVK_SINK_MODE_PAUSE));
    EXPECT_EQ(impl->mode, 1);
    EXPECT_EQ(ovk_sink_get_mode(queue), OVK_SINK_MODE_PAUSE);

    EXPECT_FALSE(ovk_sink_is_attached(queue));
    // The claim is a flag of the handle and not the connection state: the stub reports
    // is_connected() as false throughout, yet the sink counts as attached from here until
    // detach().
    EXPECT_TRUE(queue->attach());
    EXPECT_FALSE(queue->attach()); // a second grabber cannot claim it
    EXPECT_TRUE(ovk_sink_is_attached(queue));
    // Letting go does two things: it clears the claim and tells the implementation to disconnect,
    // once.
    queue->detach();
    EXPECT_EQ(impl->disconnects, 1);
    EXPECT_FALSE(ovk_sink_is_attached(queue));
}

TEST_F(StubHandles, InvalidModesAreRefusedAndTheModeStays)
{
    // Starts from pause because the stub's own default is 0; a refused call that reset the mode to
    // run would go unnoticed otherwise.
    ASSERT_TRUE(ovk_sink_set_mode(queue, OVK_SINK_MODE_PAUSE));
    // 2 is the first value past pause, -1 is what the getter returns on failure, and 1000 is far
    // outside the range.
    for (int32_t bad : {2, -1, 1000}) {
        EXPECT_FALSE(ovk_sink_set_mode(queue, bad)) << bad;
        EXPECT_EQ(last_error_code(), 7);
        EXPECT_NE(last_error_text().find("Invalid sink mode '" + std::to_string(bad) + "'"), std::string::npos);
        EXPECT_EQ(impl->mode, 1);
    }
}

TEST_F(StubHandles, TypeCheckNamesBothTypes)
{
    // A matching handle comes back as the same pointer. The text for the expected type is whatever
    // the caller passes in, while the actual type in the message comes from the handle.
    EXPECT_EQ(ovk::impl::checked_sink_handle<OVK_FRAME_QUEUE_SINK>(queue, "OVK_SINK_TYPE_QUEUESINK"), queue);
    EXPECT_EQ(ovk::impl::checked_sink_handle<OVK_FRAME_QUEUE_SINK>(snap, "OVK_SINK_TYPE_QUEUESINK"), nullptr);
    EXPECT_EQ(last_error_code(), 52);
    EXPECT_NE(last_error_text().find("pSink is of type OVK_SINK_TYPE_SNAPSINK, expected OVK_SINK_TYPE_QUEUESINK"),
              std::string::npos);
}

} // namespace
