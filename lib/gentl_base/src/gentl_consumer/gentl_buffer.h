#pragma once

#include "gentl_consumer/gentl_error.h"

#include <gentl/gentl_api.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace GenTL::Consumer {

class gentl_dll;

// One announced buffer of a data stream, with a cache of the twelve values a
// delivered frame needs. A plain value that owns nothing: the buffer stays
// announced until it is revoked. The cache is not invalidated when the producer
// refills the buffer, so take a fresh value per delivery.
class gentl_buffer {
public:
    gentl_buffer(gentl_dll& dll, GenTL::DS_HANDLE stream, GenTL::BUFFER_HANDLE buffer)
        : dll_(&dll), stream_(stream), buffer_(buffer)
    {
    }

    // Fills the cache in one stacked call when the producer offers it.
    void fetch_common_values();

    GenTL::expected<void*> base() const;
    GenTL::expected<size_t> size() const;
    GenTL::expected<void*> user_ptr() const;
    GenTL::expected<bool> new_data() const;
    GenTL::expected<bool> is_queued() const;
    GenTL::expected<bool> is_acquiring() const;
    GenTL::expected<bool> is_incomplete() const;
    GenTL::expected<size_t> size_filled() const;
    GenTL::expected<size_t> width() const;
    GenTL::expected<size_t> height() const;
    GenTL::expected<size_t> x_offset() const;
    GenTL::expected<size_t> y_offset() const;
    GenTL::expected<size_t> x_padding() const;
    GenTL::expected<size_t> y_padding() const;
    GenTL::expected<uint64_t> frame_id() const;
    GenTL::expected<bool> image_present() const;
    GenTL::expected<uint64_t> pixel_format() const;
    GenTL::expected<uint64_t> chunk_layout_id() const;
    GenTL::expected<size_t> data_size() const;
    GenTL::expected<uint64_t> timestamp_ns() const;
    GenTL::expected<bool> data_larger_than_buffer() const;
    GenTL::expected<bool> contains_chunkdata() const;

    GenTL::Error requeue() const;
    // On success `user_pointer` holds the user pointer given at announce time.
    GenTL::Error revoke(void*& user_pointer) const;
    GenTL::expected<std::vector<GenTL::S_SINGLE_CHUNK_DATA>> chunk_data_info() const;

    GenTL::DS_HANDLE stream_handle() const noexcept { return stream_; }
    GenTL::BUFFER_HANDLE handle() const noexcept { return buffer_; }

private:
    gentl_dll* dll_;
    GenTL::DS_HANDLE stream_;
    GenTL::BUFFER_HANDLE buffer_;

    std::optional<bool> new_data_;
    std::optional<void*> base_;
    std::optional<size_t> size_filled_;
    std::optional<size_t> size_;
    std::optional<void*> user_ptr_;
    std::optional<size_t> width_;
    std::optional<uint64_t> pixel_format_;
    std::optional<size_t> x_padding_;
    std::optional<bool> contains_chunkdata_;
    std::optional<uint64_t> chunk_layout_id_;
    std::optional<uint64_t> frame_id_;
    std::optional<uint64_t> timestamp_ns_;
};

} // namespace GenTL::Consumer
