/*
 * Operates one data stream through the producer's C entry points and turns their results into
 * values or errors. The announce and lookup methods wrap the returned buffer handle in a
 * gentl_buffer, which later comes back in through queue_buffer or revoke_buffer. A failed call is
 * returned at once, so no buffer value is built from an unset handle. Queries take a separate
 * path: ds_info ties the info entry to the stream handle, and the getter supplies the command and
 * the expected data type.
 */
#include "gentl_consumer/gentl_data_stream.h"

#include "gentl_consumer/gentl_info_read.h"

namespace GenTL::Consumer {

namespace {

auto ds_info(const gentl_dll& dll, DS_HANDLE stream)
{
    return detail::info_entry(dll, dll.DSGetInfo, "DSGetInfo", stream);
}

} // namespace

// The base receives the close entry as a member pointer plus its name, which ties this handle to
// DSClose rather than to another module's close function.
gentl_data_stream::gentl_data_stream(gentl_dll& dll, GenTL::DS_HANDLE stream)
    : gentl_eventsrc(dll, stream, &gentl_dll::DSClose, "DSClose")
{
}

// The producer supplies the memory here. The new buffer is announced but not queued, so it takes
// no data until queue_buffer is called.
GenTL::expected<gentl_buffer> gentl_data_stream::alloc_and_announce(size_t size, void* user_pointer) const
{
    GenTL::BUFFER_HANDLE buffer = nullptr;
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DSAllocAndAnnounceBuffer, handle_, size, user_pointer, &buffer))
        return std::move(*failed);
    return gentl_buffer(*dll_, handle_, buffer);
}

// The caller keeps ownership of the memory, which must stay valid until the buffer is revoked.
GenTL::expected<gentl_buffer> gentl_data_stream::announce_buffer(void* memory, size_t size, void* user_pointer) const
{
    GenTL::BUFFER_HANDLE buffer = nullptr;
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DSAnnounceBuffer, handle_, memory, size, user_pointer, &buffer))
        return std::move(*failed);
    return gentl_buffer(*dll_, handle_, buffer);
}

GenTL::expected<gentl_buffer> gentl_data_stream::get_buffer(uint32_t index) const
{
    GenTL::BUFFER_HANDLE buffer = nullptr;
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DSGetBufferID, handle_, index, &buffer))
        return std::move(*failed);
    return gentl_buffer(*dll_, handle_, buffer);
}

// Combines this stream's handle with the buffer's own handle, so the buffer must have been
// announced on this stream.
GenTL::Error gentl_data_stream::queue_buffer(const gentl_buffer& buffer) const
{
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DSQueueBuffer, handle_, buffer.handle()))
        return std::move(*failed);
    return {};
}

// Both out-pointers go straight to the producer, letting the caller recover the memory it
// announced and free it after success.
GenTL::Error gentl_data_stream::revoke_buffer(const gentl_buffer& buffer, void** memory, void** user_pointer) const
{
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DSRevokeBuffer, handle_, buffer.handle(), memory, user_pointer))
        return std::move(*failed);
    return {};
}

// The count limits how many buffers are acquired: 10 asks for ten, and GENTL_INFINITE asks for no
// limit.
GenTL::Error gentl_data_stream::start_acquisition(uint64_t count) const
{
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DSStartAcquisition, handle_, GenTL::ACQ_START_FLAGS_DEFAULT, count))
        return std::move(*failed);
    return {};
}

GenTL::Error gentl_data_stream::stop_acquitition() const
{
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DSStopAcquisition, handle_, GenTL::ACQ_STOP_FLAGS_DEFAULT))
        return std::move(*failed);
    return {};
}

// The queue type selects which buffers move and where to; it is passed on unchanged.
GenTL::Error gentl_data_stream::flush(GenTL::ACQ_QUEUE_TYPE operation) const
{
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DSFlushQueue, handle_, operation))
        return std::move(*failed);
    return {};
}

