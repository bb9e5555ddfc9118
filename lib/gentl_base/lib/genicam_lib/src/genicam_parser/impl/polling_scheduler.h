#pragma once
// The polling table of a document: nodes with a PollingTime, their timers and
// whether their pBlockPolling node holds them back. Driven by the caller.

#include <cstdint>
#include <mutex>
#include <vector>

namespace GenICam::impl {

class IEval;

class polling_scheduler {
public:
    // Only while the document is built (no lock).
    void add(IEval* node, uint64_t period_ms);
    // After a pBlockPolling node changed: re-reads every entry's blocked state.
    void refresh_blocked();
    // Every timer starts a full period, every entry is free.
    void restart();
    // Advances the timers; due nodes get on_polling_due after the lock is
    // released. Returns milliseconds until the next due entry, -1 when none.
    int64_t poll(uint64_t elapsed_ms);
    bool empty() const noexcept { return entries_.empty(); }

private:
    struct entry {
        IEval* node;
        uint64_t period;
        uint64_t remaining;
        bool blocked;
    };
    std::mutex lock_;
    std::vector<entry> entries_;
};

} // namespace GenICam::impl
