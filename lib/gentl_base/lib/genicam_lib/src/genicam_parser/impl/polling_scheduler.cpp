/*
 * Counts timers down by the time the caller reports and then calls the nodes that are due. Those
 * calls run without the lock, so on_polling_due may come back into the scheduler;
 * is_polling_blocked is asked under the lock and must not.
 */
#include "genicam_parser/impl/polling_scheduler.h"

#include <algorithm>
#include <limits>

#include "genicam_parser/impl/ieval.h"

namespace GenICam::impl {

void polling_scheduler::add(IEval* node, uint64_t period_ms)
{
    entries_.push_back({node, period_ms, period_ms, false});
}

void polling_scheduler::refresh_blocked()
{
    std::lock_guard guard(lock_);
    for (entry& e : entries_) {
        bool blocked = e.node->get_inode()->is_polling_blocked();
        if (blocked == e.blocked)
            continue;
        if (!blocked)
            e.remaining = e.period; // a full period starts
        e.blocked = blocked;
    }
}

void polling_scheduler::restart()
{
    std::lock_guard guard(lock_);
    for (entry& e : entries_) {
        e.blocked = false;
        e.remaining = e.period;
    }
}

int64_t polling_scheduler::poll(uint64_t elapsed_ms)
{
    std::vector<IEval*> due;
    uint64_t next = std::numeric_limits<uint64_t>::max();
    {
        std::lock_guard guard(lock_);
        if (entries_.empty())
            return -1;
        for (entry& e : entries_) {
            if (e.blocked)
                continue;
            if (elapsed_ms < e.remaining) {
                e.remaining -= elapsed_ms;
                next = std::min(next, e.remaining);
                continue;
            }
            // Time past the due point is dropped: with period 100, 30 remaining and 250 elapsed,
            // the node is called once and is next due in 100.
            e.remaining = e.period;
            // Asked afresh, since the stored flag may be out of date. A blocked entry does not
            // count towards next and rests until refresh_blocked or restart frees it.
            if (e.node->get_inode()->is_polling_blocked()) {
                e.blocked = true;
                continue;
            }
            due.push_back(e.node);
            next = std::min(next, e.period);
        }
    }
    for (IEval* node : due)
        node->on_polling_due();
    if (next == std::numeric_limits<uint64_t>::max())
        return -1;
    return static_cast<int64_t>(std::min<uint64_t>(next, static_cast<uint64_t>(INT64_MAX)));
}

} // namespace GenICam::impl
