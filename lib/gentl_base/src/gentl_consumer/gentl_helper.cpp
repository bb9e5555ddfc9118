#include "gentl_consumer/gentl_helper.h"

#include "gentl_consumer/gentl_info_read.h"

namespace GenTL::Consumer {

GenTL::Error ev_get_data_info_t(gentl_dll& dll, GenTL::EVENT_HANDLE event, const void* data, size_t data_size,
                                GenTL::EVENT_DATA_INFO_CMD command, GenTL::INFO_DATATYPE expected_type, void* out,
                                size_t out_size, const std::source_location& where)
{
    if (dll.EventGetDataInfo == nullptr)
        return missing_entry_result("EventGetDataInfo", where);
    INFO_DATATYPE type = 0;
    size_t size = out_size;
    if (dll.EventGetDataInfo(event, data, data_size, command, &type, out, &size) != GenTL::GC_ERR_SUCCESS)
        return last_error_result(dll, "EventGetDataInfo", where);
    if (type != expected_type)
        return detail::datatype_mismatch("EventGetDataInfo", expected_type, type, where);
    if (size != out_size)
        return detail::logged_error(detail::to_spdlog_loc(where), GenTL::GC_ERR_INVALID_VALUE,
                                    "EventGetDataInfo: Size mismatch, expected {}, got {}", out_size, size);
    return {};
}

GenTL::expected<std::string> ev_get_data_info_string(gentl_dll& dll, GenTL::EVENT_HANDLE event, const void* data,
                                                     size_t data_size, GenTL::EVENT_DATA_INFO_CMD command,
                                                     const std::source_location& where)
{
    return detail::string_read(
        dll, dll.EventGetDataInfo != nullptr, "EventGetDataInfo",
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return dll.EventGetDataInfo(event, data, data_size, command, type, buffer, size);
        },
        {.check_second_size = true}, where);
}

GenTL::expected<std::vector<uint8_t>> ev_get_data_info_buffer(gentl_dll& dll, GenTL::EVENT_HANDLE event,
                                                              const void* data, size_t data_size,
                                                              GenTL::EVENT_DATA_INFO_CMD command,
                                                              const std::source_location& where)
{
    return detail::block_read(
        dll, dll.EventGetDataInfo != nullptr, "EventGetDataInfo",
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return dll.EventGetDataInfo(event, data, data_size, command, type, buffer, size);
        },
        where);
}

} // namespace GenTL::Consumer
