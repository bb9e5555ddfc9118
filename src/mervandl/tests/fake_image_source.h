/*
 * Buffers circulate between two lists: announced_ holds each buffer the source knows, queued_
 * those ready to be filled. fill() moves the oldest one from queued_ to a sink, and the buffer's
 * release action brings it back through requeue_buffer(), which queues it again or drops it. New
 * buffers are only announced, so queue_buffers() must run before fill() finds one. One mutex
 * guards both lists and is let go before the sink is called. The source must be owned by a
 * shared_ptr, because the way back runs through a weak pointer to it.
 */
#pragma once
// A camera-less image source for sink tests: buffers live in memory, fill()
// hands the next queued one to a sink the way the device's new-buffer path
// does (one lock, a release action that requeues it).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "mervandl/image_buffer.h"
#include "mervandl/image_source.h"
#include "mervandl/sink_impl.h"

namespace ovk_test {

class FakeSourceBuffer final : public ovk::impl::ImageBuffer {
public:
    // With an external pointer the buffer only borrows that memory; with null it allocates size
    // zeroed bytes of its own.
    FakeSourceBuffer(const ovk::ImageType& type, size_t size, void* external = nullptr, void* user = nullptr,
                     ovk::impl::release_buffer_fn release = {})
        : ImageBuffer("FakeSourceBuffer"), type_(type), size_(size), external_(external), user_(user),
          release_(std::move(release))
    {
        if (!external_)
            own_.resize(size);
    }
    ~FakeSourceBuffer() override
    {
        // Runs when the last reference goes, not when the source drops the buffer: a sink that
        // still holds it keeps the external memory in use.
        if (release_)
            release_(external_, size_, user_);
    }
    const ovk::ImageType& image_type() const override { return type_; }
    // The cast is needed because a const method must hand out writable memory. own_ is not resized
    // after construction, so the pointer stays valid as long as the buffer.
    void* ptr() const override { return external_ ? external_ : const_cast<uint8_t*>(own_.data()); }
    size_t buffer_size() const override { return size_; }
    bool is_external() const { return external_ != nullptr; }

private:
    ovk::ImageType type_;
    size_t size_;
    std::vector<uint8_t> own_;
    void* external_;
    void* user_;
    ovk::impl::release_buffer_fn release_;
};

class FakeImageSource final : public ovk::impl::ImageSource,
                              public std::enable_shared_from_this<FakeImageSource> {
public:
    using BufferPtr = ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>;
    using BufferList = std::vector<BufferPtr>;

    explicit FakeImageSource(size_t min_buffers = 3, ovk::ImageType type = {0x01080001, 64, 48})
        : min_buffers_(min_buffers), type_(type)
    {
    }

    // ---- ImageSource ----
    ovk::impl::result<size_t> buf_announce_min() const override
    {
        if (fail_min)
            return ovk::impl::unexpected(ovk::impl::make_error(6, "min unavailable"));
        return min_buffers_;
    }
    ovk::impl::result<BufferList> alloc_and_announce_buffers(size_t count, size_t size) override
    {
        BufferList out;
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < count; ++i) {
            auto b = ovk::impl::make_refcounted<FakeSourceBuffer>(type_, size);
            // The source and the caller share each buffer; it stays out of queued_ until the
            // caller queues it.
            announced_.push_back(b);
            out.push_back(b);
        }
        return out;
    }
    ovk::impl::result<BufferPtr> announce_buffer(void* ptr, size_t size, void* user,
                                                 ovk::impl::release_buffer_fn release) override
    {
        std::lock_guard lock(mutex_);
        // The counter advances only while fail_announce_at is set. With 2, the first call compares
        // 0 + 1 and goes through, the second compares 1 + 1 and is refused, and later calls go
        // through again.
        if (fail_announce_at && announce_calls_++ + 1 == *fail_announce_at) {
            // A refused announcement gives the memory back at once. The callback runs under
            // mutex_, so it must not call into this source.
            release(ptr, size, user);
            return ovk::impl::unexpected(ovk::impl::make_error(6, "Failed to announce external buffer: refused"));
        }
        auto b = ovk::impl::make_refcounted<FakeSourceBuffer>(type_, size, ptr, user, std::move(release));
        announced_.push_back(b);
        return BufferPtr(b);
    }
    ovk::impl::InternalError requeue_buffer(const BufferPtr& buffer) override
    {
        std::lock_guard lock(mutex_);
        // The predicate sees the count without the returning buffer: with 2 queued and await_ at 1
        // it is asked about 3. It also runs under mutex_ and must not call the source's locking
        // methods.
        if (stopped_ || (predicate_ && !predicate_(queued_.size() + await_))) {
            erase_announced(buffer);
            ++freed_on_return;
            return ovk::impl::make_success();
        }
        queued_.push_back(buffer);
        return ovk::impl::make_success();
    }
    ovk::impl::InternalError queue_buffers(const BufferList& buffers) override
    {
        std::lock_guard lock(mutex_);
        for (auto& b : buffers)
            queued_.push_back(b);
        return ovk::impl::make_success();
    }
    ovk::impl::InternalError revoke_buffers(const BufferList& buffers) override
    {
        std::lock_guard lock(mutex_);
        for (auto& b : buffers) {
            erase_announced(b);
            // A queued buffer is in both lists, so it has to leave both for the source to give up
            // its references.
            std::erase(queued_, b);
        }
        ++revoke_calls;
        return ovk::impl::make_success();
    }
    ovk::impl::InternalError buffer_stats(uint64_t& announced, uint64_t& queued, uint64_t& await_delivery) override
    {
        std::lock_guard lock(mutex_);
        // Counts queued buffers as well as those out at a sink or taken by hold(); await_ is
        // simply the number a test has set.
        announced = announced_.size();
        queued = queued_.size();
        await_delivery = await_;
        return ovk::impl::make_success();
    }
    void set_requeue_predicate(const std::function<bool(size_t)>& predicate) override
    {
        std::lock_guard lock(mutex_);
        predicate_ = predicate;
        ++predicate_sets;
    }

