#pragma once
// "firmware-update": writes a package to cameras through the firmware-update
// features of the interface each camera is connected to.

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <ovkcore.hpp>

namespace ovkctrl {

struct FirmwareCommandOptions {
    bool yes = false;
    std::string file;
    std::vector<std::string> identifiers;
    std::string model;
};

CLI::App* add_firmware_update_command(CLI::App& app, FirmwareCommandOptions& options);

// Resolves every identifier before anything is written; the exit code is 1
// when one names no device or when not every camera reached "Success".
int firmware_update_command(const FirmwareCommandOptions& options);

struct firmware_update_options {
    // An upload that reports nothing for this long counts as failed; the tool
    // then goes on with the next camera.
    std::chrono::milliseconds inactivity_limit = std::chrono::minutes(5);
};

// Returns true when every given camera reached "Success"; false when one
// failed, or the update stopped before all were written.
bool write_firmware_update(const std::string& file, const std::string& model, bool yes,
                           std::vector<ovk::DeviceInfo>& devices, std::istream& input,
                           const firmware_update_options& options = {});

// Asks on standard output, reads the answer lines from input.
bool confirm_firmware_update(std::istream& input);

// Walks an integer selector from its minimum to its maximum and returns the
// first index at which the text feature equals wanted; -1 when none does. An
// empty wanted text never matches; an unreadable or non-positive increment
// ends the walk, and so does a hard cap on the number of steps.
int32_t scan_selector(const ovk::PropertyMap& map, const ovk::PropInteger& selector, const std::string& text_feature,
                      const std::string& wanted, ovk::Error& err);

} // namespace ovkctrl
