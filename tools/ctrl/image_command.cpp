/*
 * Captures a fixed number of frames from one device and saves each as an image file. The option
 * checks limit what reaches the capture, image_type settles the format once for the run, and
 * image_file_name builds each path from the pattern and a counter. Files are written only after
 * the whole sequence has arrived, so a timeout leaves none behind.
 */
#include "image_command.h"

#include <cctype>
#include <limits>
#include <utility>
#include <stdexcept>

#include <fmt/format.h>

#include "lookup.h"
#include "print.h"

namespace ovkctrl {

// Parsing writes into the referenced options, which must outlive it. The type_given flag is set
// when --type is parsed, which lets image_type tell an explicit "bmp" from the default one.
CLI::App* add_image_command(CLI::App& app, ImageOptions& o)
{
    auto* cmd = app.add_subcommand("image", "Save one or more images from the specified device 'ovk-ctrl image -f "
                                            "<filename> --count 3 --timeout 2000 --type bmp <device-id>'.");
    cmd->add_option("-f,--filename", o.filename,
                    "Filename. Use '{}' to specify where a counter should be placed (e.g. 'test-{}.bmp'.")
        ->required();
    // A count below one never reaches the sink; of the negative time-outs only -1,
    // the sink's "no deadline", does.
    cmd->add_option("--count", o.count, "Count of frames to capture.")
        ->capture_default_str()
        ->check(CLI::Range(1, std::numeric_limits<int32_t>::max()));
    cmd->add_option("--timeout", o.timeout_ms, "Timeout in milliseconds; -1 waits until the frames come.")
        ->capture_default_str()
        ->check(CLI::Range(-1, std::numeric_limits<int32_t>::max()));
    // An unknown type is refused before any frame is captured.
    cmd->add_option("--type", o.type, "Image file type to save. [bmp,png,jpeg,tiff]")
        ->capture_default_str()
        ->check(CLI::IsMember({"bmp", "png", "jpeg", "tiff"}))
        ->each([&o](const std::string&) { o.type_given = true; });
    cmd->add_option("device-id", o.identifier, "Specifies the device to open. You can specify an index e.g. '0'.")
        ->required();
    return cmd;
}

// With counter 2, "test-{}.bmp" gives "test-2.bmp" and "test-{:03}.bmp" gives "test-002.bmp". A
// pattern that has both braces but no valid field makes fmt throw.
std::string image_file_name(const std::string& pattern, unsigned counter)
{
    if (pattern.find('{') == std::string::npos || pattern.find('}') == std::string::npos)
        return pattern;
    return fmt::format(fmt::runtime(pattern), counter);
}

std::string image_type(const ImageOptions& o)
{
    if (o.type_given)
        return o.type;
    // Without --type the file name's extension chooses, so x.png holds PNG bytes.
    const auto slash = o.filename.find_last_of('/');
    const auto dot = o.filename.find_last_of('.');
    // A dot before the last slash belongs to a directory: in "shots.v2/frame" the dot is at 5 and
    // the slash at 8, so the name has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return o.type;
    std::string extension = o.filename.substr(dot + 1);
    // The cast to unsigned char matters, since tolower is undefined for negative values other than
    // EOF.
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Maps extensions to the type names image_command compares against, so "frame.JPG" becomes
    // "jpg" and then "jpeg". A new type needs a branch there as well.
    static const std::pair<const char*, const char*> types[] = {
        {"bmp", "bmp"}, {"png", "png"}, {"jpg", "jpeg"}, {"jpeg", "jpeg"}, {"tif", "tiff"}, {"tiff", "tiff"},
    };
    for (const auto& [ext, type] : types) {
        if (extension == ext)
            return type;
    }
    return o.type;
}

int image_command(const ImageOptions& o)
{
    // An unknown identifier gives an empty device, but an empty device list makes find_device
    // throw instead.
    const auto device = find_device(o.identifier);
    if (!device) {
        fmt::print("Failed to find device for id '{}'", o.identifier);
        return 1;
    }
    ovk::Grabber grabber;
    grabber.device_open(device);
    auto sink = ovk::SnapSink::create();
    grabber.stream_setup(sink, true);
    ovk::Error err;
    const auto count = static_cast<size_t>(o.count);
    const auto images = sink->snap_sequence(count, static_cast<int64_t>(o.timeout_ms), err);
    // Code 27 is let through to the size checks below, which turn an empty or short sequence into
    // exit code 1.
    if (err.code() != 0 && err.code() != 27)
        ovk::throw_error(err);
    // The sink counts a short sequence as a success; a script must not mistake
    // it for a full one, so it is a timeout and nothing is saved.
    if (images.empty()) {
        print_text("Timeout elapsed.");
        return 1;
    }
    if (images.size() < count) {
        fmt::print("Timeout elapsed. {} of {} frames received.", images.size(), count);
        return 1;
    }
    grabber.acquisition_stop();
    unsigned counter = 0;
    // Uses the same brace test as image_file_name. Numbering starts at 0, so three frames with
    // "test-{}.bmp" become test-0.bmp, test-1.bmp and test-2.bmp.
    const bool numbered = o.filename.find('{') != std::string::npos && o.filename.find('}') != std::string::npos;
    const std::string type = image_type(o);
    for (const auto& image : images) {
        const std::string path = image_file_name(o.filename, counter);
        if (numbered)
            ++counter;
        if (type == "bmp")
            image->save_as_bmp(path, {0});
        else if (type == "png")
            image->save_as_png(path, {0, 0});
        else if (type == "tiff")
            image->save_as_tiff(path, {0});
        else if (type == "jpeg")
            image->save_as_jpeg(path, {75});
    }
    return 0;
}

} // namespace ovkctrl
