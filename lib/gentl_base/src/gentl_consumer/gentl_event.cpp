/*
 * Wraps one event registration: waiting for a data block, asking the producer about the event or
 * about a block, and ending the registration. The usual path is get_data into a caller's buffer,
 * then one of the data_ methods with that same buffer to interpret it. A null source_ marks an
 * object that has nothing to unregister, which is how moves hand over the duty. The producer
 * library object is held by pointer and must outlive the event.
 */
#include "gentl_consumer/gentl_event.h"

#include "gentl_consumer/gentl_helper.h"
#include "gentl_consumer/gentl_info_read.h"

namespace GenTL::Consumer {

namespace {

using loc = std::source_location;

// Binds the event handle as the leading argument of EventGetInfo. The result refers to dll, so the
// callers below use it within one expression. A null entry point is reported by the read itself.
auto ev_info(const gentl_dll& dll, EVENT_HANDLE event)
{
    return detail::info_entry(dll, dll.EventGetInfo, "EventGetInfo", event);
}

// Reads a fixed-size item of a data block. The default argument is evaluated at the call, so log
// lines name the data_ method that asked and not this helper.
template <typename TData>
GenTL::expected<TData> data_value(gentl_dll& dll, EVENT_HANDLE event, const void* data, size_t size,
                                  EVENT_DATA_INFO_CMD command, INFO_DATATYPE expected_type,
                                  const loc& where = loc::current())
{
    TData value = 0;
    auto error = ev_get_data_info_t(dll, event, data, size, command, expected_type, &value, sizeof(value), where);
    if (error.code != 0)
        return std::unexpected(std::move(error));
    return value;
}

} // namespace

gentl_event::gentl_event(gentl_event&& other) noexcept
    : dll_(other.dll_), source_(other.source_), event_(other.event_), type_(other.type_)
{
    // Only source_ is cleared, which is enough to make the destructor of the moved-from object do
    // nothing.
    other.source_ = nullptr;
}

gentl_event& gentl_event::operator=(gentl_event&& other) noexcept
{
    if (this != &other) {
        // The current registration has to end before its handles are overwritten, or nothing could
        // unregister it later.
        unregister();
        dll_ = other.dll_;
        source_ = other.source_;
        event_ = other.event_;
        type_ = other.type_;
        other.source_ = nullptr;
    }
    return *this;
}

gentl_event::~gentl_event() { unregister(); }

void gentl_event::unregister() noexcept
{
    if (source_ == nullptr)
        return;
    auto source = source_;
    // Cleared before the producer is called, so a second call returns early whatever the outcome
    // of this one.
    source_ = nullptr;
    if (dll_->GCUnregisterEvent == nullptr)
        return;
    // There is no caller to hand an error to, so a failure is only logged.
    if (dll_->GCUnregisterEvent(source, type_) != GenTL::GC_ERR_SUCCESS)
        GENTL_LOG(spdlog::level::err, "GCUnregisterEvent returned {}", gentl_error_text(dll_->last_error()));
}

GenTL::Error gentl_event::get_data(void* buffer, size_t size, uint64_t timeout_ms) const
{
    if (dll_->EventGetData == nullptr)
        return missing_entry_result("EventGetData");
    // The entry point takes the size by pointer and may change it, so it gets a local copy that
    // starts as the buffer's capacity.
    size_t delivered = size;
    GC_ERROR rc = dll_->EventGetData(event_, buffer, &delivered, timeout_ms);
    if (rc == GenTL::GC_ERR_SUCCESS)
        return {};
    // A timeout and a kill are the normal ends of a wait, not failures worth an error line.
    const int severity = (rc == GenTL::GC_ERR_TIMEOUT || rc == GenTL::GC_ERR_ABORT) ? severity_trace : severity_error;
    const auto where = std::source_location::current();
    return make_error_from_last_error(severity, *dll_, "EventGetData", &where);
}

GenTL::Error gentl_event::kill() const
{
    // The macro's result tests true only on failure and then holds the error to return.
    if (auto failed = GENTL_CALL_ENTRY(*dll_, EventKill, event_))
        return std::move(*failed);
    return {};
}

GenTL::expected<int32_t> gentl_event::event_type() const
{
    // The type passed here is checked against the one the producer reports, so the C++ type and
    // the INFO_DATATYPE constant must be changed together.
    return ev_info(*dll_, event_).value<int32_t>(EVENT_EVENT_TYPE, INFO_DATATYPE_INT32);
}
GenTL::expected<size_t> gentl_event::num_in_queue() const
{
    return ev_info(*dll_, event_).value<size_t>(EVENT_NUM_IN_QUEUE, INFO_DATATYPE_SIZET);
}
GenTL::expected<uint64_t> gentl_event::num_fired() const
{
    return ev_info(*dll_, event_).value<uint64_t>(EVENT_NUM_FIRED, INFO_DATATYPE_UINT64);
}
GenTL::expected<size_t> gentl_event::size_max() const
{
    return ev_info(*dll_, event_).value<size_t>(EVENT_SIZE_MAX, INFO_DATATYPE_SIZET);
}
GenTL::expected<size_t> gentl_event::data_size_max() const
{
    return ev_info(*dll_, event_).value<size_t>(EVENT_INFO_DATA_SIZE_MAX, INFO_DATATYPE_SIZET);
}

// For this and the methods below, data and size describe a block filled by get_data. The producer
// interprets it and this class does not look inside.
GenTL::expected<int32_t> gentl_event::data_id_int32(const void* data, size_t size) const
{
    return data_value<int32_t>(*dll_, event_, data, size, EVENT_DATA_ID, INFO_DATATYPE_INT32);
}
GenTL::expected<uint64_t> gentl_event::data_numid(const void* data, size_t size) const
{
    return data_value<uint64_t>(*dll_, event_, data, size, EVENT_DATA_NUMID, INFO_DATATYPE_UINT64);
}
// Reads the same EVENT_DATA_ID item as data_id_int32, but succeeds only if the producer reports it
// as a string.
GenTL::expected<std::string> gentl_event::data_id_string(const void* data, size_t size) const
{
    return ev_get_data_info_string(*dll_, event_, data, size, EVENT_DATA_ID);
}
GenTL::expected<std::string> gentl_event::data_value_string(const void* data, size_t size) const
{
    return ev_get_data_info_string(*dll_, event_, data, size, EVENT_DATA_VALUE);
}
GenTL::expected<std::vector<uint8_t>> gentl_event::data_value_buffer(const void* data, size_t size) const
{
    return ev_get_data_info_buffer(*dll_, event_, data, size, EVENT_DATA_VALUE);
}

} // namespace GenTL::Consumer
