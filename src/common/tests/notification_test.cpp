// The callback registry and property notifications.
#include <atomic>
#include <cstring>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

#include "../../mervandl/tests/failing_allocations.h"
#include "common/callback_registry.h"
#include "property_test_support.h"

using namespace proptest;
using Registry = ovk::impl::CallbackRegistry<int>;

namespace {

// Tests callbacks on two levels: the registry by itself, and property notifications that are
// raised by writes or by polling. Handlers count their calls and releases in the user data they
// are given, and the tests compare those counts after adding, removing, dispatching or closing the
// map. A registration is identified by function and user data together. Removal has to work from
// inside a handler, from another thread while a handler runs, and under load from eight threads.
struct Counter {
    int calls = 0;
    int released = 0;
};
void count(int, void* u)
{
    ++static_cast<Counter*>(u)->calls;
}
void release(void* u)
{
    ++static_cast<Counter*>(u)->released;
}

} // namespace

TEST(CallbackRegistry, AddRemoveAndRelease)
{
    Counter a, b;
    {
        Registry r;
        EXPECT_TRUE(r.add(count, &a, release));
        // The same function with the same user data is refused. The final count of one release for
        // a shows that the refused call did not release it either.
        EXPECT_FALSE(r.add(count, &a, release));
        // The same function with other user data is a separate registration.
        EXPECT_TRUE(r.add(count, &b, release));
        EXPECT_TRUE(r.remove(count, &b)); // still pending
        // Removal of an idle handler releases its user data before it returns; no dispatch is
        // needed.
        EXPECT_EQ(b.released, 1);
        r.dispatch(1);
        EXPECT_EQ(a.calls, 1);
        EXPECT_EQ(b.calls, 0);
        EXPECT_FALSE(r.remove(count, &b));
    }
    // The registry's destructor released a, while b, removed earlier, must not be released a
    // second time.
    EXPECT_EQ(a.released, 1);
    EXPECT_EQ(b.released, 1);
}

namespace {
struct SelfRemover {
    Registry* r = nullptr;
    int calls = 0;
    int released = 0;
    Counter added;
};
void remove_self(int, void* u)
{
    auto* s = static_cast<SelfRemover*>(u);
    ++s->calls;
    // Removing the handler that is running must not wait for that handler to end, or the thread
    // would wait for itself. The add that follows takes effect from the next dispatch.
    s->r->remove(remove_self, u);
    s->r->add(count, &s->added, nullptr);
}
void release_self(void* u)
{
    ++static_cast<SelfRemover*>(u)->released;
}
void redispatch(int depth, void* u)
{
    auto* r = static_cast<Registry*>(u);
    // The depth limits the chain: dispatch(0) leads to 1, 2 and 3, and the call with 3 dispatches
    // no more.
    if (depth < 3)
        r->dispatch(depth + 1); // deferred, not nested
}
} // namespace

TEST(CallbackRegistry, HandlersChangeTheRegistryWhileCalled)
{
    Registry r;
    SelfRemover s;
    s.r = &r;
    r.add(remove_self, &s, release_self);
    r.dispatch(0);
    EXPECT_EQ(s.calls, 1);
    // The handler removed itself while running, and its user data must be released exactly once by
    // the time dispatch returns.
    EXPECT_EQ(s.released, 1);
    EXPECT_EQ(s.added.calls, 0); // added during the dispatch: next time
    r.dispatch(0);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.added.calls, 1);

    Registry again;
    again.add(redispatch, &again, nullptr);
    again.dispatch(0); // must neither deadlock nor recurse
}

namespace {
struct Slow {
    std::atomic<bool> running{false};
    std::atomic<bool> finished{false};
};
void slow_handler(int, void* u)
{
    auto* s = static_cast<Slow*>(u);
    s->running = true;
    // Keeps the handler busy long enough for the other thread's remove to arrive in the middle of
    // the call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s->finished = true;
}
} // namespace