    // ---- test controls ----
    std::shared_ptr<ovk::impl::ImageSource> as_source() { return shared_from_this(); }
    const ovk::ImageType& image_type() const { return type_; }

    // Takes the oldest queued buffer, stamps it with frame_id, lets prepare
    // write it, and hands it to the sink with one lock. False when no buffer
    // is queued.
    bool fill(ovk::impl::SinkImpl& sink, uint64_t frame_id = 0,
              const std::function<void(ovk::impl::ImageBuffer&)>& prepare = {})
    {
        BufferPtr buffer;
        {
            // The lock covers only the removal. A sink may return the buffer from within
            // push_buffer(), and requeue_buffer() then locks mutex_, which is not recursive.
            std::lock_guard lock(mutex_);
            if (queued_.empty()) {
                ++underruns;
                return false;
            }
            buffer = std::move(queued_.front());
            queued_.pop_front();
        }
        buffer->set_metadata(OVK_FRAME_METADATA{frame_id, 0});
        if (prepare)
            prepare(*buffer);
        // The buffer sits in announced_ of this source, so a shared_ptr in its action would form a
        // cycle and keep both alive. Once the source is gone the action does nothing.
        std::weak_ptr<FakeImageSource> weak = weak_from_this();
        buffer->set_release_action([weak](ovk::impl::ImageBuffer& b) {
            if (auto self = weak.lock())
                (void)self->requeue_buffer(BufferPtr::share(&b));
        });
        // The action and the count must be in place before the push, since the sink can be done
        // with the buffer before push_buffer() returns.
        buffer->set_lock_count(1);
        sink.push_buffer(buffer);
        return true;
    }
    // Takes n queued buffers away, as if they were being filled.
    BufferList hold(size_t n)
    {
        // The buffers stay announced: of 3 queued, hold(2) leaves 3 announced and 1 queued. A
        // short queue gives fewer than n.
        std::lock_guard lock(mutex_);
        BufferList held;
        while (n-- > 0 && !queued_.empty()) {
            held.push_back(std::move(queued_.front()));
            queued_.pop_front();
        }
        return held;
    }
    // Returning buffers are dropped from now on, as after a stream stop.
    void end_stream()
    {
        std::lock_guard lock(mutex_);
        // Never reset, so a stopped source cannot be restarted. The cleared buffers remain in
        // announced_ until they are revoked.
        stopped_ = true;
        queued_.clear();
    }
    size_t num_announced() const
    {
        std::lock_guard lock(mutex_);
        return announced_.size();
    }
    size_t num_queued() const
    {
        std::lock_guard lock(mutex_);
        return queued_.size();
    }
    bool has_predicate() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(predicate_);
    }
    std::function<bool(size_t)> predicate() const
    {
        std::lock_guard lock(mutex_);
        // A copy, so the caller can run it without holding the lock.
        return predicate_;
    }
    void set_await_delivery(size_t n)
    {
        std::lock_guard lock(mutex_);
        await_ = n;
    }

    bool fail_min = false;
    std::optional<size_t> fail_announce_at; // 1-based announce call that fails
    // The counters change under mutex_ but are read without it: read them when no other thread is
    // using the source.
    int revoke_calls = 0;
    int predicate_sets = 0;
    int freed_on_return = 0;
    int underruns = 0;

private:
    void erase_announced(const BufferPtr& b) { std::erase(announced_, b); }

    size_t min_buffers_;
    ovk::ImageType type_;
    mutable std::mutex mutex_;
    BufferList announced_;
    std::deque<BufferPtr> queued_;
    size_t await_ = 0;
    size_t announce_calls_ = 0;
    bool stopped_ = false;
    std::function<bool(size_t)> predicate_;
};

} // namespace ovk_test
