// A create or a handler registration that fails, at whichever allocation it
// fails, calls none of the program's release callbacks and reports code 4: the
// contexts stay with the caller, who frees them. One that succeeds releases each
// context exactly once, when its object goes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device_enum_support.h"
#include "failing_allocations.h"
#include "mervandl/last_error.h"
#include "ovkcore.h"

namespace {

using failing_allocations::each_allocation_failing;
using namespace ovk::test;

// Both release callbacks count into this struct through their void* context, and the same type
// states the counts a case expects. Two counters are kept so that a mix-up shows: a queue sink
// gets both contexts and must end at {1, 1}, a snap sink gets only the allocator and must end at
// {0, 1}.
struct Releases {
    int context = 0;   // the callback context, or a registration's user data
    int allocator = 0; // the allocator's context
};

void release_context(void* c)
{
    ++static_cast<Releases*>(c)->context;
}
void release_allocator(void* c)
{
    ++static_cast<Releases*>(c)->allocator;
}
// Refuses every request: the tests follow what happens to the allocator's context and need no
// memory from it.
bool allocate_nothing(void*, size_t, size_t, void**, void**)
{
    return false;
}
void free_nothing(void*, void*, void*) {}

// The result carries the address of r, so r must outlive each object created with it. The tests
// keep one r per case and reset it in place between attempts.
OVK_ALLOCATOR_CALLBACKS allocator_of(Releases& r)
{
    return {release_allocator, allocate_nothing, free_nothing, &r};
}

// Only the count matters here: the wrapped pixels are a static array, so there is nothing to free.
void release_memory(void*, size_t, void* c)
{
    release_context(c);
}

void on_device_lost(OVK_GRABBER*, void*) {}
void on_device_list_changed(OVK_DEVICE_ENUM*, void*) {}

// Read this on the thread that made the failing call and before the next library call, as the
// checks below do.
int32_t last_code()
{
    return ovk::impl::thread_last_error().code;
}

class FailedCreate : public DiscoveryTest {
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        use_folders({});
        init();
    }
};