TEST(CallbackRegistry, RemoveWaitsForTheRunningCall)
{
    Registry r;
    Slow s;
    r.add(slow_handler, &s, nullptr);
    std::thread t([&] { r.dispatch(0); });
    // Without this wait, remove could run before the dispatch and the test would not meet a
    // running handler.
    while (!s.running)
        std::this_thread::yield();
    EXPECT_TRUE(r.remove(slow_handler, &s));
    // Once remove returns, the handler has ended, which is what lets a caller free its user data
    // at that point.
    EXPECT_TRUE(s.finished);
    t.join();
}

namespace {
struct Stress {
    Registry* r;
    std::atomic<int> calls{0};
};
void stress_handler(int, void* u)
{
    auto* s = static_cast<Stress*>(u);
    s->calls++;
    // The handler may remove itself before its thread does, so the worker's own remove can find
    // nothing and its result is not checked.
    s->r->remove(stress_handler, u);
}
} // namespace

TEST(CallbackRegistry, EightThreadsAddRemoveDispatch)
{
    Registry r;
    // Sized once because an element with an atomic can't be moved. The addresses also serve as
    // user data and must stay fixed.
    std::vector<Stress> users(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Set before the first add, since another thread's dispatch may call the handler as
            // soon as it is registered.
            users[t].r = &r;
            for (int i = 0; i < 300; ++i) {
                r.add(stress_handler, &users[t], nullptr);
                r.dispatch(i);
                r.remove(stress_handler, &users[t]);
            }
        });
    for (auto& t : threads)
        t.join();
    for (auto& u : users)
        EXPECT_GT(u.calls.load(), 0);
}

namespace {
struct Seen {
    int calls = 0;
    int released = 0;
    OVK_PROPERTY* last = nullptr;
};
void on_change(OVK_PROPERTY* p, void* u)
{
    auto* s = static_cast<Seen*>(u);
    ++s->calls;
    s->last = p;
}
void on_release(void* u)
{
    ++static_cast<Seen*>(u)->released;
}
void write_own(OVK_PROPERTY* p, void* u)
{
    auto* s = static_cast<Seen*>(u);
    // Each write notifies again, so the count ends the chain: the first two calls write and later
    // ones do not.
    if (++s->calls < 3) {
        int64_t v = 0;
        ovk_prop_integer_get_value(p, &v);
        ovk_prop_integer_set_value(p, v + 1);
    }
}
} // namespace

TEST(PropertyNotifications, WritesNotifyAndCloseReleases)
{
    MapFixture f(basic_doc);
    OVK_PROPERTY* w = f.find("Width");
    Seen seen;
    ASSERT_TRUE(ovk_prop_event_add_notification(w, on_change, &seen, on_release));
    EXPECT_FALSE(ovk_prop_event_add_notification(w, on_change, &seen, on_release));
    EXPECT_EQ(last_code(), 60);
    EXPECT_TRUE(ovk_prop_integer_set_value(w, 16));
    // The number of notifications for one write is not fixed here, so the test asks for at least
    // one.
    EXPECT_GE(seen.calls, 1);
    EXPECT_EQ(seen.last, w);
    EXPECT_TRUE(ovk_prop_event_remove_notification(w, on_change, &seen));
    EXPECT_EQ(seen.released, 1);
    EXPECT_FALSE(ovk_prop_event_remove_notification(w, on_change, &seen));
    EXPECT_EQ(last_code(), 61);
    // Remembers the count because the exact number of earlier calls is unknown; after removal it
    // must not grow.
    const int before = seen.calls;
    ovk_prop_integer_set_value(w, 24);
    EXPECT_EQ(seen.calls, before);

    // A handler that writes its own property runs again after, not inside, the dispatch.
    Seen writer;
    ASSERT_TRUE(ovk_prop_event_add_notification(w, write_own, &writer, nullptr));
    ovk_prop_integer_set_value(w, 32);
    EXPECT_GE(writer.calls, 1);
    EXPECT_TRUE(ovk_prop_event_remove_notification(w, write_own, &writer));

    Seen kept;
    ASSERT_TRUE(ovk_prop_event_add_notification(w, on_change, &kept, on_release));
    f.close();
    // Closing the map releases the user data of handlers that are still registered. The property
    // handle remains valid to call, reports code 13, and still has to be given back.
    EXPECT_EQ(kept.released, 1);
    EXPECT_FALSE(ovk_prop_event_remove_notification(w, on_change, &kept));
    EXPECT_EQ(last_code(), 13);
    ovk_prop_unref(w);
}