GenTL::expected<std::string> gentl_data_stream::id() const
{
    return ds_info(*dll_, handle_).string(STREAM_INFO_ID);
}
// The C++ type and the INFO_DATATYPE constant describe the same value, so change them together.
GenTL::expected<uint64_t> gentl_data_stream::num_delivered() const
{
    return ds_info(*dll_, handle_).value<uint64_t>(STREAM_INFO_NUM_DELIVERED, INFO_DATATYPE_UINT64);
}
GenTL::expected<uint64_t> gentl_data_stream::num_underrun() const
{
    return ds_info(*dll_, handle_).value<uint64_t>(STREAM_INFO_NUM_UNDERRUN, INFO_DATATYPE_UINT64);
}
GenTL::expected<size_t> gentl_data_stream::num_announced() const
{
    return ds_info(*dll_, handle_).value<size_t>(STREAM_INFO_NUM_ANNOUNCED, INFO_DATATYPE_SIZET);
}
// Each counter is its own producer call, so values read one after another during acquisition may
// belong to different moments.
GenTL::expected<size_t> gentl_data_stream::num_queued() const
{
    return ds_info(*dll_, handle_).value<size_t>(STREAM_INFO_NUM_QUEUED, INFO_DATATYPE_SIZET);
}
GenTL::expected<size_t> gentl_data_stream::num_await_delivery() const
{
    return ds_info(*dll_, handle_).value<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY, INFO_DATATYPE_SIZET);
}
GenTL::expected<size_t> gentl_data_stream::payload_size() const
{
    return ds_info(*dll_, handle_).value<size_t>(STREAM_INFO_PAYLOAD_SIZE, INFO_DATATYPE_SIZET);
}
GenTL::expected<bool> gentl_data_stream::is_grabbing() const
{
    // The producer's BOOL8 is one byte, so it is read as uint8_t and converted afterwards instead
    // of being written directly into a bool.
    return detail::as_bool(ds_info(*dll_, handle_).value<uint8_t>(STREAM_INFO_IS_GRABBING, INFO_DATATYPE_BOOL8));
}
GenTL::expected<bool> gentl_data_stream::defines_payload_size() const
{
    return detail::as_bool(
        ds_info(*dll_, handle_).value<uint8_t>(STREAM_INFO_DEFINES_PAYLOADSIZE, INFO_DATATYPE_BOOL8));
}
GenTL::expected<std::string> gentl_data_stream::tl_type() const
{
    return ds_info(*dll_, handle_).string(STREAM_INFO_TLTYPE);
}
GenTL::expected<size_t> gentl_data_stream::buf_announce_min() const
{
    return ds_info(*dll_, handle_).value<size_t>(STREAM_INFO_BUF_ANNOUNCE_MIN, INFO_DATATYPE_SIZET);
}
// This command lies in the custom range, so a producer from elsewhere may answer with an error.
GenTL::expected<uint64_t> gentl_data_stream::num_transmission_error() const
{
    return ds_info(*dll_, handle_).value<uint64_t>(STREAM_INFO_CUSTOM_NUM_TRANSMISSION_ERROR, INFO_DATATYPE_UINT64);
}
// Reads the whole structure with one command; QueueSizes must keep the producer's layout.
GenTL::expected<gentl_data_stream::QueueSizes> gentl_data_stream::queue_sizes() const
{
    return ds_info(*dll_, handle_).value<QueueSizes>(STREAM_INFO_CUSTOM_QUEUE_SIZES, INFO_DATATYPE_CUSTOM_QUEUE_SIZES);
}
GenTL::expected<uint64_t> gentl_data_stream::num_transform_underrun() const
{
    return ds_info(*dll_, handle_).value<uint64_t>(STREAM_INFO_CUSTOM_NUM_TRANSFORM_UNDERRUN, INFO_DATATYPE_UINT64);
}

} // namespace GenTL::Consumer
