#pragma once

#include "gentl_consumer/gentl_error.h"
#include "gentl_consumer/gentl_port.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct zip_error;

namespace GenTL::Consumer {

struct schema_version {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t subminor = 0;
};

// A document in the module's own register space.
struct local_url {
    std::string file_name;
    uint64_t address = 0;
    uint64_t length = 0;
    std::optional<schema_version> schema;
};

// A document in a file; recognised, but never loaded.
struct file_url {
    std::string path;
    std::optional<schema_version> schema;
};

using url_info = std::variant<local_url, file_url>;

// URL scheme codes as GenTL numbers them.
inline constexpr int32_t url_scheme_local = 0;
inline constexpr int32_t url_scheme_file = 2;

// Entries of a NUL-separated list; the first empty entry ends the list.
std::vector<std::string_view> split_url_list(std::string_view list);

// Parses one URL; on failure `info` is left as it was.
GenTL::Error url_parse(std::string_view url, int32_t& scheme, url_info& info);

// All parsable URLs of the port, in the producer's order.
GenTL::expected<std::vector<url_info>> port_url_list(gentl_port port);

// The document of one URL, unpacked when it is a zip archive.
GenTL::expected<std::vector<uint8_t>> load_genicam_data(gentl_port port, const url_info& info);

// The first entry of a zip archive held in memory; nothing touches the file system.
GenTL::expected<std::vector<uint8_t>> ExtractXMLFromZipFile(const std::vector<uint8_t>& data);

// Logs a libzip failure; every libzip failure is -1001 with `message` as its text.
GenTL::Error zip_error_to_error_code(const char* message, zip_error* error);

// The document of the first URL that yields one.
GenTL::expected<std::vector<uint8_t>> load_any_genicam_data(gentl_port port);

} // namespace GenTL::Consumer
