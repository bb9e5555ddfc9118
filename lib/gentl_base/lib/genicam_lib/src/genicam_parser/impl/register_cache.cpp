/*
 * Keeps register bytes as 64-bit words found by binary search over start addresses, and copies
 * them in and out with no byte order conversion. Each change is made under update_lock_ between
 * begin_update and end_update, which make sequence_ odd and then even again. A lookup trusts what
 * it read only if sequence_ was even and unchanged around the reads. Changes to existing entries
 * are reported through note_state_change, new entries through note_cache_growth.
 */
#include "genicam_parser/impl/register_cache.h"

#include <algorithm>
#include <cstring>

#include "genicam_parser/impl/eval_effects.h"

namespace GenICam::impl {
namespace {
using wide = __int128;
// Enough for the slot fields, which are atomic so that racing reads are defined; their ordering
// comes from sequence_ and the fences.
constexpr std::memory_order relaxed = std::memory_order_relaxed;
} // namespace

register_cache::register_cache()
{
    // One array must exist from the start, since lookups dereference current_ unchecked, and its
    // capacity must not be 0, since growth doubles it.
    arrays_.push_back(std::make_unique<array>(16));
    current_.store(arrays_.back().get(), std::memory_order_release);
}

register_cache::~register_cache() = default;

// Four separate loads, not one snapshot: without update_lock_ the fields may mix two updates until
// the sequence check has passed.
register_cache::entry register_cache::load(const slot& s)
{
    return {s.start.load(relaxed), s.length.load(relaxed), s.data.load(relaxed), s.valid.load(relaxed)};
}

void register_cache::save(slot& s, const entry& e)
{
    s.start.store(e.start, relaxed);
    s.length.store(e.length, relaxed);
    s.data.store(e.data, relaxed);
    s.valid.store(e.valid, relaxed);
}

// Starts descend, so a start above the address sends the search right. With starts 0x30, 0x20,
// 0x10 and address 0x25 the result is 1; n means that no start is low enough.
size_t register_cache::first_at_or_below(const array& a, size_t n, int64_t address)
{
    // Lookups ask for addresses that fit the entries' own type: no wide compares.
    size_t lo = 0, hi = n;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (a.at(mid).start.load(relaxed) > address)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Used for range ends, where start plus length may lie outside int64_t.
size_t register_cache::first_at_or_below(const array& a, size_t n, wide address)
{
    size_t lo = 0, hi = n;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (static_cast<wide>(a.at(mid).start.load(relaxed)) > address)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Call with update_lock_ held; a plain load and store can then advance the counter. The fence
// makes a reader that saw any new field also see the changed counter when it checks again.
void register_cache::begin_update()
{
    sequence_.store(sequence_.load(relaxed) + 1, relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void register_cache::end_update()
{
    // Release order publishes the update's stores before the even count that declares them
    // complete.
    sequence_.store(sequence_.load(relaxed) + 1, std::memory_order_release);
}

// Requires update_lock_, which keeps updates out and makes a sequence check unnecessary.
bool register_cache::lookup_locked(uint64_t address, std::byte* buffer, size_t length) const
{
    const int64_t a = static_cast<int64_t>(address);
    const array* arr = current_.load(std::memory_order_acquire);
    const size_t n = std::min(size_.load(std::memory_order_acquire), arr->capacity);
    const size_t i = first_at_or_below(*arr, n, a);
    if (i == n)
        return false;
    entry e = load(arr->at(i));
    // An entry shorter than the request cannot answer it.
    if (e.start != a || !e.valid || static_cast<uint64_t>(e.length) < length)
        return false;
    std::memcpy(buffer, &e.data, std::min<size_t>(length, 8));
    return true;
}

bool register_cache::lookup(uint64_t address, std::byte* buffer, size_t length) const
{
    // Addresses from 2^63 up become negative and sort below the others. Harmless as long as store,
    // lookup and invalidation all use the same cast.
    const int64_t a = static_cast<int64_t>(address);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint64_t before = sequence_.load(std::memory_order_acquire);
        if (before & 1)
            continue;
        const array* arr = current_.load(std::memory_order_acquire);
        // The array and the size are loaded separately, so a reader may pair an old array of 16
        // with a size of 17; the minimum keeps the index in bounds.
        const size_t n = std::min(size_.load(std::memory_order_acquire), arr->capacity);
        const size_t i = first_at_or_below(*arr, n, a);
        entry e{};
        if (i < n)
            e = load(arr->at(i));
        // Keeps the loads above from moving past the second read of sequence_, which would let a
        // torn entry through.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(relaxed) != before)
            continue;
        // Misses too are decided only after the check. The start must match exactly: a request at
        // 0x104 misses an entry of 8 bytes at 0x100.
        if (i == n || e.start != a || !e.valid || static_cast<uint64_t>(e.length) < length)
            return false;
        std::memcpy(buffer, &e.data, std::min<size_t>(length, 8));
        return true;
    }
    // Updates keep coming: wait for them instead.
    std::lock_guard guard(update_lock_);
    return lookup_locked(address, buffer, length);
}

bool register_cache::store(uint64_t address, const std::byte* data, size_t length, bool insert)
{
    const int64_t a = static_cast<int64_t>(address);
    uint64_t bytes = 0;
    std::memcpy(&bytes, data, std::min<size_t>(length, 8));
    std::lock_guard guard(update_lock_);
    array* arr = current_.load(relaxed);
    size_t n = size_.load(relaxed);

    if (!insert) {
        size_t i = first_at_or_below(*arr, n, a);
        if (i == n)
            return false;
        slot& s = arr->at(i);
        if (s.start.load(relaxed) != a || static_cast<uint64_t>(s.length.load(relaxed)) < length)
            return false;
        begin_update();
        s.data.store(bytes, relaxed);
        s.valid.store(true, relaxed);
        end_update();
        note_state_change();
        return true;
    }

    const wide end = static_cast<wide>(a) + static_cast<wide>(length);
    // Finds the highest entry that starts before the end of the new range. As entries do not
    // overlap, this one alone decides: with entries of 4 bytes at 0x100 and 0x104, storing 8 bytes
    // at 0x100 finds 0x104 and is refused.
    size_t i = first_at_or_below(*arr, n, end - 1);
    if (i < n) {
        slot& s = arr->at(i);
        entry e = load(s);
        if (e.start >= a) {
            if (e.start != a)
                return false;
            begin_update();
            save(s, {a, static_cast<int64_t>(length), bytes, true});
            end_update();
            note_state_change();
            return true;
        }
        // An entry below may still reach in: 8 bytes at 0x100 end at 0x108 and block a new entry
        // at 0x104.
        if (static_cast<wide>(e.start) + static_cast<wide>(e.length) > static_cast<wide>(a))
            return false;
    }

    // A new entry in slot n, at position i of the order.
    begin_update();
    // Slots keep their numbers in the larger array, so the order list can be copied unchanged.
    if (n == arr->capacity) {
        auto grown = std::make_unique<array>(arr->capacity * 2);
        for (size_t k = 0; k < n; ++k) {
            save(grown->slots[k], load(arr->slots[k]));
            grown->order[k].store(arr->order[k].load(relaxed), relaxed);
        }
        // Taken before the move; the array itself stays at this address when its unique_ptr
        // changes hands.
        arr = grown.get();
        arrays_.push_back(std::move(grown));
        current_.store(arr, std::memory_order_release);
    }
    save(arr->slots[n], {a, static_cast<int64_t>(length), bytes, true});
    std::atomic<uint32_t>* order = arr->order.get();
    size_t k = n;
    // Shifts the order up by one from the end, four numbers a step, then singly. With n = 10 and i
    // = 3, positions 9 to 6 move first, then 5, 4 and 3. Comparing with i + 4 keeps the unsigned k
    // from wrapping.
    for (; k >= i + 4; k -= 4) {
        const uint32_t w0 = order[k - 1].load(relaxed), w1 = order[k - 2].load(relaxed),
                       w2 = order[k - 3].load(relaxed), w3 = order[k - 4].load(relaxed);
        order[k].store(w0, relaxed);
        order[k - 1].store(w1, relaxed);
        order[k - 2].store(w2, relaxed);
        order[k - 3].store(w3, relaxed);
    }
    for (; k > i; --k)
        order[k].store(order[k - 1].load(relaxed), relaxed);
    order[i].store(static_cast<uint32_t>(n), relaxed);
    size_.store(n + 1, std::memory_order_release);
    end_update();
    note_cache_growth();
    return true;
}

void register_cache::invalidate_range(uint64_t address, uint64_t length)
{
    const int64_t a = static_cast<int64_t>(address);
    const wide end = static_cast<wide>(a) + static_cast<wide>(length);
    std::lock_guard guard(update_lock_);
    array* arr = current_.load(relaxed);
    const size_t n = size_.load(relaxed);
    begin_update();
    // Walks down from the highest entry starting before the end. For 4 bytes at 0x104, an entry of
    // 8 bytes at 0x100 is reached last and invalidated, as it ends at 0x108.
    for (size_t i = first_at_or_below(*arr, n, end - 1); i < n; ++i) {
        slot& s = arr->at(i);
        const int64_t start = s.start.load(relaxed);
        if (start >= a) {
            s.valid.store(false, relaxed);
            continue;
        }
        // The nearest entry below the range may reach into it; none further down can.
        if (static_cast<wide>(start) + static_cast<wide>(s.length.load(relaxed)) > static_cast<wide>(a))
            s.valid.store(false, relaxed);
        break;
    }
    end_update();
    note_state_change();
}

// Entries keep their address and length, so a later store with insert false can make them valid
// again.
void register_cache::clear()
{
    std::lock_guard guard(update_lock_);
    array* arr = current_.load(relaxed);
    const size_t n = size_.load(relaxed);
    begin_update();
    for (size_t i = 0; i < n; ++i)
        arr->slots[i].valid.store(false, relaxed);
    end_update();
    note_state_change();
}

} // namespace GenICam::impl
