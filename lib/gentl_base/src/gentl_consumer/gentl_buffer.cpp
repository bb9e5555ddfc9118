/*
 * Answers questions about one buffer of a GenTL data stream and passes requeue, revoke and chunk
 * requests to the producer library. fetch_common_values asks for twelve values in one stacked call
 * and keeps them in optional members. A getter with such a member returns the kept value if there
 * is one and otherwise queries that single item; the other getters query on every call. The
 * getters never store what they queried, and requeue and revoke leave kept values alone, so call
 * fetch_common_values again once the buffer holds a new frame.
 */
#include "gentl_consumer/gentl_buffer.h"

#include "gentl_consumer/gentl_info_read.h"

#include <array>
#include <cstring>

namespace GenTL::Consumer {

namespace {

// Runs one single-item query. The lambda binds the stream, buffer and command, leaving typed_read
// the type, value and size arguments. It calls through the function pointer without a check of its
// own, which is why typed_read is also told whether that pointer is null.
template <typename TData>
GenTL::expected<TData> ds_get_buffer_info_t(gentl_dll& dll, GenTL::DS_HANDLE stream, GenTL::BUFFER_HANDLE buffer,
                                            GenTL::BUFFER_INFO_CMD command, GenTL::INFO_DATATYPE expected_type)
{
    return detail::typed_read<TData>(
        dll, dll.DSGetBufferInfo != nullptr, "DSGetBufferInfo", expected_type,
        [&](INFO_DATATYPE* type, void* value, size_t* size) {
            return dll.DSGetBufferInfo(stream, buffer, command, type, value, size);
        },
        std::source_location::current());
}

} // namespace

// Works only inside gentl_buffer's member functions, as it uses their dll_, stream_ and buffer_. T
// is the C++ type to read into, and dtype is the GenTL data type expected for it.
#define GENTL_BUFFER_QUERY(T, cmd, dtype) \
    ds_get_buffer_info_t<T>(*dll_, stream_, buffer_, GenTL::cmd, GenTL::dtype)

GenTL::expected<void*> gentl_buffer::base() const
{
    // This tests whether a value was kept, not what it is: a kept null pointer is returned without
    // a query.
    if (base_)
        return *base_;
    return GENTL_BUFFER_QUERY(void*, BUFFER_INFO_BASE, INFO_DATATYPE_PTR);
}
GenTL::expected<size_t> gentl_buffer::size() const
{
    if (size_)
        return *size_;
    // Size items are read as 64-bit integers and converted to size_t on return.
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_SIZE, INFO_DATATYPE_SIZET);
}
GenTL::expected<void*> gentl_buffer::user_ptr() const
{
    if (user_ptr_)
        return *user_ptr_;
    return GENTL_BUFFER_QUERY(void*, BUFFER_INFO_USER_PTR, INFO_DATATYPE_PTR);
}
GenTL::expected<bool> gentl_buffer::new_data() const
{
    // A kept false is an answer too, and it stays the answer until the next fetch_common_values.
    if (new_data_)
        return *new_data_;
    // BOOL8 is a one-byte type, so it is read as uint8_t and then turned into a bool, with an
    // error passed along as the expected's error.
    return detail::as_bool(GENTL_BUFFER_QUERY(uint8_t, BUFFER_INFO_NEW_DATA, INFO_DATATYPE_BOOL8));
}
GenTL::expected<bool> gentl_buffer::is_queued() const
{
    // Not among the fetched values, so the answer is the state at the time of this call.
    return detail::as_bool(GENTL_BUFFER_QUERY(uint8_t, BUFFER_INFO_IS_QUEUED, INFO_DATATYPE_BOOL8));
}
GenTL::expected<bool> gentl_buffer::is_acquiring() const
{
    return detail::as_bool(GENTL_BUFFER_QUERY(uint8_t, BUFFER_INFO_IS_ACQUIRING, INFO_DATATYPE_BOOL8));
}
GenTL::expected<bool> gentl_buffer::is_incomplete() const
{
    return detail::as_bool(GENTL_BUFFER_QUERY(uint8_t, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8));
}
GenTL::expected<size_t> gentl_buffer::size_filled() const
{
    if (size_filled_)
        return *size_filled_;
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET);
}
GenTL::expected<size_t> gentl_buffer::width() const
{
    if (width_)
        return *width_;
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET);
}
GenTL::expected<size_t> gentl_buffer::height() const
{
    // Unlike width, height is not in the stacked request, so each read costs a producer call.
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_HEIGHT, INFO_DATATYPE_SIZET);
}
GenTL::expected<size_t> gentl_buffer::x_offset() const
{
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_XOFFSET, INFO_DATATYPE_SIZET);
}
GenTL::expected<size_t> gentl_buffer::y_offset() const
{
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_YOFFSET, INFO_DATATYPE_SIZET);
}
GenTL::expected<size_t> gentl_buffer::x_padding() const
{
    if (x_padding_)
        return *x_padding_;
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_XPADDING, INFO_DATATYPE_SIZET);
}
GenTL::expected<size_t> gentl_buffer::y_padding() const
{
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_YPADDING, INFO_DATATYPE_SIZET);
}
GenTL::expected<uint64_t> gentl_buffer::frame_id() const
{
    if (frame_id_)
        return *frame_id_;
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64);
}
GenTL::expected<bool> gentl_buffer::image_present() const
{
    return detail::as_bool(GENTL_BUFFER_QUERY(uint8_t, BUFFER_INFO_IMAGEPRESENT, INFO_DATATYPE_BOOL8));
}
GenTL::expected<uint64_t> gentl_buffer::pixel_format() const
{
    if (pixel_format_)
        return *pixel_format_;
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_PIXELFORMAT, INFO_DATATYPE_UINT64);
}
GenTL::expected<uint64_t> gentl_buffer::chunk_layout_id() const
{
    if (chunk_layout_id_)
        return *chunk_layout_id_;
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_CHUNKLAYOUTID, INFO_DATATYPE_UINT64);
}
GenTL::expected<size_t> gentl_buffer::data_size() const
{
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_DATA_SIZE, INFO_DATATYPE_SIZET);
}
GenTL::expected<uint64_t> gentl_buffer::timestamp_ns() const
{
    if (timestamp_ns_)
        return *timestamp_ns_;
    return GENTL_BUFFER_QUERY(uint64_t, BUFFER_INFO_TIMESTAMP_NS, INFO_DATATYPE_UINT64);
}
GenTL::expected<bool> gentl_buffer::data_larger_than_buffer() const
{
    return detail::as_bool(GENTL_BUFFER_QUERY(uint8_t, BUFFER_INFO_DATA_LARGER_THAN_BUFFER, INFO_DATATYPE_BOOL8));
}
GenTL::expected<bool> gentl_buffer::contains_chunkdata() const
{
    // As in new_data, this asks whether the flag was kept; the flag itself is the value returned.
    if (contains_chunkdata_)
        return *contains_chunkdata_;
    return detail::as_bool(GENTL_BUFFER_QUERY(uint8_t, BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8));
}

