// A queue sink's create that fails at any allocation, in the binding or in
// the library: the listener and allocator holders are freed exactly once, by
// the binding, and a sink that was made keeps them until it goes.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "failing_allocations.h"
#include "ovkcore.hpp"

namespace {

class NoMemory : public ovk::BufferAllocator {
public:
    bool allocate_buffer(size_t, size_t, void**, void**) override { return false; }
    void free_buffer(void*, void*) override {}
};

struct Outcome {
    std::shared_ptr<ovk::QueueSink> sink;
    int32_t code = 0;
    bool threw = false;
};

TEST(QueueSinkCreate, EveryFailedAllocationFreesTheHoldersOnce)
{
    ovk::default_error_behavior = 0;
    ASSERT_TRUE(ovk_init_library(nullptr));
    auto listener = std::make_shared<ovk::QueueSinkListener>();
    auto allocator = std::make_shared<NoMemory>();
    int in_library = 0;
    failing_allocations::each_allocation_failing(
        [&] {
            Outcome o;
            ovk::Error err(ovk::ErrorBehavior::Store);
            try {
                ovk::QueueSinkConfig config;
                config.allocator = allocator;
                config.output_pixel_formats = {OVK_PIXEL_FORMAT_Mono8};
                o.sink = ovk::QueueSink::create(listener, std::move(config), err);
            } catch (const std::bad_alloc&) {
                o.threw = true; // an allocation of the test's or the binding's own
            }
            o.code = err.code();
            return o;
        },
        [&](Outcome& o, bool hit) {
            if (!o.sink) {
                EXPECT_TRUE(hit);
                if (!o.threw) {
                    EXPECT_EQ(o.code, 4);
                    ++in_library;
                }
                EXPECT_EQ(listener.use_count(), 1);
                EXPECT_EQ(allocator.use_count(), 1);
                return;
            }
            EXPECT_EQ(listener.use_count(), 2);
            EXPECT_EQ(allocator.use_count(), 2);
            o.sink.reset();
            EXPECT_EQ(listener.use_count(), 1);
            EXPECT_EQ(allocator.use_count(), 1);
        });
    EXPECT_GT(in_library, 0) << "no allocation of the library was made to fail";
    ovk_exit_library();
}

} // namespace
