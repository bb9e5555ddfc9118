// Fuzz target for what a producer answers.
//
// A scripted producer answers every information, identifier, count, port and
// buffer call from the input: its result code, data type, reported sizes and
// bytes (unterminated strings, sizes that change between the size query and
// the read, wrong data types, huge counts). The consumer walks transport layer,
// interfaces, devices, the remote port's document, the data stream and one
// buffer. It may refuse anything, but a refusal must carry a non-zero code,
// and nothing may be read or written outside the buffers it hands over.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <spdlog/spdlog.h>

#include "fake_producer.h"
#include "gentl_consumer/gentl_buffer.h"
#include "gentl_consumer/gentl_data_stream.h"
#include "gentl_consumer/gentl_device.h"
#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_interface.h"
#include "gentl_consumer/gentl_transport_layer.h"
#include "gentl_consumer/gentl_url.h"

namespace {

using namespace GenTL;

// The producer's side of the script: bytes are taken in call order; once they
// run out every call fails, so each walk ends.
struct Feed {
    // Borrowed, not owned: it points into the input of the current run and moves forward as bytes
    // are taken, so data and left must change together.
    const uint8_t* data = nullptr;
    size_t left = 0;

    bool empty() const { return left == 0; }
    // Yields 0 at the end of the input without moving, so callers need no length check of their
    // own.
    uint8_t byte()
    {
        if (left == 0)
            return 0;
        --left;
        return *data++;
    }
    uint32_t u32()
    {
        uint32_t v = 0;
        // The first byte taken becomes the highest. An input that ends after 01 02 gives
        // 0x01020000, since byte() supplies zeros for the rest.
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return v;
    }
    // Up to n bytes, fewer when the input ends.
    std::vector<uint8_t> bytes(size_t n)
    {
        // Clamping comes first because the range data to data + n must stay inside the input;
        // callers go by the size of the result, not by n.
        n = std::min(n, left);
        std::vector<uint8_t> out(data, data + n);
        data += n;
        left -= n;
        return out;
    }
};
// Shared by the hooks and by the loops of the walk. The hooks receive no context argument, so the
// script has to be reachable as a global.
Feed feed;

GC_ERROR failure()
{
    static constexpr GC_ERROR codes[] = {GC_ERR_ERROR, GC_ERR_NOT_AVAILABLE, GC_ERR_INVALID_PARAMETER,
                                         GC_ERR_BUFFER_TOO_SMALL, GC_ERR_TIMEOUT, GC_ERR_NOT_IMPLEMENTED};
    // All six codes are non-zero, so a refusal cannot look like success. A byte of 8 gives index
    // 2, GC_ERR_INVALID_PARAMETER; an exhausted feed gives index 0, GC_ERR_ERROR.
    return codes[feed.byte() % std::size(codes)];
}

// A call fails about one time in eight, and always once the input is used up.
bool fails() { return feed.empty() || (feed.byte() & 7) == 7; }

// Turns the true length into the length the producer claims. Two of the eight choices are honest.
// With actual 5 and a script byte of 9, 9 % 8 is 1 and the claim is 4.
size_t reported_size(size_t actual, size_t given)
{
    switch (feed.byte() % 8) {
    case 0: return actual + 1;
    // Zero stays zero here instead of wrapping round to SIZE_MAX, which has its own case below.
    case 1: return actual ? actual - 1 : 0;
    case 2: return 0;
    case 3: return size_t{1} << 40;
    case 4: return SIZE_MAX;
    case 5: return given;
    default: return actual;
    }
}

// The answer protocol of every GetInfo-like entry point.
GC_ERROR info_answer(INFO_DATATYPE* type, void* buffer, size_t* size)
{
    if (size == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    // A refusal leaves type, buffer and size as the caller set them.
    if (fails())
        return failure();
    // Drawn even when type is null, so the script bytes that follow keep their meaning whether or
    // not the caller asks for the type.
    const uint8_t kind = feed.byte();
    // 240 is a multiple of 15, so the standard types 0 to 14 are equally likely. The sixteen kinds
    // above it give the custom types: 241 becomes 1001, the queue sizes record.
    if (type != nullptr)
        *type = kind < 240 ? static_cast<INFO_DATATYPE>(kind % 15) : static_cast<INFO_DATATYPE>(1000 + kind % 2);
    // One length byte, then 0 to 39 content bytes. No terminator is added, and the type drawn
    // above has no influence on the content.
    const auto content = feed.bytes(feed.byte() % 40);
    // The copy must come before *size is overwritten, because *size still holds the caller's
    // capacity here. Only the reported size may be false; the write keeps to the stated capacity.
    if (buffer != nullptr && !content.empty())
        std::memcpy(buffer, content.data(), std::min(*size, content.size()));
    *size = reported_size(content.size(), *size);
    return GC_ERR_SUCCESS;
}

GC_ERROR id_answer(char* buffer, size_t* size) { return info_answer(nullptr, buffer, size); }

// Seven in eight successful answers are 0 to 3, which lets a walk get deep. A byte of 224 or more
// takes the next four bytes as the count instead.
GC_ERROR count_answer(uint32_t* n)
{
    if (fails())
        return failure();
    // Mostly small counts, sometimes whatever the input says.
    const uint8_t b = feed.byte();
    *n = b < 224 ? b % 4 : feed.u32();
    return GC_ERR_SUCCESS;
}

// Hands out a fixed token, not a real object. The hooks ignore the handles they are given, so it
// is not dereferenced here, and being non-zero it differs from GENTL_INVALID_HANDLE.
GC_ERROR handle_answer(void** h, uintptr_t value)
{
    if (fails())
        return failure();
    *h = reinterpret_cast<void*>(value);
    return GC_ERR_SUCCESS;
}

GC_ERROR last_error(GC_ERROR* code, char* text, size_t* size)
{
    *code = GC_ERR_ERROR;
    // The text is scripted as well, so asking for it uses up bytes and can itself fail; the code
    // set above stands either way.
    return info_answer(nullptr, text, size);
}

void install(fake_hooks& h)
{
    h = fake_hooks{};
    h.GCGetLastError = last_error;
    h.GCGetInfo = [](TL_INFO_CMD, INFO_DATATYPE* t, void* b, size_t* s) { return info_answer(t, b, s); };
    h.TLOpen = [](TL_HANDLE* p) { return handle_answer(p, 0x10); };
    // Closing succeeds without drawing from the script, so objects can be released after the input
    // has ended and the bytes for later calls do not shift.
    h.TLClose = [](TL_HANDLE) { return GC_ERROR{0}; };
    h.TLGetInfo = [](TL_HANDLE, TL_INFO_CMD, INFO_DATATYPE* t, void* b, size_t* s) { return info_answer(t, b, s); };
    h.TLUpdateInterfaceList = [](TL_HANDLE, bool8_t*, uint64_t) { return fails() ? failure() : GC_ERROR{0}; };
    h.TLGetNumInterfaces = [](TL_HANDLE, uint32_t* n) { return count_answer(n); };
    h.TLGetInterfaceID = [](TL_HANDLE, uint32_t, char* b, size_t* s) { return id_answer(b, s); };
    h.TLGetInterfaceInfo = [](TL_HANDLE, const char*, INTERFACE_INFO_CMD, INFO_DATATYPE* t, void* b, size_t* s) {
        return info_answer(t, b, s);
    };
    h.TLOpenInterface = [](TL_HANDLE, const char*, IF_HANDLE* p) { return handle_answer(p, 0x20); };
    h.IFClose = [](IF_HANDLE) { return GC_ERROR{0}; };
    h.IFGetInfo = [](IF_HANDLE, INTERFACE_INFO_CMD, INFO_DATATYPE* t, void* b, size_t* s) {
        return info_answer(t, b, s);
    };
    h.IFUpdateDeviceList = [](IF_HANDLE, bool8_t*, uint64_t) { return fails() ? failure() : GC_ERROR{0}; };
    h.IFGetNumDevices = [](IF_HANDLE, uint32_t* n) { return count_answer(n); };
    h.IFGetDeviceID = [](IF_HANDLE, uint32_t, char* b, size_t* s) { return id_answer(b, s); };
    h.IFGetDeviceInfo = [](IF_HANDLE, const char*, DEVICE_INFO_CMD, INFO_DATATYPE* t, void* b, size_t* s) {
        return info_answer(t, b, s);
    };
    h.IFOpenDevice = [](IF_HANDLE, const char*, DEVICE_ACCESS_FLAGS, DEV_HANDLE* p) { return handle_answer(p, 0x30); };
    h.DevClose = [](DEV_HANDLE) { return GC_ERROR{0}; };
    h.DevGetInfo = [](DEV_HANDLE, DEVICE_INFO_CMD, INFO_DATATYPE* t, void* b, size_t* s) {
        return info_answer(t, b, s);
    };
    h.DevGetPort = [](DEV_HANDLE, PORT_HANDLE* p) { return handle_answer(p, 0x50); };
    h.DevGetNumDataStreams = [](DEV_HANDLE, uint32_t* n) { return count_answer(n); };
    h.DevGetDataStreamID = [](DEV_HANDLE, uint32_t, char* b, size_t* s) { return id_answer(b, s); };
    h.DevOpenDataStream = [](DEV_HANDLE, const char*, DS_HANDLE* p) { return handle_answer(p, 0x40); };
    h.DSClose = [](DS_HANDLE) { return GC_ERROR{0}; };
    h.DSGetInfo = [](DS_HANDLE, STREAM_INFO_CMD, INFO_DATATYPE* t, void* b, size_t* s) {
        return info_answer(t, b, s);
    };
    // The requested size is ignored and no memory is allocated; a base address reported later is
    // just script bytes.
    h.DSAllocAndAnnounceBuffer = [](DS_HANDLE, size_t, void*, BUFFER_HANDLE* p) { return handle_answer(p, 0x60); };
    h.DSRevokeBuffer = [](DS_HANDLE, BUFFER_HANDLE, void** memory, void** user) {
        if (memory)
            *memory = nullptr;
        if (user)
            *user = nullptr;
        return GC_ERROR{0};
    };
    h.DSGetBufferInfo = [](DS_HANDLE, BUFFER_HANDLE, BUFFER_INFO_CMD, INFO_DATATYPE* t, void* b, size_t* s) {
        return info_answer(t, b, s);
    };
    // Failure has two levels: the whole call can be refused, or it succeeds while single items
    // carry a failure in iResult.
    h.DSGetBufferInfoStacked = [](DS_HANDLE, BUFFER_HANDLE, DS_BUFFER_INFO_STACKED* items, size_t n) -> GC_ERROR {
        if (fails())
            return failure();
        for (size_t i = 0; i < n; ++i) {
            // Locals are needed because the items are packed: at 28 bytes each, iSize of the
            // second item lies at offset 44, which is misaligned for a size_t pointer. A failed
            // item ends up with type 0 and its original size.
            INFO_DATATYPE type = 0;
            void* buffer = items[i].pBuffer;
            size_t size = items[i].iSize;
            items[i].iResult = info_answer(&type, buffer, &size);
            items[i].iType = type;
            items[i].iSize = size;
        }
        return GC_ERROR{0};
    };
    h.DSGetBufferChunkData = [](DS_HANDLE, BUFFER_HANDLE, SINGLE_CHUNK_DATA* chunks, size_t* n) -> GC_ERROR {
        if (n == nullptr)
            return GC_ERR_INVALID_PARAMETER;
        if (fails())
            return failure();
        // At most five chunks. The count query and the later read each draw their own number, so
        // the two can disagree.
        const size_t wanted = feed.byte() % 6;
        if (chunks != nullptr) {
            const size_t filled = std::min(*n, wanted);
            for (size_t i = 0; i < filled; ++i) {
                auto raw = feed.bytes(sizeof(SINGLE_CHUNK_DATA));
                // Pads a record cut short by the end of the input with zeros, so that the copy
                // below has a full record to read.
                raw.resize(sizeof(SINGLE_CHUNK_DATA));
                std::memcpy(&chunks[i], raw.data(), raw.size());
            }
        }
        *n = feed.byte() & 1 ? wanted : reported_size(wanted, *n);
        return GC_ERROR{0};
    };
    // The address is ignored: successive reads get successive script bytes, up to 63 at a time.
    h.GCReadPort = [](PORT_HANDLE, uint64_t, void* buffer, size_t* size) -> GC_ERROR {
        if (size == nullptr)
            return GC_ERR_INVALID_PARAMETER;
        if (fails())
            return failure();
        const auto content = feed.bytes(feed.byte() % 64);
        if (buffer != nullptr && !content.empty())
            std::memcpy(buffer, content.data(), std::min(*size, content.size()));
        *size = reported_size(content.size(), *size);
        return GC_ERROR{0};
    };
    h.GCGetPortInfo = [](PORT_HANDLE, PORT_INFO_CMD, INFO_DATATYPE* t, void* b, size_t* s) {
        return info_answer(t, b, s);
    };
    h.GCGetNumPortURLs = [](PORT_HANDLE, uint32_t* n) { return count_answer(n); };
    h.GCGetPortURLInfo = [](PORT_HANDLE, uint32_t, URL_INFO_CMD, INFO_DATATYPE* t, void* b, size_t* s) {
        return info_answer(t, b, s);
    };
}

// Every answer of the walk is either a value or an error that says so.
template <typename T>
void check(const expected<T>& r)
{
    // A refusal with code 0 would pass for success wherever just the code is handed on; aborting
    // makes the fuzzer report the input.
    if (!r && r.error().code == 0)
        std::abort();
}
// An Error on its own can also mean success, with code 0, so there is nothing to assert; making
// the call is the test.
void check(const Error& e) { (void)e; }

void walk_buffer(Consumer::gentl_data_stream& stream)
{
    auto buffer = stream.alloc_and_announce(64, nullptr);
    check(buffer);
    if (!buffer)
        return;
    buffer->fetch_common_values();
    check(buffer->base());
    check(buffer->size());
    check(buffer->user_ptr());
    check(buffer->new_data());
    check(buffer->size_filled());
    check(buffer->width());
    check(buffer->height());
    check(buffer->x_padding());
    check(buffer->frame_id());
    check(buffer->pixel_format());
    check(buffer->chunk_layout_id());
    check(buffer->timestamp_ns());
    check(buffer->is_incomplete());
    check(buffer->contains_chunkdata());
    check(buffer->chunk_data_info());
    // Revoking comes last, since the queries above need the buffer to be announced.
    void* user = nullptr;
    check(buffer->revoke(user));
}

void walk_stream(Consumer::gentl_device& device)
{
    check(device.data_stream_ids());
    auto stream = device.open_first_data_stream();
    check(stream);
    if (!stream)
        return;
    check(stream->id());
    check(stream->num_delivered());
    check(stream->num_underrun());
    check(stream->num_announced());
    check(stream->num_queued());
    check(stream->num_await_delivery());
    check(stream->payload_size());
    check(stream->is_grabbing());
    check(stream->defines_payload_size());
    check(stream->tl_type());
    check(stream->buf_announce_min());
    check(stream->num_transmission_error());
    check(stream->queue_sizes());
    check(stream->num_transform_underrun());
    walk_buffer(*stream);
}

void walk_device(Consumer::gentl_interface& itf)
{
    auto ids = itf.device_ids();
    check(ids);
    if (ids) {
        for (const auto& id : *ids) {
            check(itf.device_info_id(id));
            check(itf.device_vendor(id));
            check(itf.device_model(id));
            check(itf.device_serial_number(id));
            check(itf.device_user_defined_name(id));
            check(itf.device_access_status(id));
            check(itf.device_timestamp_frequency(id));
            // The list can be long, and with the script used up further queries could only be
            // refused, so the loop stops early.
            if (feed.empty())
                break;
        }
    }
    // Tried even when the identifier list was refused, so that one bad answer does not end the
    // walk.
    auto device = itf.open_first_device(GenTL::DEVICE_ACCESS_EXCLUSIVE);
    check(device);
    if (!device)
        return;
    check(device->id());
    check(device->model());
    check(device->serial_number());
    check(device->version());
    check(device->access_status());
    check(device->timestamp_frequency());
    // A refused port skips the document but not the stream.
    if (auto port = device->remote_port()) {
        check(port->id());
        check(port->is_big_endian());
        auto doc = Consumer::load_any_genicam_data(*port);
        check(doc);
    }
    walk_stream(*device);
}

// Goes down one level at a time, with each parent still in scope while its child is used. A level
// that cannot be opened ends the walk there.
void walk(Consumer::gentl_dll& dll)
{
    auto tl = Consumer::gentl_transport_layer::open(dll);
    check(tl);
    if (!tl)
        return;
    check(tl->id());
    check(tl->vendor());
    check(tl->model());
    check(tl->version());
    check(tl->tl_type());
    check(tl->display_name());
    check(tl->char_encoding());
    check(tl->gentl_version_major());
    auto ids = tl->interface_ids();
    check(ids);
    if (ids) {
        for (const auto& id : *ids) {
            check(tl->interface_display_name(id));
            check(tl->interface_tl_type(id));
            if (feed.empty())
                break;
        }
    }
    auto itf = tl->open_first_interface();
    check(itf);
    if (!itf)
        return;
    check(itf->id());
    check(itf->display_name());
    check(itf->tl_type());
    walk_device(*itf);
}

// Loaded once and reused for every input; walk() receives it dereferenced without a check, so
// initialization has to succeed first.
std::shared_ptr<Consumer::gentl_dll> dll;
fake_hooks* hooks = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    spdlog::set_level(spdlog::level::off);
    // The program's own handle keeps the scripted producer loaded, with its hooks.
    const std::string path = std::string(OVK_FAKE_PRODUCER_DIR) + "/fake.cti";
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    if (handle == nullptr)
        std::abort();
    auto get = reinterpret_cast<fake_producer_hooks_fn>(dlsym(handle, "fake_producer_hooks"));
    if (get == nullptr)
        std::abort();
    hooks = get();
    // The hooks go in before the consumer loads the library, so an entry point called during
    // loading already has its answer. The feed is still empty then, and hooks that draw from it
    // refuse.
    install(*hooks);
    auto loaded = Consumer::gentl_dll::load(path, 0, false);
    if (!loaded)
        std::abort();
    dll = *loaded;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Replaces position and length together, so nothing of the previous script carries over. The
    // bytes are not copied and are used only during this call.
    feed = Feed{data, size};
    walk(*dll);
    return 0;
}
