// ovk-ctrl: lists and describes devices and interfaces, shows and sets
// properties, saves and loads property files, captures images, runs stream
// tests and updates camera firmware.

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <ovkcore.hpp>

#include "firmware_update.h"
#include "lookup.h"
#include "print.h"
#include "prop_command.h"
#include "reports.h"
#include "image_command.h"
#include "stream_test.h"

namespace {

// Holds the command-line values for save-prop and load-prop. main makes a separate instance for
// each, so the options of one subcommand never mix with those of the other.
struct SourceOptions {
    std::string identifier;
    std::string filename;
    bool interface_flag = false;
    bool driver_flag = false;
};

constexpr const char* device_id_text = "Specifies the device to open. You can specify an index e.g. '0'.";

// Registers the same arguments on either subcommand. CLI11 keeps references to the fields of o and
// writes them during parsing, so o must outlive app.parse; a temporary must not be passed.
void add_source_options(CLI::App& cmd, SourceOptions& o)
{
    // A missing required argument makes app.parse throw, so the command code can rely on a file
    // name and an id having been given.
    cmd.add_option("-f,--filename", o.filename, "Filename to save into.")->required();
    cmd.add_option("device-id", o.identifier, device_id_text)->required();
    auto* itf = cmd.add_flag("--interface", o.interface_flag, "If set the <device-id> is interpreted as an interface-id.");
    // Giving both flags is a parse error, so open_property_source gets at most one of them as
    // true.
    cmd.add_flag("--device-driver", o.driver_flag, "If set the device instance driver properties are used.")
        ->excludes(itf);
}

// getenv returns null for an unset variable, and neither std::string nor fmt may be given a null
// text. Unset and set-but-empty look alike to the callers.
const char* env_or_empty(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

int print_version()
{
    // Empty text is taken as failure and becomes exit code 1, so it is checked before anything is
    // printed.
    const std::string version = ovk::get_version_info(16);
    if (version.empty()) {
        ovkctrl::print_text("Unable to retrieve version information.");
        return 1;
    }
    fmt::print("ovk-ctrl {} {}\n", version, ovk::get_version_info(32));
    return 0;
}

int print_system()
{
    const std::string report = ovk::get_version_info(0);
    if (report.empty()) {
        ovkctrl::print_text("Unable to retrieve version information.");
        return 1;
    }
    fmt::print("\n{}\n", report);
    fmt::print("Environment:\n");
    // main may have replaced this variable with the --gentl-path value before the command runs, so
    // this shows the value in effect, not necessarily the one inherited from the shell.
    ovkctrl::print_indented(1, "GENICAM_GENTL64_PATH: {}\n", env_or_empty("GENICAM_GENTL64_PATH"));
    return 0;
}

// Reads the file through an explicit Error, so a failure is reported here together with the file
// name and returned as 1. Exceptions thrown while opening the source go on to the handler in main.
int load_properties(const SourceOptions& o)
{
    const auto source = ovkctrl::open_property_source(o.identifier, o.interface_flag, o.driver_flag);
    ovk::Error err;
    source.map.deserialize_from_file(o.filename, err);
    if (err.code() != 0) {
        fmt::print("Failed to load file '{}' due to error: {}", o.filename, err.message());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Simple ovk camera control utility", "ovk-ctrl"};
    app.set_help_all_flag("--help-all", " Print all help texts and exit");
    // Seeded from the environment before the option is added, because capture_default_str records
    // the value held at that moment for the help text. Without the option the variable keeps this
    // seed.
    std::string gentl_path = env_or_empty("GENICAM_GENTL64_PATH");
    app.add_option("--gentl-path", gentl_path, "GenTL path environment variable to set.")->capture_default_str();
    bool version_flag = false;
    app.add_flag("--version", version_flag, "Display program version information and exit");

    auto* help_cmd = app.add_subcommand("help", "Print this help text and exit.")->silent();

    auto* list_cmd = app.add_subcommand("list", "List available devices and interfaces by connection.");

    auto* device_cmd = app.add_subcommand(
        "device", "List devices or show information for a single device.\n\tTo list all devices use: `ovk-ctrl "
                  "device`\n\tTo show only a specific device: `ovk-ctrl device \"<id>\"\n");
    // Stays empty when no id is given, which the dispatch below reads as a request to list all
    // devices. interface_id works the same way.
    std::string device_id;
    bool serials = false;
    bool device_json = false;
    device_cmd->add_option("device-id", device_id,
                           "If specified only information for this device is printed, otherwise all device are "
                           "listed. You can specify an index e.g. '0'.");
    auto* serials_flag = device_cmd->add_flag("--serials", serials, "Return only the serial number of the devices");
    device_cmd->add_flag("--json", device_json, "A json string is generated.")->excludes(serials_flag);

    auto* interface_cmd = app.add_subcommand(
        "interface", "List devices or a show information for a single interface.\n\tTo list all interfaces: "
                     "`ovk-ctrl interface`\n\tTo show only a specific interface: `ovk-ctrl interface \"<id>\"\n");
    std::string interface_id;
    bool interface_json = false;
    interface_cmd->add_option("interface-id", interface_id,
                              "If specified only information for this interface is printed, otherwise all "
                              "interfaces are listed. You can specify an index e.g. '0'.");
    interface_cmd->add_flag("--json", interface_json, "A json string is generated.");

    auto* prop_cmd = app.add_subcommand(
        "prop", "List or set property values of the specified device or interface.\n\tTo list all device properties "
                "'ovk-ctrl prop <device-id>'.\n\tTo list specific device properties 'ovk-ctrl prop <device-id> "
                "ExposureAuto ExposureTime'.\n\tTo set specific device properties 'ovk-ctrl prop <device-id> "
                "ExposureAuto=Off ExposureTime=0.5'.");
    // Lets undeclared arguments through: 'prop 0 ExposureAuto=Off ExposureTime' puts "0" in
    // prop_id and leaves the other two for remaining(). Without it they would be parse errors.
    prop_cmd->allow_extras();
    std::string prop_id;
    ovkctrl::PropOptions prop_options;
    auto* prop_itf =
        prop_cmd->add_flag("--interface", prop_options.interface_flag, "If set the <device-id> is interpreted as an interface-id.");
    prop_cmd->add_flag("--device-driver", prop_options.driver_flag, "If set the device instance driver properties are used.")
        ->excludes(prop_itf);
    auto* short_flag = prop_cmd->add_flag("-s,--short", prop_options.short_form, "If set, a shorter property desc is returned.");
    prop_cmd->add_flag("--json", prop_options.json, "A json string is generated.")->excludes(short_flag);
    prop_cmd->add_option("device-id", prop_id, device_id_text)->required();

    auto* save_cmd = app.add_subcommand(
        "save-prop", "Save properties for the specified device 'ovk-ctrl save-prop -f <filename> <device-id>'.");
    SourceOptions save_options;
    add_source_options(*save_cmd, save_options);
    auto* load_cmd = app.add_subcommand(
        "load-prop", "Load properties for the specified device 'ovk-ctrl load-prop -f <filename> <device-id>'.");
    SourceOptions load_options;
    add_source_options(*load_cmd, load_options);

    // The option structs of these subcommands are locals of main, so they still exist when the
    // parsed values are handed to the command functions.
    ovkctrl::ImageOptions image_options;
    auto* image_cmd = ovkctrl::add_image_command(app, image_options);

    ovkctrl::StreamTestCommandOptions stream_options;
    auto* stream_cmd = ovkctrl::add_stream_test_command(app, stream_options);

    ovkctrl::FirmwareCommandOptions firmware_options;
    auto* firmware_cmd = ovkctrl::add_firmware_update_command(app, firmware_options);

    auto* system_cmd = app.add_subcommand("system", "List some information for about the system.");
    auto* version_cmd = app.add_subcommand("version", "List version information about OVK.");

    try {
        // Help requests also leave parse as a ParseError; app.exit prints the matching text and
        // gives 0 for help and non-zero for real errors. The library is not initialised yet, so
        // returning from here needs no ovk_exit_library.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    // Runs before init_library so that the library starts with the chosen path already in the
    // environment. The last argument allows overwriting; an empty path leaves the environment
    // untouched.
    if (!gentl_path.empty())
        setenv("GENICAM_GENTL64_PATH", gentl_path.c_str(), 1);

    ovk::LibraryConfig config;
    config.default_error_behavior = 1;
    ovk::init_library(config);

    // Commands that return nothing leave this at 0, and their failures arrive as exceptions, which
    // set it to 1.
    int exit_code = 0;
    try {
        // The first matching branch wins, so 'ovk-ctrl --version list' prints only the version.
        if (help_cmd->parsed()) {
            // app.exit is used only to print the full help; its result is dropped and the exit
            // code stays 0.
            app.exit(CLI::CallForAllHelp());
        } else if (version_flag || version_cmd->parsed()) {
            exit_code = print_version();
        } else if (system_cmd->parsed()) {
            exit_code = print_system();
        } else if (list_cmd->parsed()) {
            ovkctrl::list_command();
        } else if (device_cmd->parsed()) {
            if (device_id.empty())
                ovkctrl::list_devices(serials, device_json);
            else
                ovkctrl::show_device(device_id, serials, device_json);
        } else if (interface_cmd->parsed()) {
            if (interface_id.empty())
                ovkctrl::list_interfaces(interface_json);
            else
                ovkctrl::show_interface(interface_id, interface_json);
        } else if (prop_cmd->parsed()) {
            exit_code = ovkctrl::prop_command(prop_id, prop_options, prop_cmd->remaining());
        } else if (save_cmd->parsed()) {
            const auto source = ovkctrl::open_property_source(save_options.identifier, save_options.interface_flag,
                                                              save_options.driver_flag);
            source.map.serialize_to_file(save_options.filename);
        } else if (load_cmd->parsed()) {
            exit_code = load_properties(load_options);
        } else if (image_cmd != nullptr && image_cmd->parsed()) {
            // The pointer is tested first because parsed() must not be called through a null
            // pointer.
            exit_code = ovkctrl::image_command(image_options);
        } else if (stream_cmd->parsed()) {
            exit_code = ovkctrl::stream_test_command(stream_options);
        } else if (firmware_cmd->parsed()) {
            exit_code = ovkctrl::firmware_update_command(firmware_options);
        } else {
            // Reached when parsing succeeded without a subcommand, for instance with --gentl-path
            // alone. The exit code stays 0.
            fmt::print("No arguments given\n\n");
            fmt::print("{}\n", app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::All));
        }
    } catch (const std::exception& e) {
        // Errors go to stderr, which keeps them out of JSON or lists sent to standard output.
        // Catching here also lets the shutdown call below run.
        fmt::print(stderr, "Error: {}\n", e.what());
        exit_code = 1;
    }

    // Reached after success and after a caught exception alike. Objects opened by a branch live
    // inside the try block, so they are destroyed before the library shuts down.
    ovk_exit_library();
    return exit_code;
}
