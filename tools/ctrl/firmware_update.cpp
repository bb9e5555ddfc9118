/*
 * Writes a firmware package to one or more cameras through the features of their interfaces.
 * Identifiers are resolved to devices, then each device's selector index is found, and after that
 * a loop selects, configures and uploads to one camera at a time. An upload reports through
 * property notifications: the handlers put the outcome into a shared wait_state while the main
 * thread sleeps in wait_for_end until an end state comes or the reports stop. A failed setup step
 * ends the whole run, but a failed upload lets the loop go on to the next camera.
 */
#include "firmware_update.h"

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/core.h>

#include "lookup.h"
#include "selector_walk.h"

namespace ovkctrl {
namespace {

// What the notification handlers share with the waiting main thread. Handlers
// hold it by shared pointer, so a notification that races with removal still
// finds it whole.
struct wait_state {
    // Guards done, success and last_activity, and is also held while handlers print, so that no
    // progress line follows the end state.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool success = false;
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    std::string last_progress;                 // touched only by the progress handler
    std::string last_state = "NotStarted";     // touched only by the state handler

    // Locks the mutex itself, so a caller must not hold it already. It does not wake the waiter,
    // which finds the newer time when its old deadline passes.
    void touch()
    {
        std::lock_guard lock(mutex);
        last_activity = std::chrono::steady_clock::now();
    }
};

// Removes the registered handlers, newest first, however the camera's step ends.
class handler_registrations {
public:
    explicit handler_registrations(ovk::Error& err) : err_(err) {}
    // Not copyable, because a second copy would remove the same tokens again.
    handler_registrations(const handler_registrations&) = delete;
    handler_registrations& operator=(const handler_registrations&) = delete;
    ~handler_registrations()
    {
        // The error object is held by reference, so it must be declared before this object and
        // outlive it.
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            it->first.event_remove_notification(it->second, err_);
    }
    void add(const ovk::Property& prop, ovk::PropertyNotificationHandler handler, ovk::Error& err)
    {
        // A null token means nothing was registered, so there is nothing to remove later. The
        // property is stored beside its token because removal goes through the same property.
        if (void* token = prop.event_add_notification(std::move(handler), err))
            entries_.emplace_back(prop, token);
    }

private:
    ovk::Error& err_;
    std::vector<std::pair<ovk::Property, void*>> entries_;
};

void on_percent(wait_state& ws, ovk::Property& prop)
{
    ovk::Error err;
    const auto value = prop.as_integer(err).value(err);
    // The notification itself counts as a sign of life, even if its value could not be read.
    ws.touch();
    if (err.code() != 0)
        return;
    std::lock_guard lock(ws.mutex);
    if (ws.done) // the camera's report ends with its end state
        return;
    // The carriage return lets the next percentage overwrite this one. Without a newline the text
    // could stay in the buffer, hence the flush.
    fmt::print("{} %\r", static_cast<int32_t>(value));
    std::fflush(stdout);
}

void on_progress(wait_state& ws, ovk::Property& prop)
{
    ovk::Error err;
    auto text = prop.as_string(err).value(err);
    ws.touch();
    // A repeated text still renews the activity time above but is not printed twice.
    if (err.code() != 0 || text == ws.last_progress)
        return;
    ws.last_progress = text;
    std::lock_guard lock(ws.mutex);
    if (ws.done)
        return;
    fmt::print("{}\n", text);
}

// The caller must hold ws.mutex: the waiter then sees done and success change together and cannot
// miss the wake-up between its check and its sleep.
void finish(wait_state& ws, bool success)
{
    ws.done = true;
    ws.success = success;
    ws.cv.notify_all();
}

// Turns the state entry's name into an outcome: "NotStarted" and "Running" keep the wait going,
// "Success" ends it well, and every other name ends it as a failure.
void on_state(wait_state& ws, ovk::Property& prop)
{
    ovk::Error err;
    auto entry = prop.as_enumeration(err).selected_entry(err);
    auto name = entry ? entry.name(err) : std::string();
    ws.touch();
    if (err.code() != 0) {
        // A state that cannot be read ends this camera's wait as a failure.
        std::lock_guard lock(ws.mutex);
        if (ws.done)
            return;
        fmt::print("Unable to read the firmware update state: {}\n", err.message());
        finish(ws, false);
        return;
    }
    if (name == ws.last_state)
        return;
    // Recorded before the mutex is taken, since only this handler uses it; a repeated notification
    // of the same state then returns early and prints no second message.
    ws.last_state = name;
    std::lock_guard lock(ws.mutex);
    if (ws.done || name == "NotStarted" || name == "Running")
        return;
    if (name == "Success") {
        fmt::print("Firmware update was a success!\n");
        fmt::print("Please reconnect the camera.\n");
        finish(ws, true);
        return;
    }
    fmt::print("Firmware update encountered an error!\n");
    if (name == "ErrorUnsupportedFirmwarePackage") {
        fmt::print("The device driver does not support the supplied firmware package.\n");
    } else if (name == "ErrorModelNotSupportedByPackage") {
        fmt::print("Supplied firmware package does not contain firmware for this device/model.\n");
    } else {
        fmt::print("  Error: {}.\n", entry.description(err));
        fmt::print("The camera may be in an undefined state!\n");
        fmt::print("Please try again or contact support!\n");
    }
    finish(ws, false);
}

// Waits for an end state; false when none came or the upload went quiet too long.
bool wait_for_end(wait_state& ws, const std::string& serial, std::chrono::milliseconds limit)
{
    std::unique_lock lock(ws.mutex);
    while (!ws.done) {
        // The deadline is worked out anew in each round because handlers move last_activity. With
        // a limit of 300 s and a report at 200 s, the wait wakes at 300 s, sees that 500 s is now
        // the end, and sleeps again.
        const auto deadline = ws.last_activity + limit;
        // A timeout alone proves nothing: the end state or a fresh report may have arrived while
        // the lock was being taken back, so both are checked again.
        if (ws.cv.wait_until(lock, deadline) == std::cv_status::timeout && !ws.done &&
            std::chrono::steady_clock::now() >= ws.last_activity + limit) {
            fmt::print("Firmware update of device {} reported no progress for {} ms.\n", serial, limit.count());
            ws.done = true; // a late notification prints nothing into the next camera's lines
            return false;
        }
    }
    return ws.success;
}

// Pairs a camera with the DeviceSelector index at which its serial number was found.
struct firmware_target {
    ovk::DeviceInfo device;
    int32_t index = 0;
};

} // namespace

int32_t scan_selector(const ovk::PropertyMap& map, const ovk::PropInteger& selector, const std::string& text_feature,
                      const std::string& wanted, ovk::Error& err)
{
    if (wanted.empty())
        return -1;
    // The selector is left on the matching index. The caller for package models uses only the sign
    // of the result, while the one for devices keeps the index to select it again later.
    const auto found = walk_selector(
        selector, selector.minimum(err),
        [&](int64_t index) {
            // An index the selector refuses shows another camera's text: skip it.
            const bool match = selector.set_value(index, err) && map.get_value_string(text_feature, err) == wanted &&
                               err.code() == 0;
            return match ? SelectorVisit::found : SelectorVisit::next;
        },
        err);
    return found ? static_cast<int32_t>(*found) : -1;
}

bool confirm_firmware_update(std::istream& input)
{
    fmt::print("!!! Attention !!!\n");
    fmt::print("This action could break your camera.\n\n");
    fmt::print("Do you really want to proceed? [y/N] \n");
    std::string line;
    while (true) {
        // End of input and an empty line both count as no, so a run without a terminal cannot
        // start a write or loop forever.
        if (!std::getline(input, line) || line.empty() || line == "n" || line == "N") {
            fmt::print("Aborting...\n");
            return false;
        }
        if (line == "y" || line == "Y")
            return true;
        fmt::print("Please answer yes or no.\n");
    }
}

// Cameras are written one after another in the given order. False can mean that earlier cameras
// were already updated before a later one failed or was declined.
bool write_firmware_update(const std::string& file, const std::string& model, bool yes,
                           std::vector<ovk::DeviceInfo>& devices, std::istream& input,
                           const firmware_update_options& options)
{
    if (devices.empty())
        return true;

    // Every camera is found before anything is written.
    ovk::Error e;
    std::vector<firmware_target> targets;
    for (auto& device : devices) {
        auto itf = device.interface(e);
        if (!itf) {
            fmt::print("Interface for device \"{}\" is not valid.", device.serial());
            return false;
        }
        auto map = itf.property_map();
        auto selector = map.find("DeviceSelector").as_integer(e);
        const int32_t index = scan_selector(map, selector, "DeviceSerialNumber", device.serial(), e);
        if (index < 0) {
            fmt::print("Unable to find device {}\n", device.serial());
            return false;
        }
        targets.push_back({device, index});
    }

    bool all_succeeded = true;
    for (auto& target : targets) {
        const std::string serial = target.device.serial();
        fmt::print("Writing firmware to device {} ...\n", serial);
        ovk::Error e2;
        auto itf = target.device.interface(e2);
        auto map = itf.property_map(e2);
        // Asked once per camera; a refusal ends the run for the remaining cameras too.
        if (!yes && !confirm_firmware_update(input))
            return false;

        // The package goes to the camera the interface now shows, so that must be the target.
        if (!map.set_value_int64("DeviceSelector", target.index, e2)) {
            fmt::print("Unable to select device {}: {}\n", serial, e2.message());
            return false;
        }
        // Reading the serial number back catches an index that has come to mean another camera
        // since the search.
        const auto selected = map.get_value_string("DeviceSerialNumber", e2);
        if (e2.code() != 0 || selected != serial) {
            fmt::print("Unable to select device {}: the interface shows \"{}\"\n", serial, selected);
            return false;
        }

        if (!map.set_value_string("FirmwareUpdatePackageFile", file, e2)) {
            fmt::print("Unable to use firmware file: {}\n", e2.message());
            return false;
        }

        if (!model.empty()) {
            // scan_selector accepts a match only while the error code is zero, so anything left by
            // earlier steps must be cleared first.
            e.set(0, {});
            auto models_selector = map.find("FirmwarePackageModelsSelector").as_integer(e);
            // The models are listed by the package, so this check has to come after the package
            // file is set.
            if (scan_selector(map, models_selector, "FirmwarePackageModels", model, e) < 0) {
                fmt::print("The given model override does not exist in the firmware file: \"{}\"\n", model);
                return false;
            }
            e.set(0, {});
            if (!map.set_value_string("FirmwareUpdateModelOverride", model, e)) {
                fmt::print("Error while setting model overwrite: {}\n", e.message());
                return false;
            }
        }

        // A fresh state per camera: a late notification from the previous one still holds its own
        // old state and cannot end this wait.
        auto ws = std::make_shared<wait_state>();
        bool succeeded = false;
        {
            // The inner scope removes the handlers before the next camera starts, and also on the
            // early return. They are added before the upload is executed, so a quick end state is
            // not missed.
            handler_registrations handlers(e2);
            handlers.add(map.find_integer("FirmwareUpdateProgressPercent"),
                         [ws](ovk::Property& p) { on_percent(*ws, p); }, e2);
            handlers.add(map.find_string("FirmwareUpdateProgress"), [ws](ovk::Property& p) { on_progress(*ws, p); },
                         ovk::Error::Default);
            handlers.add(map.find("FirmwareUpdateState"), [ws](ovk::Property& p) { on_state(*ws, p); },
                         ovk::Error::Default);

            auto upload = map.find("FirmwareUpdateUpload").as_command();
            // Restarts the quiet time, so that the registration above does not count against the
            // limit.
            ws->touch();
            if (!upload.execute(e2)) {
                fmt::print("Unable to start firmware update: {}\n", e2.message());
                return false;
            }
            succeeded = wait_for_end(*ws, serial, options.inactivity_limit);
        }
        all_succeeded = all_succeeded && succeeded;
    }
    return all_succeeded;
}

// The parser writes through references into the options, so they must outlive parsing. The empty
// group keeps --model out of the help text, though it is still accepted.
CLI::App* add_firmware_update_command(CLI::App& app, FirmwareCommandOptions& o)
{
    auto* cmd = app.add_subcommand("firmware-update", "Update the device firmware.");
    cmd->add_flag("--yes", o.yes, "Do not ask, assume yes.");
    cmd->add_option("-f,--file", o.file, "Firmware package that shall be used")->required()->check(CLI::ExistingFile);
    cmd->add_option("device-id", o.identifiers, "List of devices to use.")->required();
    cmd->add_option("--model", o.model, "Camera model that shall be written.")->group("");
    return cmd;
}

int firmware_update_command(const FirmwareCommandOptions& o)
{
    std::vector<ovk::DeviceInfo> devices;
    // All identifiers are resolved before the first write, so a mistyped last one leaves every
    // camera untouched.
    for (const auto& identifier : o.identifiers) {
        auto device = find_device(identifier);
        if (!device) {
            fmt::print("Device identifier \"{}\" is not valid!\n", identifier);
            fmt::print("No firmware written until all given identier are valid devices.\n");
            return 1;
        }
        devices.push_back(std::move(device));
    }
    return write_firmware_update(o.file, o.model, o.yes, devices, std::cin) ? 0 : 1;
}

} // namespace ovkctrl
