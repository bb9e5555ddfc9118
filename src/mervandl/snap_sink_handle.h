#pragma once
// The handle type of a snap sink.

#include "mervandl/sink_handle.h"

namespace ovk::c_interface {

struct OVK_SNAPSINK final : OVK_SINK {
    using OVK_SINK::OVK_SINK;

    OVK_SINK_TYPE get_type() const override { return OVK_SINK_TYPE_SNAPSINK; }
    std::shared_ptr<ovk::impl::SinkImpl> get_impl() const override { return impl; }
};

} // namespace ovk::c_interface
