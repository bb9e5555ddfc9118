// Runs the independent decoders over written files.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace ovk_test {

// A failed decode leaves ok false, the sizes zero and samples empty. On success samples holds the
// numbers in the order the script prints them.
struct Decoded {
    bool ok = false;
    int width = 0, height = 0, channels = 0, bits = 0;
    std::vector<int> samples;
};

// Collects standard output only, so a caller who wants error text adds 2>&1 to the command. The
// status is the raw pclose value, where 0 means a clean exit. It stays untouched when popen fails,
// which is why callers start it at -1.
inline std::string run_command(const std::string& cmd, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    if (status)
        *status = rc;
    return out;
}

// kind: "pil" (BMP, JPEG, 8-bit PNG), "png" (exact, 16-bit too), "tiff".
inline Decoded decode(const std::string& kind, const std::filesystem::path& file)
{
    const std::string script = OVK_SOURCE_DIR "/src/mervandl/tests/imstor_decode.py";
    int status = -1;
    const std::string out = run_command("/usr/bin/python3 '" + script + "' " + kind + " '" + file.string() + "'", &status);
    Decoded d;
    if (status != 0)
        return d;
    std::istringstream in(out);
    in >> d.width >> d.height >> d.channels >> d.bits;
    int v;
    while (in >> v)
        d.samples.push_back(v);
    // Text that is not a number stops the loop before the end of the stream, and the result is
    // then not ok.
    d.ok = bool(in.eof());
    return d;
}

// The peak is 255, so this suits 8-bit samples only. A difference of 1 in each sample gives about
// 48 dB. Identical input returns 99 instead of dividing by zero, and a size mismatch returns 0 so
// that a minimum check fails.
inline double psnr(const std::vector<int>& a, const std::vector<int>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        se += double(a[i] - b[i]) * double(a[i] - b[i]);
    if (se == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The caller makes sure that at + 3 is inside the vector. Bytes 36 04 00 00 (hex) give 1078.
inline uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A fresh directory per test, removed afterwards.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ovk_imstor_XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

} // namespace ovk_test
