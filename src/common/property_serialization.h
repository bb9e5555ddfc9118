#pragma once
// The property file: the writable features of one GenICam document as JSON,
// with the features under each selector value saved beneath that selector.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "genicam_parser/igenicam_doc.h"
#include "mervandl/internal_error.h"

namespace ovk::impl {

// Always holds a value; what cannot be read is left out.
result<nlohmann::json> serialize_properties(GenICam::IGenICamDoc& document);
// The text form (indent 2, UTF-8, no final NUL).
result<std::vector<std::byte>> serialize_properties_to_bytes(GenICam::IGenICamDoc& document);

// Writes a property document back in repeated passes; code 34 lists what was not applied.
InternalError deserialize_properties(GenICam::IGenICamDoc& document, const nlohmann::json& data,
                                     std::string_view what);
// Parses first: code 21 "Invalid data format ({})" for text that is not JSON.
InternalError deserialize_properties_from_bytes(GenICam::IGenICamDoc& document, std::span<const std::byte> data,
                                                std::string_view what);

} // namespace ovk::impl
