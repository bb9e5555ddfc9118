#pragma once
// The program's handle of a sink: a counted object with the attached flag and
// the link to the sink's implementation.

#include <atomic>
#include <memory>

#include "mervandl/refcounted.h"
#include "mervandl/sink_impl.h"
#include "ovkcore.h"

namespace ovk::c_interface {

struct OVK_SINK : ovk::impl::RefCounted {
    explicit OVK_SINK(std::shared_ptr<ovk::impl::SinkImpl> sink_impl) noexcept
        : RefCounted("OVK_SINK"), impl(std::move(sink_impl))
    {
    }
    ~OVK_SINK() override = default;

    virtual OVK_SINK_TYPE get_type() const = 0;
    virtual std::shared_ptr<ovk::impl::SinkImpl> get_impl() const = 0;

    // The implementation's mode, or -1 (logged) for a handle without one.
    int32_t sinkMode() const;
    // False for a handle without an implementation.
    bool setSinkMode(int32_t mode);

    // Claims the sink for one grabber: false when another holds it already.
    // Two grabbers racing for one sink cannot both win.
    bool attach() noexcept
    {
        bool expected = false;
        return attached.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
    }
    bool is_attached() const noexcept { return attached.load(std::memory_order_acquire); }
    // Gives the sink's held buffers back, forgets its source, frees the claim.
    void detach();

    std::atomic<bool> attached{false};
    std::shared_ptr<ovk::impl::SinkImpl> impl;
};

} // namespace ovk::c_interface
