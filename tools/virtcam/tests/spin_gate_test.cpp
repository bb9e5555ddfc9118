// The spin gate: a waiter spins only while the other side answered fast, and
// never on the core the other side signalled from last.
#include <pthread.h>
#include <sched.h>

#include <thread>

#include <gtest/gtest.h>

#include "../src/spin.h"

namespace {

using virtcam::SpinGate;

// The cores the calling thread may run on, the first two of them.
bool two_cores(int& first, int& second) {
  cpu_set_t allowed;
  if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) return false;
  first = second = -1;
  for (int c = 0; c < CPU_SETSIZE && second < 0; ++c) {
    if (!CPU_ISSET(c, &allowed)) continue;
    (first < 0 ? first : second) = c;
  }
  return second >= 0;
}

// Runs fn on a thread kept on core.
template <class Fn>
void on_core(int core, Fn fn) {
  std::thread t([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    fn();
  });
  t.join();
}

TEST(SpinGate, AWaiterDoesNotSpinOnTheCoreTheOtherSideSignalledFrom) {
  int first = 0, second = 0;
  if (!two_cores(first, second)) GTEST_SKIP() << "needs two cores";
  SpinGate gate;
  on_core(first, [&] { EXPECT_TRUE(gate.worth_spinning()) << "nothing signalled yet"; });
  on_core(first, [&] { gate.signal(); });
  on_core(first, [&] { EXPECT_FALSE(gate.worth_spinning()); });
  on_core(second, [&] { EXPECT_TRUE(gate.worth_spinning()); });
}

TEST(SpinGate, SlowAnswersStopTheSpinningAndFastOnesBringItBack) {
  int first = 0, second = 0;
  if (!two_cores(first, second)) GTEST_SKIP() << "needs two cores";
  SpinGate gate;
  // The other side answers on one core, the waiter asks on another: only the speed decides.
  const auto answer_after = [&](SpinGate::Clock::duration wait) {
    on_core(first, [&] {
      gate.signal();
      gate.waited_since(SpinGate::Clock::now() - wait);
    });
  };
  const auto spins = [&] {
    bool answer = false;
    on_core(second, [&] { answer = gate.worth_spinning(); });
    return answer;
  };
  EXPECT_TRUE(spins());
  answer_after(std::chrono::seconds(1));
  answer_after(std::chrono::seconds(1));
  EXPECT_FALSE(spins()) << "two late answers in a row";
  for (int i = 0; i < 8; ++i) answer_after(std::chrono::seconds(0));
  EXPECT_TRUE(spins());
}

}  // namespace
