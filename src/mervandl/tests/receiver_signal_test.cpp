// The receiver signal: a receiver that watches the word gets its item with no
// wake due, one that sleeps is woken, a stop ends either wait, and slow
// hand-overs make the receiver sleep at once. Every wait of a test runs on a
// thread whose end the test awaits with a far deadline (a watchdog): a wake
// that did not reach it shows as that deadline passing, not as a hang.
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mervandl/util/receiver_signal.h"

namespace {

using ovk::util::ReceiverSignal;
using Clock = ReceiverSignal::Clock;
using namespace std::chrono_literals;

constexpr auto watchdog = 60s;

// A queue of ints with one receiving thread, as the queue sink and the
// transform source use the signal.
struct Queue {
    explicit Queue(std::chrono::nanoseconds watch_limit) : signal(mutex, watch_limit) {}

    std::mutex mutex;
    std::vector<int> items;
    ReceiverSignal signal;

    // Pushes one item; whether a notify was due (and then made).
    bool push(int item)
    {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            items.push_back(item);
            wake = signal.take_receiver_waiting();
        }
        if (wake)
            signal.notify();
        return wake;
    }

    void await_receiver_waiting()
    {
        const auto until = Clock::now() + watchdog;
        std::unique_lock lock(mutex);
        while (!signal.receiver_waits() && Clock::now() < until) {
            lock.unlock();
            std::this_thread::sleep_for(100us);
            lock.lock();
        }
        ASSERT_TRUE(signal.receiver_waits());
    }
};

// Takes count items, one wait per item; what it received, in order. Ends early on a stop.
std::vector<int> receive(Queue& q, std::stop_token stop, size_t count)
{
    auto wake_on_stop = q.signal.wake_on_stop(stop);
    std::vector<int> received;
    std::unique_lock lock(q.mutex);
    while (received.size() < count) {
        if (!q.signal.wait(lock, stop, [&] { return received.size() < q.items.size(); }))
            break;
        received.push_back(q.items[received.size()]);
    }
    return received;
}

TEST(ReceiverSignal, AWatchingReceiverGetsItsItemWithoutAWake)
{
    Queue q(1h);  // watches until the item comes
    std::stop_source stop;
    auto receiver = std::async(std::launch::async, [&] { return receive(q, stop.get_token(), 1); });
    q.await_receiver_waiting();
    EXPECT_FALSE(q.push(7)) << "the receiver sleeps instead of watching the word";
    ASSERT_EQ(receiver.wait_for(watchdog), std::future_status::ready);
    EXPECT_EQ(receiver.get(), std::vector<int>{7});
}

TEST(ReceiverSignal, ASleepingReceiverIsWoken)
{
    Queue q(0ns);  // never watches
    std::stop_source stop;
    auto receiver = std::async(std::launch::async, [&] { return receive(q, stop.get_token(), 1); });
    q.await_receiver_waiting();
    EXPECT_TRUE(q.push(7));
    // A second item before the receiver ran again needs no second wake.
    EXPECT_FALSE(q.push(8));
    ASSERT_EQ(receiver.wait_for(watchdog), std::future_status::ready);
    EXPECT_EQ(receiver.get(), std::vector<int>{7});
}

TEST(ReceiverSignal, AStopEndsTheWaitWhetherTheReceiverWatchesOrSleeps)
{
    for (const auto limit : {std::chrono::nanoseconds(1h), std::chrono::nanoseconds(0)}) {
        Queue q(limit);
        std::stop_source stop;
        auto receiver = std::async(std::launch::async, [&] { return receive(q, stop.get_token(), 1); });
        q.await_receiver_waiting();
        stop.request_stop();
        ASSERT_EQ(receiver.wait_for(watchdog), std::future_status::ready) << limit.count();
        EXPECT_TRUE(receiver.get().empty());
    }
}

TEST(ReceiverSignal, AfterSlowHandOversTheReceiverSleepsAtOnce)
{
    // A limit long enough that the test sees a watching receiver before it gives up.
    Queue q(50ms);
    std::stop_source stop;
    constexpr int slow = 2, fast = 50;
    auto receiver = std::async(std::launch::async, [&] { return receive(q, stop.get_token(), slow + 1 + fast); });
    // Each item comes long after the receiver began to wait: it stops watching.
    for (int i = 0; i < slow; ++i) {
        q.await_receiver_waiting();
        std::this_thread::sleep_for(150ms);
        q.push(i);
    }
    // So the next item, pushed as soon as it waits, finds it asleep.
    q.await_receiver_waiting();
    EXPECT_TRUE(q.push(slow)) << "the receiver still watches after slow hand-overs";
    // Items that come at once keep every wait short; all arrive, in order.
    for (int i = slow + 1; i < slow + 1 + fast; ++i)
        q.push(i);
    ASSERT_EQ(receiver.wait_for(watchdog), std::future_status::ready);
    std::vector<int> expected;
    for (int i = 0; i < slow + 1 + fast; ++i)
        expected.push_back(i);
    EXPECT_EQ(receiver.get(), expected);
}

// Keeps the calling thread on one core while it lives.
struct PinnedToCore {
    explicit PinnedToCore(int core)
    {
        pthread_getaffinity_np(pthread_self(), sizeof before, &before);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        ok = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
    }
    ~PinnedToCore() { pthread_setaffinity_np(pthread_self(), sizeof before, &before); }
    cpu_set_t before{};
    bool ok = false;
};

TEST(ReceiverSignal, AReceiverOnTheCoreTheSenderRanOnSleeps)
{
    cpu_set_t allowed;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
    int core = 0;
    while (!CPU_ISSET(core, &allowed))
        ++core;
    PinnedToCore sender(core);
    ASSERT_TRUE(sender.ok);
    Queue q(1h);  // would watch until the item comes
    std::stop_source stop;
    auto receiver = std::async(std::launch::async, [&] {
        PinnedToCore pinned(core);
        return pinned.ok ? receive(q, stop.get_token(), 2) : std::vector<int>{};
    });
    q.await_receiver_waiting();
    q.push(0);  // found it watching: nothing told it yet where the sender runs
    q.await_receiver_waiting();
    EXPECT_TRUE(q.push(1)) << "the receiver watches on the core the sender needs";
    ASSERT_EQ(receiver.wait_for(watchdog), std::future_status::ready);
    EXPECT_EQ(receiver.get(), (std::vector<int>{0, 1}));
}

TEST(ReceiverSignal, ItemsFromAFastSenderAllArriveInOrder)
{
    // Watching and sleeping receivers alike, with a sender that pushes as
    // fast as it can and one that pauses now and then.
    for (const auto limit : {std::chrono::nanoseconds(ReceiverSignal::default_watch_limit),
                             std::chrono::nanoseconds(1h), std::chrono::nanoseconds(0)}) {
        for (const bool pauses : {false, true}) {
            Queue q(limit);
            std::stop_source stop;
            constexpr int count = 20000;
            auto receiver = std::async(std::launch::async, [&] { return receive(q, stop.get_token(), count); });
            for (int i = 0; i < count; ++i) {
                q.push(i);
                if (pauses && i % 1000 == 0)
                    std::this_thread::sleep_for(1ms);
            }
            ASSERT_EQ(receiver.wait_for(watchdog), std::future_status::ready) << limit.count() << " " << pauses;
            const std::vector<int> received = receiver.get();
            ASSERT_EQ(received.size(), size_t{count});
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(received[i], i);
        }
    }
}

} // namespace
