/*
 * Moves, closes and registers events on a module handle owned by exactly one object. A null
 * handle_ means there is nothing to close. Events keep a copy of the handle for their own
 * unregistering, so they must be destroyed before the source is closed.
 */
#include "gentl_consumer/gentl_eventsrc.h"

#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_last_error.h"
#include "gentl_consumer/gentl_log.h"

#include <utility>

namespace GenTL::Consumer {

gentl_eventsrc::gentl_eventsrc(gentl_eventsrc&& other) noexcept
    : dll_(other.dll_), handle_(std::exchange(other.handle_, nullptr)), close_(other.close_),
      close_name_(other.close_name_)
{
}

gentl_eventsrc& gentl_eventsrc::operator=(gentl_eventsrc&& other) noexcept
{
    if (this != &other) {
        // Closes the handle already held, which would otherwise be lost when overwritten.
        close();
        dll_ = other.dll_;
        handle_ = std::exchange(other.handle_, nullptr);
        close_ = other.close_;
        close_name_ = other.close_name_;
    }
    return *this;
}

gentl_eventsrc::~gentl_eventsrc() { close(); }

void gentl_eventsrc::close() noexcept
{
    if (handle_ == nullptr)
        return;
    // The handle is taken out first, so close cannot reach the producer twice with it.
    auto handle = std::exchange(handle_, nullptr);
    // close_ is a member pointer, so this picks the module's own close function out of the loaded
    // library's table.
    const auto entry = dll_->*close_;
    if (entry == nullptr)
        return;
    if (entry(handle) != GenTL::GC_ERR_SUCCESS)
        GENTL_LOG(spdlog::level::err, "{} returned {}", close_name_, gentl_error_text(dll_->last_error()));
}

GenTL::expected<gentl_event> gentl_eventsrc::register_event(GenTL::EVENT_TYPE type) const
{
    GenTL::EVENT_HANDLE event = nullptr;
    if (auto failed = GENTL_CALL_ENTRY(*dll_, GCRegisterEvent, handle_, type, &event))
        return std::move(*failed);
    return gentl_event(*dll_, handle_, event, type);
}

} // namespace GenTL::Consumer
