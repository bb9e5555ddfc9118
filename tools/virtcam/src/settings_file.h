// The settings a camera keeps between processes (a real camera keeps them while
// it is powered): a small text file per camera serial in the user's run-time
// directory ($XDG_RUNTIME_DIR/ovk-virtcam, else /tmp/ovk-virtcam-<uid>), one
// line per register range: the address and the bytes in hex.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "register_space.h"

namespace virtcam {

using RegisterRanges = std::vector<std::pair<uint64_t, size_t>>;

std::string settings_path(const std::string& serial);
// Missing or unreadable files and ranges that do not match leave the registers as they are.
void load_settings(const std::string& serial, const RegisterRanges& ranges, RegisterSpace& regs);
void save_settings(const std::string& serial, const RegisterRanges& ranges, const RegisterSpace& regs);
void forget_settings(const std::string& serial);

}  // namespace virtcam
