// One answer to an information query, and the size protocol that hands it to
// the caller: a null buffer asks for the size, a buffer receives the value.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fault_table.h"
#include "gentl/gentl_api.h"

namespace virtcam {

struct InfoValue {
  GenTL::INFO_DATATYPE type = GenTL::INFO_DATATYPE_UNKNOWN;
  std::string bytes;
};

inline InfoValue info_string(std::string_view s) {
  InfoValue v{GenTL::INFO_DATATYPE_STRING, std::string(s)};
  v.bytes.push_back('\0');
  return v;
}

template <class T>
InfoValue info_value(GenTL::INFO_DATATYPE type, T value) {
  InfoValue v{type, std::string(sizeof(T), '\0')};
  std::memcpy(v.bytes.data(), &value, sizeof(T));
  return v;
}

inline InfoValue info_bytes(GenTL::INFO_DATATYPE type, const void* data, size_t size) {
  return InfoValue{type, std::string(static_cast<const char*>(data), size)};
}

// Writes the value by the size protocol; a fault of the scenario may bend the answer.
void write_info(const InfoValue& value, GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize,
                const std::optional<Fault>& fault);

// Identifier reads carry no data type.
void write_id(std::string_view id, char* pBuffer, size_t* piSize, const std::optional<Fault>& fault);

}  // namespace virtcam