TEST(PropertyNotifications, AFailedRegistrationKeepsNothing)
{
    // Whichever allocation fails, the registration is either made whole or not
    // at all, and a refused one never calls the release function: the caller
    // frees its user data itself.
    MapFixture f(basic_doc);
    OVK_PROPERTY* w = f.find("Width");
    Seen seen;
    int failures = 0;
    failing_allocations::each_allocation_failing(
        [&] { return ovk_prop_event_add_notification(w, on_change, &seen, on_release); },
        [&](bool ok, bool hit) {
            // The same Seen serves each run, so the zero counts for refused runs hold only while
            // no earlier run has succeeded.
            EXPECT_EQ(seen.released, 0);
            if (!ok) {
                ++failures;
                // A refusal is accepted only when an allocation was really made to fail in that
                // run.
                EXPECT_TRUE(hit);
                EXPECT_EQ(last_code(), 4);
                // A half-made registration would show up here, either as a call to the handler or
                // as an entry that can still be removed.
                EXPECT_TRUE(ovk_prop_integer_set_value(w, 16));
                EXPECT_EQ(seen.calls, 0);
                EXPECT_FALSE(ovk_prop_event_remove_notification(w, on_change, &seen));
                EXPECT_EQ(last_code(), 61);
                return;
            }
            EXPECT_TRUE(ovk_prop_integer_set_value(w, 24));
            EXPECT_GE(seen.calls, 1);
            EXPECT_TRUE(ovk_prop_event_remove_notification(w, on_change, &seen));
            EXPECT_EQ(seen.released, 1);
        });
    // Guards against a run in which no allocation failed and the checks above were never reached.
    EXPECT_GT(failures, 0);
    ovk_prop_unref(w);
}

TEST(PropertyNotifications, TwoPropertiesOnOneNodeBothHear)
{
    MapFixture f(basic_doc);
    OVK_PROPERTY* pf = f.find("PixelFormat");
    // Two properties of the PixelFormat node itself: its own name and another key.
    auto other = f.map->get_property("PixelFormatAlias", f.map->lookup_node("PixelFormat"));
    Seen a, b;
    ASSERT_TRUE(ovk_prop_event_add_notification(pf, on_change, &a, nullptr));
    // Both registrations use the same function but different properties, so one node has to pass
    // its change on to each of them.
    ASSERT_TRUE(ovk_prop_event_add_notification(other->handle(), on_change, &b, nullptr));
    EXPECT_TRUE(ovk_prop_enum_set_value(pf, "BayerRG8"));
    EXPECT_GE(a.calls, 1);
    EXPECT_GE(b.calls, 1);
    EXPECT_TRUE(ovk_prop_event_remove_notification(other->handle(), on_change, &b));
    const int b_calls = b.calls;
    EXPECT_TRUE(ovk_prop_enum_set_value(pf, "Mono8"));
    // Removing the other property's handler must leave this one connected to the shared node.
    EXPECT_GE(a.calls, 2);
    EXPECT_EQ(b.calls, b_calls);
    ovk_prop_unref(pf);
}