#undef GENTL_BUFFER_QUERY

// Refreshes the kept values in one producer call. Nothing is returned: an item that could not be
// read is left empty, and its getter then queries it singly, which is where the caller sees an
// error.
void gentl_buffer::fetch_common_values()
{
    // Without the stacked function the kept values are not touched, and getters that have none use
    // single queries.
    if (dll_->DSGetBufferInfoStacked == nullptr)
        return;

    // Cleared before the call, so that a failure of the whole call or of one item cannot leave a
    // value from an earlier frame behind.
    new_data_.reset();
    base_.reset();
    size_filled_.reset();
    size_.reset();
    user_ptr_.reset();
    width_.reset();
    pixel_format_.reset();
    x_padding_.reset();
    contains_chunkdata_.reset();
    chunk_layout_id_.reset();
    frame_id_.reset();
    timestamp_ns_.reset();

    // Eight bytes per value slot; BOOL8 entries use the first byte only.
    std::array<uint64_t, 12> values{};
    struct request {
        BUFFER_INFO_CMD command;
        INFO_DATATYPE type;
        size_t size;
    };
    // The row number ties everything together: row i fills entries[i] and values[i], and the
    // assignments at the end use the same numbers. Moving or adding a row means changing those
    // numbers and the array sizes with it.
    static constexpr request requests[12] = {
        {BUFFER_INFO_NEW_DATA, INFO_DATATYPE_BOOL8, 1},
        {BUFFER_INFO_BASE, INFO_DATATYPE_PTR, 8},
        {BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET, 8},
        {BUFFER_INFO_SIZE, INFO_DATATYPE_SIZET, 8},
        {BUFFER_INFO_USER_PTR, INFO_DATATYPE_PTR, 8},
        {BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET, 8},
        {BUFFER_INFO_PIXELFORMAT, INFO_DATATYPE_UINT64, 8},
        {BUFFER_INFO_XPADDING, INFO_DATATYPE_SIZET, 8},
        {BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8, 1},
        {BUFFER_INFO_CHUNKLAYOUTID, INFO_DATATYPE_UINT64, 8},
        {BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64, 8},
        {BUFFER_INFO_TIMESTAMP_NS, INFO_DATATYPE_UINT64, 8},
    };
    std::array<DS_BUFFER_INFO_STACKED, 12> entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].iInfoCmd = requests[i].command;
        entries[i].iType = requests[i].type;
        // The producer writes straight into this slot, so values must stay in place until the
        // results have been read.
        entries[i].pBuffer = reinterpret_cast<uint8_t*>(&values[i]);
        entries[i].iSize = requests[i].size;
        entries[i].iResult = GenTL::GC_ERR_SUCCESS;
    }

    // Failure of the call as a whole is only logged. All twelve members are empty by now, so the
    // getters fall back to single queries.
    if (dll_->DSGetBufferInfoStacked(stream_, buffer_, entries.data(), entries.size()) != GenTL::GC_ERR_SUCCESS) {
        GENTL_LOG(spdlog::level::err, "DSGetBufferInfoStacked returned {}", gentl_error_text(dll_->last_error()));
        return;
    }

    // Each item has its own result: one may fail while the call and the other items succeed.
    auto ok = [&](size_t i) { return entries[i].iResult == GenTL::GC_ERR_SUCCESS; };
    // On a little-endian machine the first byte of the slot is the low byte of the integer. Any
    // nonzero byte counts as true.
    auto byte = [&](size_t i) { return static_cast<uint8_t>(values[i] & 0xff) != 0; };
    auto ptr = [&](size_t i) {
        void* p = nullptr;
        // Copies just the size of a pointer out of the slot, without reading the integer through a
        // pointer of another type.
        std::memcpy(&p, &values[i], sizeof(p));
        return p;
    };
    if (ok(0)) new_data_ = byte(0);
    if (ok(1)) base_ = ptr(1);
    if (ok(2)) size_filled_ = static_cast<size_t>(values[2]);
    if (ok(3)) size_ = static_cast<size_t>(values[3]);
    if (ok(4)) user_ptr_ = ptr(4);
    if (ok(5)) width_ = static_cast<size_t>(values[5]);
    if (ok(6)) pixel_format_ = values[6];
    if (ok(7)) x_padding_ = static_cast<size_t>(values[7]);
    if (ok(8)) contains_chunkdata_ = byte(8);
    if (ok(9)) chunk_layout_id_ = values[9];
    if (ok(10)) frame_id_ = values[10];
    if (ok(11)) timestamp_ns_ = values[11];
}

