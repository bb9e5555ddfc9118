#pragma once
// Registrations {handler, user data, release function} that handlers may add
// and remove, their own included, while they are being called.
//
// New registrations wait in the pending list until the next dispatch promotes
// them; the active list is read under a shared lock during a dispatch. Every
// release function runs exactly once, when its registration leaves the registry.

#include <array>
#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <tuple>

#include "common/callback_scope.h"

namespace ovk::impl {

template <class... Args>
class CallbackRegistry {
public:
    using handler_fn = void (*)(Args..., void*);
    using release_fn = void (*)(void*);

    CallbackRegistry() = default;
    CallbackRegistry(const CallbackRegistry&) = delete;
    CallbackRegistry& operator=(const CallbackRegistry&) = delete;
    ~CallbackRegistry() { clear(); }

    // False when an equal live registration exists (nothing is stored then).
    bool add(handler_fn handler, void* user_data, release_fn release)
    {
        bool added = false;
        {
            std::shared_lock<std::shared_mutex> active_lock;
            if (!on_dispatching_thread())
                active_lock = std::shared_lock(active_mutex_);
            if (!find_live(active_, handler, user_data)) {
                std::unique_lock pending_lock(pending_mutex_);
                if (!find_live(pending_, handler, user_data)) {
                    pending_.emplace_back(handler, user_data, release);
                    added = true;
                }
            }
        }
        purge_removed();
        return added;
    }

    // No dispatch calls the handler once this returned true; a call that was
    // running on another thread has ended by then.
    bool remove(handler_fn handler, void* user_data)
    {
        bool found = false;
        if (on_dispatching_thread()) {
            found = mark_first(active_, handler, user_data) != nullptr;
        } else {
            Entry* marked = nullptr;
            {
                std::shared_lock lock(active_mutex_);
                marked = mark_first(active_, handler, user_data);
            }
            if (marked) {
                found = true;
                // The dispatch publishes the entry before it tests the flag, so a
                // call that passed the test is visible here.
                if (current_.load(std::memory_order_seq_cst) == marked)
                    std::unique_lock wait_for_dispatch(active_mutex_);
            }
        }
        if (!found) {
            std::shared_lock lock(pending_mutex_);
            found = mark_first(pending_, handler, user_data) != nullptr;
        }
        purge_removed();
        return found;
    }

    void dispatch(Args... args)
    {
        if (on_dispatching_thread()) {
            // A handler's own action re-entered this registry: the running
            // dispatch holds the locks, so the call is run after it instead.
            redispatch_.emplace(args...);
            return;
        }
        // The handlers, release functions included, are the program's code.
        const CallbackScope in_callbacks;
        std::tuple<Args...> current_args{args...};
        // Handlers that keep re-triggering themselves get a bounded number of
        // follow-up rounds.
        for (int round = 0; round < max_rounds; ++round) {
            promote_pending();
            bool again = false;
            {
                std::lock_guard dispatch_lock(dispatch_mutex_);
                dispatching_thread_.store(std::this_thread::get_id(), std::memory_order_seq_cst);
                {
                    std::shared_lock active_lock(active_mutex_);
                    for (Entry& e : active_) {
                        current_.store(&e, std::memory_order_seq_cst);
                        if (!e.removed.load(std::memory_order_seq_cst))
                            std::apply([&](auto&&... a) { e.handler(a..., e.user_data); }, current_args);
                        current_.store(nullptr, std::memory_order_seq_cst);
                    }
                }
                dispatching_thread_.store(std::thread::id{}, std::memory_order_seq_cst);
                if (redispatch_) {
                    current_args = std::move(*redispatch_);
                    redispatch_.reset();
                    again = true;
                }
            }
            purge_removed();
            if (!again)
                break;
        }
    }

    // Frees removed entries where the locks are free; never waits.
    void purge_removed()
    {
        if (std::unique_lock lock(active_mutex_, std::try_to_lock); lock.owns_lock())
            erase_removed(active_);
        if (std::unique_lock lock(pending_mutex_, std::try_to_lock); lock.owns_lock())
            erase_removed(pending_);
    }

    // Releases and frees every entry.
    void clear()
    {
        {
            std::unique_lock lock(active_mutex_);
            release_all(active_);
        }
        std::unique_lock lock(pending_mutex_);
        release_all(pending_);
    }

private:
    static constexpr int max_rounds = 8;

    struct Entry {
        Entry(handler_fn h, void* u, release_fn r) : handler(h), user_data(u), release(r) {}
        handler_fn handler;
        void* user_data;
        release_fn release;
        std::atomic<bool> removed{false};
    };

    bool on_dispatching_thread() const noexcept
    {
        return dispatching_thread_.load(std::memory_order_seq_cst) == std::this_thread::get_id();
    }

    static bool find_live(std::list<Entry>& list, handler_fn handler, void* user_data)
    {
        for (Entry& e : list)
            if (e.handler == handler && e.user_data == user_data && !e.removed.load())
                return true;
        return false;
    }

    static Entry* mark_first(std::list<Entry>& list, handler_fn handler, void* user_data)
    {
        for (Entry& e : list)
            if (e.handler == handler && e.user_data == user_data && !e.removed.load() &&
                !e.removed.exchange(true, std::memory_order_seq_cst))
                return &e;
        return nullptr;
    }

    static void erase_removed(std::list<Entry>& list)
    {
        for (auto it = list.begin(); it != list.end();) {
            if (it->removed.load()) {
                if (it->release)
                    it->release(it->user_data);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }

    static void release_all(std::list<Entry>& list)
    {
        for (Entry& e : list)
            if (e.release)
                e.release(e.user_data);
        list.clear();
    }

    void promote_pending()
    {
        std::unique_lock active_lock(active_mutex_, std::defer_lock);
        std::unique_lock pending_lock(pending_mutex_, std::defer_lock);
        std::lock(active_lock, pending_lock);
        for (auto it = pending_.begin(); it != pending_.end();) {
            auto next = std::next(it);
            if (it->removed.load()) {
                if (it->release)
                    it->release(it->user_data);
                pending_.erase(it);
            } else {
                active_.splice(active_.end(), pending_, it);
            }
            it = next;
        }
    }

    std::shared_mutex active_mutex_;
    std::list<Entry> active_;
    std::shared_mutex pending_mutex_;
    std::list<Entry> pending_;
    std::mutex dispatch_mutex_;
    std::atomic<std::thread::id> dispatching_thread_{};
    std::atomic<Entry*> current_{nullptr};
    // Written and read only by the dispatching thread, under the dispatch mutex.
    std::optional<std::tuple<Args...>> redispatch_;
};

} // namespace ovk::impl