TEST(Polling, FiresAboutTenTimesASecondAndStopsPromptly)
{
    std::string doc = R"(
<Category Name="Root"><pFeature>Temp</pFeature></Category>
<IntReg Name="Temp"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Mem</pPort>
  <PollingTime>100</PollingTime><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
<Port Name="Mem"/>)";
    // The memory and the counter are declared outside the inner block so that they outlive the map
    // that polls and calls back.
    std::byte memory[4]{};
    std::atomic<int> calls{0};
    {
        MapFixture f(doc);
        dynamic_cast<GenICam::IPort*>(f.map->lookup_node("Mem"))->bind(std::span<std::byte>(memory), 0);
        OVK_PROPERTY* t = f.find("Temp");
        ASSERT_TRUE(ovk_prop_event_add_notification(
            t, [](OVK_PROPERTY*, void* u) { ++*static_cast<std::atomic<int>*>(u); }, &calls, nullptr));
        // At a period of 100 ms, 550 ms allow about five polls. The limits of 2 and 20 leave room
        // for a slow or busy machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(550));
        ovk_prop_unref(t);
    }
    EXPECT_GE(calls.load(), 2);
    EXPECT_LE(calls.load(), 20);

    std::string hourly = doc;
    // The first "100" in the text is the polling time, so this changes the period to one hour.
    hourly.replace(hourly.find("100"), 3, "3600000");
    auto f = std::make_unique<MapFixture>(hourly);
    // Gives polling time to begin its long wait, which the destructor must then cut short.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t0 = std::chrono::steady_clock::now();
    f.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

namespace {
// Device registers that several threads may read and write at once.
class LockedMemory final : public GenICam::IDevicePort {
public:
    GenICam::expected<size_t> read(uint64_t address, void* buffer, size_t length, uint32_t) override
    {
        // One lock covers the bounds check and the copy, so a reader can't see half of another
        // thread's write.
        std::lock_guard lock(mutex_);
        if (address + length > sizeof bytes_)
            return std::unexpected(GenICam::impl::make_error_code(GenICam::impl::engine_error_code::invalid_address));
        std::memcpy(buffer, bytes_ + address, length);
        return length;
    }
    std::error_code write(uint64_t address, const void* data, size_t length, uint32_t) override
    {
        std::lock_guard lock(mutex_);
        if (address + length > sizeof bytes_)
            return GenICam::impl::make_error_code(GenICam::impl::engine_error_code::invalid_address);
        std::memcpy(bytes_ + address, data, length);
        return {};
    }

private:
    std::mutex mutex_;
    unsigned char bytes_[16]{};
};

struct PropStress {
    std::atomic<int> calls{0};
};
void remove_and_write(OVK_PROPERTY* p, void* u)
{
    auto* s = static_cast<PropStress*>(u);
    s->calls++;
    // Removes itself before writing, so its own write doesn't call it again unless a worker has
    // registered it anew.
    ovk_prop_event_remove_notification(p, remove_and_write, u);
    int64_t v = 0;
    if (ovk_prop_integer_get_value(p, &v))
        ovk_prop_integer_set_value(p, (v + 8) % 4096 + 8);
}
} // namespace

TEST(PropertyNotifications, EightThreadsWithHandlersThatRemoveThemselvesAndWrite)
{
    // A register feature: the engine serializes its reads and writes through the port.
    MapFixture f(R"(
<IntReg Name="Width"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Mem</pPort>
  <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
<Port Name="Mem"/>)");
    LockedMemory memory;
    dynamic_cast<GenICam::IPort*>(f.map->lookup_node("Mem"))->bind(&memory, 0);
    OVK_PROPERTY* w = f.find("Width");
    std::vector<PropStress> users(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                ovk_prop_event_add_notification(w, remove_and_write, &users[t], nullptr);
                int64_t v = 0;
                // Picks a value other than the one just read, so the write is normally a change.
                if (ovk_prop_integer_get_value(w, &v))
                    ovk_prop_integer_set_value(w, v == 8 ? 16 : 8);
            }
            // Clears a registration that may be left over from the last round; none may remain
            // because the results of add are not checked.
            ovk_prop_event_remove_notification(w, remove_and_write, &users[t]);
        });
    for (auto& t : threads)
        t.join();
    for (auto& u : users)
        EXPECT_GT(u.calls.load(), 0);
    ovk_prop_unref(w);
}
