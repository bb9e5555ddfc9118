#pragma once
// The "image" subcommand: captures frames from a device and writes them to files.

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

namespace ovkctrl {

struct ImageOptions {
    std::string filename;
    int32_t count = 1;
    int32_t timeout_ms = 1000;
    std::string type = "bmp";
    bool type_given = false; // --type on the command line
    std::string identifier;
};

CLI::App* add_image_command(CLI::App& app, ImageOptions& options);

// The file name of the image at position counter: the pattern formatted with
// the counter when it holds both braces, else the pattern itself.
std::string image_file_name(const std::string& pattern, unsigned counter);

// The writer: --type when given, else the file name's extension (.bmp, .png,
// .jpg, .jpeg, .tif, .tiff, any case), else BMP.
std::string image_type(const ImageOptions& options);

// The exit code: non-zero when the device is missing or the frames did not come in time.
int image_command(const ImageOptions& options);

} // namespace ovkctrl
