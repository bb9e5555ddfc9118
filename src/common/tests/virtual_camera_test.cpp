// Property files of the virtual camera, through the GenTL consumer: a saved
// file edited with jq changes exactly the edited features when loaded back.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <dlfcn.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_genapi.h"
#include "gentl_consumer/gentl_transport_layer.h"
#include "property_test_support.h"

using namespace proptest;
using namespace GenTL::Consumer;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The build directory is fixed at compile time, so the test looks for the producer of its own
// build.
fs::path virtcam_cti()
{
    return fs::path(OVK_BINARY_DIR) / "virtcam" / "ovk-virtcam.cti";
}

// The camera's document bound to its remote port, as the device instance holds it.
class GenApiBackend final : public ovk::impl::GenICamBackend {
public:
    explicit GenApiBackend(std::unique_ptr<gentl_genapi> g) : genapi_(std::move(g)) {}
    GenICam::IGenICamDoc* document() override { return genapi_->document(); }

private:
    std::unique_ptr<gentl_genapi> genapi_;
};

// get_weak_ref relies on shared_from_this, so an instance has to be owned by a shared_ptr, as
// open_camera arranges with make_shared. Without one the call throws.
class CameraMap final : public ovk::impl::PropertyMapImpl, public std::enable_shared_from_this<CameraMap> {
public:
    explicit CameraMap(std::shared_ptr<ovk::impl::GenICamBackend> b) : PropertyMapImpl(std::move(b)) {}
    std::weak_ptr<IPropertyMap> get_weak_ref() override { return shared_from_this(); }
};

// Holds one open camera from the library down to the property map. Each level is opened from the
// one before it, so the destructor closes them in reverse: the handle and the map with its
// document go first, while the device still exists, and the library goes last. A camera that was
// opened only partly is fine too, since resetting an empty member does nothing and a NULL handle
// is accepted.
struct Camera {
    std::shared_ptr<gentl_dll> dll;
    std::optional<gentl_transport_layer> tl;
    std::optional<gentl_interface> iface;
    std::optional<gentl_device> device;
    std::shared_ptr<CameraMap> map;
    OVK_PROPERTY_MAP* handle = nullptr;

    ~Camera()
    {
        ovk_propmap_unref(handle);
        map.reset();
        device.reset();
        iface.reset();
        tl.reset();
        dll.reset();
    }
};

// Opens the levels one after another and returns null at the first that fails. What was opened
// until then is closed by the Camera destructor as the unique_ptr goes away.
std::unique_ptr<Camera> open_camera()
{
    auto cam = std::make_unique<Camera>();
    auto dll = gentl_dll::load(virtcam_cti(), 4, false);
    if (!dll)
        return nullptr;
    cam->dll = *dll;
    auto tl = gentl_transport_layer::open(*cam->dll);
    if (!tl)
        return nullptr;
    cam->tl.emplace(std::move(*tl));
    auto iface = cam->tl->open_first_interface();
    if (!iface)
        return nullptr;
    cam->iface.emplace(std::move(*iface));
    auto dev = cam->iface->open_first_device(GenTL::DEVICE_ACCESS_EXCLUSIVE);
    if (!dev)
        return nullptr;
    cam->device.emplace(std::move(*dev));
    auto port = cam->device->remote_port();
    if (!port)
        return nullptr;
    auto genapi = gentl_genapi::loadDocument(*port);
    if (!genapi)
        return nullptr;
    cam->map = std::make_shared<CameraMap>(std::make_shared<GenApiBackend>(std::move(*genapi)));
    // The handle holds a weak reference, so the map stays alive through cam->map. The destructor
    // drops the handle with ovk_propmap_unref.
    cam->handle = new ovk::c_interface::OVK_PROPERTY_MAP(cam->map->get_weak_ref());
    return cam;
}

std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The return value is the raw status of the shell, so callers compare it with 0 and read nothing
// more from it.
int run(const std::string& command)
{
    return std::system(command.c_str());
}

} // namespace

TEST(VirtualCameraFile, EditedWithJqChangesExactlyTheEditedFeatures)
{
    if (!fs::exists(virtcam_cti()))
        GTEST_SKIP() << "virtual camera not built: " << virtcam_cti();
    // The producer keeps global state; keep it mapped for the whole run.
    dlopen(virtcam_cti().c_str(), RTLD_NOW);
    const fs::path dir = fs::temp_directory_path() / ("ovk_vc_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path saved = dir / "saved.json", edited = dir / "edited.json", again = dir / "again.json";

    json before;
    {
        // This block closes the camera at its end. It has to, because the device is opened for
        // exclusive access and is opened again below.
        auto cam = open_camera();
        ASSERT_TRUE(cam);
        ASSERT_TRUE(ovk_propmap_serialize_to_file(cam->handle, saved.c_str())) << last_message();
        before = json::parse(read_text(saved));
        ASSERT_TRUE(before.contains("Width")) << before.dump();
    }
    // The file is plain JSON for the usual tools.
    ASSERT_EQ(run("python3 -m json.tool " + saved.string() + " > /dev/null"), 0);
    if (run("command -v jq > /dev/null") != 0)
        GTEST_SKIP() << "jq not installed";
    const int64_t width = before["Width"].get<int64_t>();
    // The new value must differ from the saved one or the edit would prove nothing: 64 becomes
    // 128, and any other width, such as 640, becomes 64.
    const int64_t new_width = width == 64 ? 128 : 64;
    ASSERT_EQ(run("jq '.Width = " + std::to_string(new_width) + "' " + saved.string() + " > " + edited.string()), 0);

    auto cam = open_camera();
    ASSERT_TRUE(cam);
    // Loading the unedited file keeps every value and saves the same bytes.
    ASSERT_TRUE(ovk_propmap_deserialize_from_file(cam->handle, saved.c_str())) << last_message();
    ASSERT_TRUE(ovk_propmap_serialize_to_file(cam->handle, again.c_str()));
    EXPECT_EQ(read_text(again), read_text(saved));

    // jq may lay the file out differently, so from here on parsed JSON is compared and not bytes.
    ASSERT_TRUE(ovk_propmap_deserialize_from_file(cam->handle, edited.c_str())) << last_message();
    ASSERT_TRUE(ovk_propmap_serialize_to_file(cam->handle, again.c_str()));
    json after = json::parse(read_text(again));
    json expected = before;
    expected["Width"] = new_width;
    // The expected document is the first save with Width alone replaced, so a side effect on any
    // other saved feature fails too. The diff then names the members that differ.
    EXPECT_EQ(after, expected) << json::diff(expected, after).dump();
    fs::remove_all(dir);
}
