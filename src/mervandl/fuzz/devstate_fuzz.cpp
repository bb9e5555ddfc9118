// Fuzz target for device-state files.
//
// One grabber over the virtual camera (two cameras on one interface) opens the
// device that the input names and restores both of its property maps, from
// memory or (inputs of odd size) from a file through the C API. Whatever the
// bytes:
// - the open answers with success or code 16, 18, 21 or 34 with its message,
//   and the grabber holds a device exactly when the open got as far as the
//   restore;
// - with a device open, every readable feature of the camera's map and of the
//   driver map still reads, and the state saves;
// - that save, opened on a fresh device, restores without a complaint and
//   saves the same bytes again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "common/fuzz/fuzz_files.h"
#include "common/fuzz/read_every_feature.h"
#include "common/property_map.h"
#include "mervandl/last_error.h"
#include "ovkcore.h"

namespace {

// Small cameras at a frame rate that leaves the default exposure writable.
constexpr const char* scenario = R"({"interfaces": [{"id": "GEV0", "type": "GEV", "devices": [
  {"serial": "31000001", "model": "Cam A", "width": 64, "height": 48, "frame_rate": 100},
  {"serial": "31000002", "model": "Cam A", "width": 64, "height": 48, "frame_rate": 100}]}]})";

OVK_GRABBER* grabber = nullptr;

[[noreturn]] void finding(const char* what)
{
    const auto& error = ovk::impl::thread_last_error();
    std::fprintf(stderr, "%s (last error %d: %s)\n", what, error.code, error.message.c_str());
    std::abort();
}

void* allocate(size_t size) { return std::malloc(size ? size : 1); }

std::string save_state()
{
    void* data = nullptr;
    size_t size = 0;
    if (!ovk_grabber_device_save_state(grabber, allocate, &data, &size))
        finding("the state did not save");
    std::string text(static_cast<const char*>(data), size);
    std::free(data);
    return text;
}

void close_device()
{
    if (!ovk_grabber_device_close(grabber))
        finding("the device did not close");
}

using MapGetter = bool (*)(OVK_GRABBER*, OVK_PROPERTY_MAP**);
constexpr MapGetter map_getters[] = {ovk_grabber_device_get_property_map, ovk_grabber_driver_get_property_map};

// The document behind one of the grabber's map handles.
GenICam::IGenICamDoc& document_of(MapGetter get, OVK_PROPERTY_MAP*& handle)
{
    if (!get(grabber, &handle))
        std::abort();
    auto map = std::dynamic_pointer_cast<ovk::impl::PropertyMapImpl>(handle->map.lock());
    if (!map || !map->backend().document())
        std::abort();
    return *map->backend().document();
}

// Per map, the features that do not read on the untouched camera either.
std::set<std::string> unreadable[std::size(map_getters)];

void read_both_maps()
{
    for (size_t i = 0; i < std::size(map_getters); ++i) {
        OVK_PROPERTY_MAP* handle = nullptr;
        ovk::fuzz::read_every_feature(document_of(map_getters[i], handle), unreadable[i]);
        ovk_propmap_unref(handle);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The producer folder holds only the virtual camera; the scenario is fixed
    // so that saved states name the same devices in every run.
    setenv("GENICAM_GENTL64_PATH", OVK_DEVSTATE_FUZZ_PRODUCER_DIR, 1);
    setenv("OVK_VIRTCAM_SCENARIO", scenario, 1);
    // The restore logs every refused member; the fuzzer needs none of it.
    OVK_INIT_CONFIG config{};
    config.api_log_level = 0;
    config.internal_log_level = 0;
    config.flags = OVK_INIT_NO_BANNER;
    ovk_init_library(&config);
    if (!ovk_grabber_create(&grabber))
        std::abort();

    // The untouched camera: what reads, and its state.
    if (!ovk_grabber_device_open_by_identifier(grabber, "31000001"))
        std::abort();
    for (size_t i = 0; i < std::size(map_getters); ++i) {
        OVK_PROPERTY_MAP* handle = nullptr;
        unreadable[i] = ovk::fuzz::failing_reads(document_of(map_getters[i], handle));
        ovk_propmap_unref(handle);
    }
    const std::string text = save_state();
    close_device();
    // The library's event threads call into the producer until the library is
    // closed; it must be closed before the producer's own statics go at exit.
    std::atexit([] {
        ovk_grabber_unref(grabber);
        ovk_exit_library();
    });
    // OVK_DEVSTATE_FUZZ_SAVE=path writes that state there: the seeds are made so.
    if (const char* path = std::getenv("OVK_DEVSTATE_FUZZ_SAVE"))
        ovk::fuzz::write_file(path, text.data(), text.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t empty = 0;
    const auto open_file = [](const char* path) { return ovk_grabber_device_open_from_state_file(grabber, path); };
    const bool ok = size % 2 ? ovk::fuzz::load_through_file("devstate-fuzz", data, size, open_file)
                             : ovk_grabber_device_open_from_state(grabber, size ? data : &empty, size);
    const auto& error = ovk::impl::thread_last_error();
    const std::string_view message = error.message;
    const bool open = ovk_grabber_is_device_open(grabber);
    bool documented = false;
    switch (error.code) {
    case 0: documented = open; break;
    case 34:
        documented = open && (message.starts_with("Not all device properties could be set") ||
                              message.starts_with("Not all driver properties could be set"));
        break;
    case 16: documented = !open && message.starts_with("Failed to open device '"); break;
    case 18: documented = !open && message.starts_with("There are multiple devices matching '"); break;
    // The text is refused before the open, or a property section after it.
    case 21: documented = message.starts_with("Invalid data format ("); break;
    default: break;
    }
    if (!documented || ok != (error.code == 0))
        finding("the open answered outside its documented codes");
    if (!open)
        return 0;

    read_both_maps();
    const std::string first = save_state();
    close_device();
    if (!ovk_grabber_device_open_from_state(grabber, first.data(), first.size()))
        finding("its own save did not restore");
    if (save_state() != first)
        finding("its own save restored to another state");
    close_device();
    return 0;
}
