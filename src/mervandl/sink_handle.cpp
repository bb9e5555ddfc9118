/*
 * Forwards the program's mode calls to the implementation that get_impl() supplies, and gives that
 * implementation's stream state and the handle's claim back on detach.
 */
#include "mervandl/sink_handle.h"

#include "mervandl/logging.h"

namespace ovk::c_interface {

int32_t OVK_SINK::sinkMode() const
{
    auto sink_impl = get_impl();
    if (!sink_impl) {
        OVK_LOG_ERROR("Internal error: get_impl() returned nullptr");
        return -1;
    }
    return sink_impl->get_mode();
}

bool OVK_SINK::setSinkMode(int32_t mode)
{
    auto sink_impl = get_impl();
    if (!sink_impl)
        return false;
    sink_impl->set_mode(mode);
    return true;
}

void OVK_SINK::detach()
{
    if (auto sink_impl = get_impl())
        sink_impl->disconnect();
    // Cleared after the disconnect, so whoever claims the sink next finds the old source already
    // forgotten.
    attached.store(false, std::memory_order_release);
}

} // namespace ovk::c_interface