GenTL::Error gentl_buffer::requeue() const
{
    // The macro yields an error only when the call failed; the default-made Error below stands for
    // success.
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DSQueueBuffer, stream_, buffer_))
        return std::move(*failed);
    return {};
}

GenTL::Error gentl_buffer::revoke(void*& user_pointer) const
{
    // The null argument declines the buffer's base address; the producer hands back only the user
    // pointer given when the buffer was announced.
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DSRevokeBuffer, stream_, buffer_, nullptr, &user_pointer))
        return std::move(*failed);
    return {};
}

// Asks twice: first with no array, to learn the number of chunks, then with an array of that size.
GenTL::expected<std::vector<GenTL::S_SINGLE_CHUNK_DATA>> gentl_buffer::chunk_data_info() const
{
    size_t count = 0;
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DSGetBufferChunkData, stream_, buffer_, nullptr, &count))
        return std::move(*failed);
    // Counted in elements, so that the array stays within max_info_size bytes. The check comes
    // before the allocation, because the count is whatever the producer reported.
    constexpr size_t max_chunks = max_info_size / sizeof(GenTL::S_SINGLE_CHUNK_DATA);
    if (count > max_chunks)
        return std::unexpected(GENTL_LOGGED_ERROR(GenTL::GC_ERR_INVALID_VALUE,
                                                  "DSGetBufferChunkData returned {} chunks, above the limit of {}",
                                                  count, max_chunks));
    std::vector<GenTL::S_SINGLE_CHUNK_DATA> chunks(count);
    // count goes in as the room available and comes back as the number of entries delivered.
    if (dll_->DSGetBufferChunkData(stream_, buffer_, chunks.data(), &count) != GenTL::GC_ERR_SUCCESS)
        return last_error_result(*dll_, "DSGetBufferChunkData");
    // If the first call announced 5 chunks and the second delivered 3, the two unfilled entries at
    // the end are cut off. The vector is never enlarged here, as added entries would hold no chunk
    // data.
    if (count < chunks.size())
        chunks.resize(count);
    return chunks;
}

} // namespace GenTL::Consumer
