/*
 * Declares the reads that turn a delivered event block into a number, a string or raw bytes. The
 * caller passes the block it received together with its size, and picks the item by command. Each
 * default source location is evaluated at the call, so log lines point at the caller.
 */
#pragma once

// Readers of one event's data block: the producer interprets the block it handed out.

#include "gentl_consumer/gentl_error.h"

#include <gentl/gentl_api.h>

#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

namespace GenTL::Consumer {

class gentl_dll;

// Typed read into caller memory; the reported size must equal out_size.
GenTL::Error ev_get_data_info_t(gentl_dll& dll, GenTL::EVENT_HANDLE event, const void* data, size_t data_size,
                                GenTL::EVENT_DATA_INFO_CMD command, GenTL::INFO_DATATYPE expected_type, void* out,
                                size_t out_size,
                                const std::source_location& where = std::source_location::current());

// Asks for the size first and then for the text. The result has its trailing zeros removed, and a
// text without a terminating zero is an error.
GenTL::expected<std::string> ev_get_data_info_string(gentl_dll& dll, GenTL::EVENT_HANDLE event, const void* data,
                                                     size_t data_size, GenTL::EVENT_DATA_INFO_CMD command,
                                                     const std::source_location& where =
                                                         std::source_location::current());

// Succeeds only if the producer reports the item as a buffer. An item of size 0 gives an empty
// vector and not an error.
GenTL::expected<std::vector<uint8_t>> ev_get_data_info_buffer(gentl_dll& dll, GenTL::EVENT_HANDLE event,
                                                              const void* data, size_t data_size,
                                                              GenTL::EVENT_DATA_INFO_CMD command,
                                                              const std::source_location& where =
                                                                  std::source_location::current());

} // namespace GenTL::Consumer
