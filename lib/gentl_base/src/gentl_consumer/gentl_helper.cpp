/*
 * Reads items out of an event's data block through EventGetDataInfo. Strings and byte buffers go
 * through the shared two-call readers, while fixed-size values are read here in a single call with
 * a stricter size check. Each function returns an error instead of throwing when the producer
 * refuses or contradicts itself.
 */
#include "gentl_consumer/gentl_helper.h"

#include "gentl_consumer/gentl_info_read.h"

namespace GenTL::Consumer {

namespace {

// Binds event, data and data_size as leading arguments, so a read only adds the command. It keeps
// the data pointer and not a copy, so the block must stay alive during the read.
auto data_info(const gentl_dll& dll, GenTL::EVENT_HANDLE event, const void* data, size_t data_size)
{
    return detail::info_entry(dll, dll.EventGetDataInfo, "EventGetDataInfo", event, data, data_size);
}

} // namespace

GenTL::Error ev_get_data_info_t(gentl_dll& dll, GenTL::EVENT_HANDLE event, const void* data, size_t data_size,
                                GenTL::EVENT_DATA_INFO_CMD command, GenTL::INFO_DATATYPE expected_type, void* out,
                                size_t out_size, const std::source_location& where)
{
    if (dll.EventGetDataInfo == nullptr)
        return missing_entry_result("EventGetDataInfo", where);
    INFO_DATATYPE type = 0;
    // Goes in as the capacity of out and comes back as the size the producer reports.
    size_t size = out_size;
    if (dll.EventGetDataInfo(event, data, data_size, command, &type, out, &size) != GenTL::GC_ERR_SUCCESS)
        return last_error_result(dll, "EventGetDataInfo", where);
    // The producer has already written to out by now, so on this or the next error its content
    // must not be used.
    if (type != expected_type)
        return detail::datatype_mismatch("EventGetDataInfo", expected_type, type, where);
    // A shorter item is refused too: with out_size 8 and a reported 4, half of the caller's value
    // might be unset.
    if (size != out_size)
        return detail::logged_error(detail::to_spdlog_loc(where), GenTL::GC_ERR_INVALID_VALUE,
                                    "EventGetDataInfo: Size mismatch, expected {}, got {}", out_size, size);
    return {};
}

GenTL::expected<std::string> ev_get_data_info_string(gentl_dll& dll, GenTL::EVENT_HANDLE event, const void* data,
                                                     size_t data_size, GenTL::EVENT_DATA_INFO_CMD command,
                                                     const std::source_location& where)
{
    // The second call must report the same size as the first; a producer that announces 8 bytes
    // and then delivers 5 gets an error, not a shortened string.
    return data_info(dll, event, data, data_size).string(command, {.check_second_size = true}, where);
}

GenTL::expected<std::vector<uint8_t>> ev_get_data_info_buffer(gentl_dll& dll, GenTL::EVENT_HANDLE event,
                                                              const void* data, size_t data_size,
                                                              GenTL::EVENT_DATA_INFO_CMD command,
                                                              const std::source_location& where)
{
    return data_info(dll, event, data, data_size).block(command, where);
}

} // namespace GenTL::Consumer
