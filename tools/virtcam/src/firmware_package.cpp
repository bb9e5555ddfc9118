/*
 * Parses a firmware package into its version, model names and test flags. The whole file is
 * rejected at the first rule it breaks, so a caller never gets a half-filled package.
 */
#include "firmware_package.h"

#include <fstream>
#include <sstream>

namespace virtcam {

std::optional<FirmwarePackage> read_firmware_package(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit is asked for, so a file of 65537 bytes or more can be told apart
  // from one of exactly 65536.
  std::string bytes(kPackageMaxBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  // The resize has dropped the zero padding, so a NUL found here comes from the file itself.
  if (bytes.size() > kPackageMaxBytes || bytes.find('\0') != std::string::npos) return std::nullopt;

  std::istringstream lines(bytes);
  std::string line;
  const std::string magic = "OVK-VIRTCAM-FIRMWARE ", model_key = "model=";
  if (!std::getline(lines, line) || line.rfind(magic, 0) != 0) return std::nullopt;
  FirmwarePackage package;
  package.version = line.substr(magic.size());
  if (package.version.empty() || package.version.size() > kPackageMaxText) return std::nullopt;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(model_key, 0) == 0) {
      auto model = line.substr(model_key.size());
      if (model.empty() || model.size() > kPackageMaxText || package.models.size() == kPackageMaxModels)
        return std::nullopt;
      package.models.push_back(std::move(model));
    } else if (line == "fail") {
      package.fail = true;
    } else if (line == "stall") {
      package.stall = true;
    } else if (!line.empty()) {
      return std::nullopt;
    }
  }
  return package;
}

}  // namespace virtcam
