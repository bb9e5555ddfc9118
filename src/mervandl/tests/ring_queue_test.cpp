// The ring queue against std::deque as the model: the same operations give the
// same contents in the same order, through growth while the ring wraps,
// pushes at both ends and removal from the middle; and a ring that cycles at
// a steady length keeps its storage.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "allocation_count.h"
#include "mervandl/util/ring_queue.h"

namespace {

using ovk::util::RingQueue;

template <class T>
std::vector<T> contents(const RingQueue<T>& q)
{
    return std::vector<T>(q.begin(), q.end());
}

// One step of a scripted run: push back, push front, pop front, or erase
// every element divisible by the value.
enum class Op { back, front, pop, erase };
struct Step {
    Op op;
    int value;
};

TEST(RingQueue, FollowsDequeThroughAScript)
{
    // Each script wraps the ring before it grows, so growth moves wrapped contents.
    const std::vector<std::vector<Step>> scripts = {
        {{Op::back, 1}, {Op::back, 2}, {Op::pop, 0}, {Op::back, 3}},
        {{Op::front, 1}, {Op::front, 2}, {Op::back, 3}, {Op::pop, 0}, {Op::front, 4}},
        {{Op::back, 1}, {Op::back, 2}, {Op::back, 3}, {Op::back, 4}, {Op::back, 5}, {Op::back, 6},
         {Op::pop, 0},  {Op::pop, 0},  {Op::back, 7}, {Op::back, 8}, {Op::back, 9}, {Op::back, 10},
         {Op::back, 11}, {Op::back, 12}, {Op::front, 13}, {Op::erase, 3}, {Op::back, 14}},
        {{Op::erase, 2}, {Op::back, 2}, {Op::back, 4}, {Op::erase, 2}, {Op::back, 5}, {Op::front, 6}},
    };
    for (size_t s = 0; s < scripts.size(); ++s) {
        SCOPED_TRACE(s);
        RingQueue<int> ring;
        std::deque<int> model;
        for (const Step& step : scripts[s]) {
            switch (step.op) {
            case Op::back:
                ring.push_back(step.value);
                model.push_back(step.value);
                break;
            case Op::front:
                ring.push_front(step.value);
                model.push_front(step.value);
                break;
            case Op::pop:
                ring.pop_front();
                model.pop_front();
                break;
            case Op::erase:
                EXPECT_EQ(ring.erase_if([&](int v) { return v % step.value == 0; }),
                          std::erase_if(model, [&](int v) { return v % step.value == 0; }));
                break;
            }
            ASSERT_EQ(ring.size(), model.size());
            EXPECT_EQ(contents(ring), std::vector<int>(model.begin(), model.end()));
            if (!model.empty()) {
                EXPECT_EQ(ring.front(), model.front());
            }
        }
    }
}

TEST(RingQueue, GrowsAcrossTheWrapWithOwningElements)
{
    RingQueue<std::unique_ptr<int>> ring;
    std::deque<int> model;
    int next = 0;
    // Pop two for every three pushed: the head walks round while the ring grows.
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 3; ++i) {
            ring.push_back(std::make_unique<int>(next));
            model.push_back(next++);
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(*ring.front(), model.front());
            ring.pop_front();
            model.pop_front();
        }
    }
    ASSERT_EQ(ring.size(), model.size());
    size_t i = 0;
    for (const auto& p : ring)
        EXPECT_EQ(*p, model[i++]);
    EXPECT_EQ(ovk::util::erase(ring, nullptr), 0u);
    RingQueue<std::unique_ptr<int>> moved = std::move(ring);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(moved.size(), model.size());
    moved.clear();
    EXPECT_TRUE(moved.empty());
}

TEST(RingQueue, CyclingAtASteadyLengthAllocatesNothing)
{
    RingQueue<std::shared_ptr<int>> ring;
    auto value = std::make_shared<int>(7);
    for (int i = 0; i < 5; ++i)
        ring.push_back(value);
    const uint64_t before = failing_allocations::thread_allocations;
    // Far more cycles than a block of std::deque holds.
    for (int i = 0; i < 10000; ++i) {
        ring.push_back(value);
        ring.pop_front();
    }
    EXPECT_EQ(failing_allocations::thread_allocations - before, 0u);
    EXPECT_EQ(ring.size(), 5u);
}

} // namespace
