// GenICam documents built into the producer, plain and zipped (the archives are
// made at build time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace virtcam {

struct EmbeddedFile {
  std::string_view name;
  const unsigned char* data;
  size_t size;
};

const EmbeddedFile* find_embedded(std::string_view name);

}  // namespace virtcam
