// The virtual camera's firmware package: a text file of at most 64 KiB whose
// first line is "OVK-VIRTCAM-FIRMWARE <version>", followed by "model=<name>"
// lines and, for tests, a "fail" line (the write fails half-way) or a "stall"
// line (the upload stops reporting after its first block).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace virtcam {

struct FirmwarePackage {
  std::string version;
  std::vector<std::string> models;
  bool fail = false;
  bool stall = false;
};

// Limits that keep every text within the interface registers that show it.
constexpr size_t kPackageMaxBytes = 64 * 1024, kPackageMaxModels = 64, kPackageMaxText = 63;

// None when the file cannot be read, is too large, lacks the header or holds
// a line that breaks the limits.
std::optional<FirmwarePackage> read_firmware_package(const std::string& path);

}  // namespace virtcam