TEST_F(FailedCreate, LeavesTheContextsWithTheCaller)
{
    struct Case {
        std::string name;
        // The void** stands for the handle of whichever type the case creates; create and unref of
        // one case must cast to the same type.
        std::function<bool(Releases&, void**)> create;
        std::function<void(void*)> unref;
        Releases released; // when the created object goes
    };
    const std::vector<Case> cases = {
        {"queue sink",
         [](Releases& r, void** out) {
             OVK_QUEUESINK_CONFIG cfg{};
             cfg.callbacks.release = release_context;
             cfg.callback_context = &r;
             cfg.allocator = allocator_of(r);
             // This array and cfg live on the lambda's stack, so both are gone long before the
             // check lets the sink go.
             const OVK_PIXEL_FORMAT formats[] = {OVK_PIXEL_FORMAT_Mono8, OVK_PIXEL_FORMAT_BGRa8};
             cfg.output_pixel_formats = formats;
             cfg.output_pixel_formats_count = 2;
             return ovk_queuesink_create(reinterpret_cast<OVK_SINK**>(out), &cfg);
         },
         [](void* p) { ovk_sink_unref(static_cast<OVK_SINK*>(p)); }, Releases{1, 1}},
        {"snap sink",
         [](Releases& r, void** out) {
             OVK_SNAPSINK_CONFIG cfg{};
             cfg.allocator = allocator_of(r);
             return ovk_snapsink_create(reinterpret_cast<OVK_SINK**>(out), &cfg);
         },
         [](void* p) { ovk_sink_unref(static_cast<OVK_SINK*>(p)); }, Releases{0, 1}},
        {"buffer pool",
         [](Releases& r, void** out) {
             OVK_BUFFER_POOL_CONFIG cfg{2, 0, allocator_of(r)};
             return ovk_bufferpool_create(reinterpret_cast<OVK_BUFFER_POOL**>(out), &cfg);
         },
         [](void* p) { ovk_bufferpool_unref(static_cast<OVK_BUFFER_POOL*>(p)); }, Releases{0, 1}},
        {"wrapped memory",
         [](Releases& r, void** out) {
             // Static because the image buffer is let go in the check, after this lambda has
             // returned. 16 x 4 pixels of one byte each fill the 64 bytes.
             static uint8_t pixels[16 * 4];
             const OVK_IMAGE_TYPE type{OVK_PIXEL_FORMAT_Mono8, 16, 4};
             return ovk_imagebuffer_wrap_memory(reinterpret_cast<OVK_IMAGE_BUFFER**>(out), pixels, sizeof pixels, 16,
                                                &type, release_memory, &r);
         },
         [](void* p) { ovk_imagebuffer_unref(static_cast<OVK_IMAGE_BUFFER*>(p)); }, Releases{1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int failures = 0;
        Releases r;
        void* object = nullptr;
        // If a create makes three allocations and tolerates no failure, the runs with the first,
        // second and third refused must report failure; the fourth refuses none, comes with hit
        // false and ends the loop.
        each_allocation_failing([&] { return c.create(r, &object); },
                                [&](bool ok, bool hit) {
                                    if (!ok) {
                                        ++failures;
                                        // A create that fails with nothing refused has failed for
                                        // some other reason. The reverse is allowed: a create may
                                        // get over a refused allocation and succeed, and is then
                                        // held to the rules of success.
                                        EXPECT_TRUE(hit);
                                        EXPECT_EQ(last_code(), 4);
                                        EXPECT_EQ(object, nullptr);
                                    }
                                    // Checked for both outcomes before anything is let go: a
                                    // failure must not have released the contexts, and a living
                                    // object must not have done so yet.
                                    EXPECT_EQ(r.context, 0);
                                    EXPECT_EQ(r.allocator, 0);
                                    if (ok) {
                                        c.unref(object);
                                        EXPECT_EQ(r.context, c.released.context);
                                        EXPECT_EQ(r.allocator, c.released.allocator);
                                    }
                                    // A run can succeed although an allocation was refused, and
                                    // more runs follow it. Without this reset its counts and its
                                    // stale pointer would make the next checks fail.
                                    r = {};
                                    object = nullptr;
                                });
        // Guards against an empty pass: without a single failed create, the checks on failure
        // would never have run.
        EXPECT_GT(failures, 0) << "no allocation of the create was made to fail";
    }
}

TEST_F(FailedCreate, RegistrationsLeaveTheUserDataWithTheCaller)
{
    struct Case {
        std::string name;
        std::function<void*()> make_owner;
        // Returns whether the handler was stored; the Releases passed in is the user data that the
        // owner then has to release.
        std::function<bool(void*, Releases&)> add;
        std::function<void(void*)> unref_owner;
    };
    const std::vector<Case> cases = {
        {"grabber device lost",
         [] {
             OVK_GRABBER* g = nullptr;
             EXPECT_TRUE(ovk_grabber_create(&g));
             return static_cast<void*>(g);
         },
         [](void* g, Releases& r) {
             return ovk_grabber_event_add_device_lost(static_cast<OVK_GRABBER*>(g), on_device_lost, &r,
                                                      release_context);
         },
         [](void* g) { ovk_grabber_unref(static_cast<OVK_GRABBER*>(g)); }},
        {"device list changed",
         [] {
             OVK_DEVICE_ENUM* e = nullptr;
             EXPECT_TRUE(ovk_devenum_create(&e));
             return static_cast<void*>(e);
         },
         [](void* e, Releases& r) {
             return ovk_devenum_event_add_device_list_changed(static_cast<OVK_DEVICE_ENUM*>(e),
                                                              on_device_list_changed, &r, release_context);
         },
         [](void* e) { ovk_devenum_unref(static_cast<OVK_DEVICE_ENUM*>(e)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int failures = 0;
        // A fresh owner for every attempt, made and let go outside the failure.
        void* owner = c.make_owner();
        Releases r;
        each_allocation_failing([&] { return c.add(owner, r); },
                                [&](bool ok, bool hit) {
                                    if (!ok) {
                                        ++failures;
                                        EXPECT_TRUE(hit);
                                        EXPECT_EQ(last_code(), 4);
                                    }
                                    EXPECT_EQ(r.context, 0);
                                    c.unref_owner(owner); // a failed registration was never stored
                                    // Letting the owner go must release the user data of a stored
                                    // registration, hence 1 after success. After a failure the
                                    // count stays 0, since the caller still owns the data.
                                    EXPECT_EQ(r.context, ok ? 1 : 0);
                                    r = {};
                                    owner = c.make_owner();
                                });
        // The check after the last run has made one more owner, which no attempt uses.
        c.unref_owner(owner);
        EXPECT_GT(failures, 0) << "no allocation of the registration was made to fail";
    }
}

} // namespace
