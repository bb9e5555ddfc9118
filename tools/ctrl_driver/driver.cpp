// The firmware-update subcommand with the options of ovk-ctrl; devices are
// named by serial number, unique name or model name.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include "firmware_update.h"

// Exits with 0 only when the update reports success; an unknown device, a failed write or an
// exception gives 1.
int main(int argc, char** argv)
{
    CLI::App app{"firmware-update driver", "ovk-ctrl-driver"};
    bool yes = false;
    std::string file, model;
    std::vector<std::string> ids;
    int64_t inactivity_ms = 0;
    app.add_flag("--yes", yes, "Do not ask, assume yes.");
    app.add_option("-f,--file", file, "Firmware package that shall be used")->required()->check(CLI::ExistingFile);
    app.add_option("device-id", ids, "List of devices to use.")->required();
    app.add_option("--model", model, "Camera model that shall be written.")->group("");
    app.add_option("--inactivity-ms", inactivity_ms, "Inactivity limit of the upload wait.");
    // On a parse error or --help this macro returns from main, before the library is initialised,
    // so that path has nothing to shut down.
    CLI11_PARSE(app, argc, argv);

    ovk::LibraryConfig config;
    config.default_error_behavior = 1;
    ovk::init_library(config);
    int code = 0;
    try {
        // Each identifier is resolved to a device before any writing starts, so one bad name stops
        // the whole run.
        std::vector<ovk::DeviceInfo> devices;
        auto all = ovk::DeviceEnum::enum_devices();
        for (const auto& id : ids) {
            // Stays empty, and so tests false below, unless a match replaces it.
            ovk::DeviceInfo found;
            for (auto& d : all)
                if (d.serial() == id || d.unique_name() == id || d.model_name() == id) {
                    // The first match in enumeration order wins: a model name shared by two
                    // cameras selects just one of them.
                    found = d;
                    break;
                }
            if (!found) {
                fmt::print("Device identifier \"{}\" is not valid!\n", id);
                fmt::print("No firmware written until all given identier are valid devices.\n");
                // This return bypasses the shutdown at the end of main, so it needs its own.
                ovk_exit_library();
                return 1;
            }
            devices.push_back(found);
        }
        ovkctrl::firmware_update_options options;
        // Zero or a negative number keeps the limit the options come with.
        if (inactivity_ms > 0)
            options.inactivity_limit = std::chrono::milliseconds(inactivity_ms);
        if (!ovkctrl::write_firmware_update(file, model, yes, devices, std::cin, options))
            code = 1;
    } catch (const std::exception& e) {
        fmt::print(stderr, "Error: {}\n", e.what());
        code = 1;
    }
    ovk_exit_library();
    return code;
}
