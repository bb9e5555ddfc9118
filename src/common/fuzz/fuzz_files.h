#pragma once
// Files of the fuzz targets: an input handed to a load-from-file function, and
// a target's own save written where its seeds are made.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace ovk::fuzz {

// Writes the bytes to path (created or truncated); false when it cannot.
inline bool write_file(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Calls load with the path of a file that holds the input (one per target and
// process) and removes the file afterwards; load's answer.
template <class Load>
bool load_through_file(const char* target, const uint8_t* data, size_t size, Load&& load)
{
    static const std::string path = "/tmp/ovk-" + std::string(target) + "-" + std::to_string(getpid()) + ".json";
    if (!write_file(path, data, size))
        std::abort();
    const bool ok = load(path.c_str());
    std::remove(path.c_str());
    return ok;
}

} // namespace ovk::fuzz
