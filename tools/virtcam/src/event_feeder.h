// A source that can make an event's next block on the thread that waits for
// it. A data stream's frame clock runs there while a consumer waits for its
// frames: the waiting thread sleeps until the frame is due and fills it
// itself, instead of a frame thread waking on the timer only to wake the
// waiter in turn.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace virtcam {

class Event;

class EventFeeder {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~EventFeeder() = default;

  // Called without the event's lock by a thread that would wait for a block of
  // event until deadline. False: nothing can be made on this thread now, the
  // caller waits as usual. True: it returned because it queued a block, the
  // event's signals moved away from seen, or the deadline passed.
  virtual bool feed(const Event& event, Clock::time_point deadline, const std::atomic<uint64_t>& signals,
                    uint64_t seen) = 0;
  // The event was killed or closed: a feed in progress returns.
  virtual void interrupt() = 0;
};

}  // namespace virtcam
