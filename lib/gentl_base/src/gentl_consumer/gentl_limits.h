#pragma once

#include <cstddef>
#include <cstdint>

namespace GenTL::Consumer {

// Upper bounds on sizes that a producer states before the consumer allocates for
// them: a faulty or hostile producer must not make the process allocate without
// limit. Real information items are a few hundred bytes; real documents a few MiB.
inline constexpr size_t max_info_size = size_t{16} << 20;
inline constexpr size_t max_document_size = size_t{256} << 20;
// One document URL; longer entries are refused before they are parsed.
inline constexpr size_t max_url_length = 2048;
// Interfaces of a transport layer, devices of an interface, streams of a device:
// a count above this is a faulty producer, whose id reads would run for hours.
inline constexpr uint64_t max_module_count = 4096;

} // namespace GenTL::Consumer
