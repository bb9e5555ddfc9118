// C API of whole property maps: chunk data and property files.
#include <cstring>
#include <filesystem>

#include "mervandl/impl_c/properties_common.h"
#include "mervandl/util/file_util.h"
#include "ovkcore.h"

using namespace ovk::impl;
using namespace ovk::c_interface::detail;
using ovk::c_interface::IPropertyMap;
using ovk::c_interface::OVK_PROPERTY_MAP;
using SL = std::source_location;

namespace {

// Moves a whole property map between its live object and bytes in memory or on disk, and connects
// an image buffer as the source of chunk data. The exported calls reject a null map with fail7,
// then do their work in a lambda that with_locked_map runs with the IPropertyMap to use. Memory
// and file variants share serialize_bytes and deserialize_bytes, so both carry the same content.
// Failures end up in the calling thread's last error, and the caller sees false.
InternalError propmap_deserialize_from_file_internal(IPropertyMap& map, const std::filesystem::path& path)
{
    auto bytes = read_file(path);
    // A failed read returns before the map is touched.
    if (!bytes)
        return copy_error(bytes.error());
    return map.deserialize_bytes(*bytes, "properties");
}

} // namespace

namespace ovk::c_interface {

extern "C" {

// Only the map is checked for null here; buffer goes on to connect_chunks as given.
OVK_API bool ovk_propmap_connect_chunkdata(OVK_PROPERTY_MAP* map, OVK_IMAGE_BUFFER* buffer)
{
    // Taken outside the lambda, because a location taken inside it would name the lambda's call
    // operator instead of this exported function.
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    return with_locked_map(map, where, [&](IPropertyMap& m) {
        return set_last_error_from(m.connect_chunks(buffer, false), where);
    });
}

// The block comes from the caller's alloc and is never freed here, so it belongs to the caller.
// For 300 bytes, alloc(300) is called, the pointer goes to ppData, 300 to data_size, and the bytes
// are copied.
OVK_API bool ovk_propmap_serialize_to_memory(OVK_PROPERTY_MAP* map, ovk_serialization_allocator alloc, void** ppData,
                                             size_t* data_size)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    if (!alloc)
        return fail7("alloc == NULL", where);
    if (!ppData)
        return fail7("ppData == NULL", where);
    if (!data_size)
        return fail7("data_size == NULL", where);
    return with_locked_map(map, where, [&](IPropertyMap& m) {
        auto bytes = m.serialize_bytes();
        if (!bytes)
            return set_last_error_from(bytes.error(), where);
        const auto& data = (*bytes)->value;
        // alloc is called even for zero bytes, and NULL then still counts as error 4. On that path
        // ppData has been set to NULL while data_size keeps its old value.
        void* block = alloc(data.size());
        *ppData = block;
        if (!block)
            return set_last_error(4, "Allocation function returned NULL", where);
        *data_size = data.size();
        // An empty container may have a null data pointer, which memcpy must not be given even for
        // a length of zero.
        if (!data.empty())
            std::memcpy(block, data.data(), data.size());
        clear_last_error();
        return true;
    });
}

OVK_API bool ovk_propmap_serialize_to_file(OVK_PROPERTY_MAP* map, const char* path)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    if (!path)
        return fail7("path == NULL", where);
    const std::filesystem::path file(path);
    return with_locked_map(map, where, [&](IPropertyMap& m) {
        auto bytes = m.serialize_bytes();
        if (!bytes)
            return set_last_error_from(bytes.error(), where);
        // The file is written only after serialization has succeeded, so a map that fails to
        // serialize leaves an existing file as it was.
        if (auto w = write_file(file, (*bytes)->value); !w)
            return set_last_error_from(w.error(), where);
        clear_last_error();
        return true;
    });
}

// pData must be non-null even when size is 0; an empty span is then passed on to
// deserialize_bytes.
OVK_API bool ovk_propmap_deserialize_from_memory(OVK_PROPERTY_MAP* map, const void* pData, size_t size)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    if (!pData)
        return fail7("pData == NULL", where);
    return with_locked_map(map, where, [&](IPropertyMap& m) {
        return set_last_error_from(
            m.deserialize_bytes(std::span<const std::byte>(static_cast<const std::byte*>(pData), size), "properties"),
            where);
    });
}

OVK_API bool ovk_propmap_deserialize_from_file(OVK_PROPERTY_MAP* map, const char* path)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    if (!path)
        return fail7("path == NULL", where);
    const std::filesystem::path file(path);
    return with_locked_map(map, where, [&](IPropertyMap& m) {
        // The record keeps the name of the inner routine, which did the work.
        InternalError r = propmap_deserialize_from_file_internal(m, file);
        if (r.is_success()) {
            clear_last_error();
            return true;
        }
        // This is a reference to the thread's own record, so the name must be assigned after
        // set_last_error_from has filled that record, or it would be overwritten.
        auto& last = thread_last_error();
        set_last_error_from(r, where);
        last.function = "propmap_deserialize_from_file_internal";
        return false;
    });
}

} // extern "C"

} // namespace ovk::c_interface
