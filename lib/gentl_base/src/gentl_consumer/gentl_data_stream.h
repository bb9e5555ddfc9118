/*
 * Gives callers a typed front to a producer's data stream. A buffer is announced first, then
 * queued for filling, and revoked once it is no longer needed, while acquisition is started and
 * stopped separately. The operations are const because they change the producer's state, not the
 * wrapper's members.
 */
#pragma once

#include "gentl_consumer/gentl_buffer.h"
#include "gentl_consumer/gentl_error.h"
#include "gentl_consumer/gentl_eventsrc.h"

#include <gentl/gentl_api.h>

#include <cstdint>
#include <string>

namespace GenTL::Consumer {

// One open data stream: announces, queues and revokes buffers and drives
// acquisition. Adds no state or lock: the producer keeps the stream's state.
class gentl_data_stream : public gentl_eventsrc {
public:
    // The producer's answer to the queue-sizes command: 24 bytes, host order.
    using QueueSizes = GenTL::GENTL_QUEUE_SIZES;

    gentl_data_stream(gentl_dll& dll, GenTL::DS_HANDLE stream);

    GenTL::expected<gentl_buffer> alloc_and_announce(size_t size, void* user_pointer) const;
    GenTL::expected<gentl_buffer> announce_buffer(void* memory, size_t size, void* user_pointer) const;
    // The index counts announced buffers from zero, so it stays below num_announced().
    GenTL::expected<gentl_buffer> get_buffer(uint32_t index) const;
    GenTL::Error queue_buffer(const gentl_buffer& buffer) const;
    // Revoking ends the handle's validity, so drop every gentl_buffer copy that holds it.
    GenTL::Error revoke_buffer(const gentl_buffer& buffer, void** memory, void** user_pointer) const;
    GenTL::Error start_acquisition(uint64_t count) const;
    GenTL::Error stop_acquitition() const;
    GenTL::Error flush(GenTL::ACQ_QUEUE_TYPE operation) const;

    GenTL::expected<std::string> id() const;
    GenTL::expected<uint64_t> num_delivered() const;
    GenTL::expected<uint64_t> num_underrun() const;
    GenTL::expected<size_t> num_announced() const;
    GenTL::expected<size_t> num_queued() const;
    GenTL::expected<size_t> num_await_delivery() const;
    GenTL::expected<size_t> payload_size() const;
    GenTL::expected<bool> is_grabbing() const;
    // When false, the stream does not dictate the payload size and the buffer size has to come
    // from the remote device.
    GenTL::expected<bool> defines_payload_size() const;
    GenTL::expected<std::string> tl_type() const;
    GenTL::expected<size_t> buf_announce_min() const;
    GenTL::expected<uint64_t> num_transmission_error() const;
    GenTL::expected<QueueSizes> queue_sizes() const;
    GenTL::expected<uint64_t> num_transform_underrun() const;

    // Lends the raw handle; closing it remains the wrapper's business.
    GenTL::DS_HANDLE handle() const noexcept { return handle_; }
};

} // namespace GenTL::Consumer
