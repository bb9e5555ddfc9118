/*
 * Stores chosen register ranges as text, one file per serial. save_settings() writes every range
 * the caller names, load_settings() copies back the lines that match one of its ranges, and
 * forget_settings() deletes the file. All three take the name from settings_path(), so they agree
 * on the file.
 */
#include "settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace virtcam {

namespace {

std::string settings_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/ovk-virtcam";
  return "/tmp/ovk-virtcam-" + std::to_string(getuid());
}

// Serials come from scenarios: only a plain file name is ever built from them.
std::string file_name(const std::string& serial) {
  std::string out;
  for (char c : serial) {
    // A serial "A/1" becomes "A_1.settings"; slashes and dots cannot lead out of the directory.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_';
    out += plain ? c : '_';
  }
  return out + ".settings";
}

}  // namespace

std::string settings_path(const std::string& serial) { return settings_dir() + "/" + file_name(serial); }

void load_settings(const std::string& serial, const RegisterRanges& ranges, RegisterSpace& regs) {
  std::ifstream in(settings_path(serial));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    uint64_t address = 0;
    std::string hex;
    if (!(fields >> std::hex >> address >> hex) || hex.size() % 2 != 0) continue;
    bool known = false;
    // Two digits per byte: a 4-byte range accepts only a line of 8 digits at the same address.
    for (const auto& [base, size] : ranges) known = known || (base == address && size * 2 == hex.size());
    if (!known) continue;
    uint8_t* bytes = regs.at(address, hex.size() / 2);
    for (size_t i = 0; i < hex.size() / 2; ++i)
      bytes[i] = static_cast<uint8_t>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
  }
}

void save_settings(const std::string& serial, const RegisterRanges& ranges, const RegisterSpace& regs) {
  const std::string dir = settings_dir();
  ::mkdir(dir.c_str(), 0700);
  const std::string path = settings_path(serial);
  // With the process id in the name, processes that save the same serial do not share a temporary
  // file.
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  {
    // The enclosing scope closes the stream before the rename.
    std::ofstream out(temp, std::ios::trunc);
    for (const auto& [base, size] : ranges) {
      char head[32];
      std::snprintf(head, sizeof(head), "%llx ", static_cast<unsigned long long>(base));
      out << head;
      const uint8_t* bytes = regs.at(base, size);
      for (size_t i = 0; i < size; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        out << pair;
      }
      out << '\n';
    }
    // On failure the previous settings file stays as it was.
    if (!out) {
      std::remove(temp.c_str());
      return;
    }
  }
  // Readers in other processes see the old file or the new one, never half of one.
  std::rename(temp.c_str(), path.c_str());
}

void forget_settings(const std::string& serial) { std::remove(settings_path(serial).c_str()); }

}  // namespace virtcam
