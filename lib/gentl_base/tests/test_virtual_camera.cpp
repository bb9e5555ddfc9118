// The consumer against the project's virtual camera producer, with scenarios
// and injected faults given through OVK_VIRTCAM_SCENARIO.

#include "consumer_test_support.h"
#include "gentl_consumer/gentl_discovery.h"
#include "gentl_consumer/gentl_genapi.h"
#include "gentl_consumer/gentl_transport_layer.h"
#include "gentl_consumer/gentl_url.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace consumer_test;
using namespace GenTL::Consumer;
namespace fs = std::filesystem;
using spdlog::level::err;
using spdlog::level::trace;
using spdlog::level::warn;

namespace {

// The variant's name goes into both the directory and the file: no-stacked gives
// virtcam-no-stacked/ovk-virtcam-no-stacked.cti below the build directory.
fs::path virtcam_cti(const std::string& variant = "")
{
    if (variant.empty())
        return fs::path(OVK_VIRTCAM_BINARY_DIR) / "virtcam" / "ovk-virtcam.cti";
    return fs::path(OVK_VIRTCAM_BINARY_DIR) / ("virtcam-" + variant) / ("ovk-virtcam-" + variant + ".cti");
}

// The producer keeps its state in a heap object reached from a global; once the
// library is unmapped LeakSanitizer sees that object as leaked. The tests keep
// every producer file they use mapped for the whole process, so a consumer's
// unload still closes the library (GCCloseLib, dlclose) but never unmaps it.
void pin(const fs::path& cti)
{
    static std::mutex mutex;
    static std::set<fs::path> pinned;
    std::lock_guard lock(mutex);
    // Each file is opened once and its handle is dropped on purpose, since closing it would undo
    // the pin. A failed dlopen takes the entry out again, so a later call retries.
    if (pinned.insert(cti).second && dlopen(cti.c_str(), RTLD_NOW) == nullptr)
        pinned.erase(cti);
}

std::string read_file(const fs::path& p)
{
    // Binary mode keeps the bytes unchanged for exact comparison. A file that cannot be opened
    // gives an empty string, which the caller has to check for.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns what the command writes to standard output. Its exit status is dropped, and a pipe that
// cannot be opened looks like empty output, so callers compare the text itself.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        // A read may return less than a full buffer, so the loop runs until nothing arrives;
        // appending by length keeps NUL bytes.
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
            out.append(buf, n);
        pclose(pipe);
    }
    return out;
}

// A producer, its transport layer and the first camera of the first interface;
// released in the order the holders of the consumer use: device, interface,
// transport layer, producer.
struct Camera {
    std::shared_ptr<gentl_dll> dll;
    // Optional because opening can stop at any stage; resetting a member that was never filled
    // does nothing, so a half-opened camera is released by the same destructor.
    std::optional<gentl_transport_layer> tl;
    std::optional<gentl_interface> iface;
    std::optional<gentl_device> device;

    ~Camera()
    {
        device.reset();
        iface.reset();
        tl.reset();
        dll.reset();
    }
};

// Runs the consumer against a real producer library. A test picks its scenario before it opens the
// camera, and the log capture lets it check what was reported along the way.
class VirtualCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so a build without the virtual camera
        // reports skipped tests instead of failed ones.
        if (!fs::exists(virtcam_cti()))
            GTEST_SKIP() << "virtual camera not built: " << virtcam_cti();
        pin(virtcam_cti());
        // The variants are optional builds; one that is absent is passed over here, and the test
        // that uses them checks again.
        for (const char* variant : {"no-initlib", "initlib-shared-fails", "no-stacked"})
            if (fs::exists(virtcam_cti(variant)))
                pin(virtcam_cti(variant));
    }
    // The environment belongs to the whole process, so a scenario left behind would shape the next
    // test's camera.
    void TearDown() override { unsetenv("OVK_VIRTCAM_SCENARIO"); }

    // The last argument allows overwriting, which tests that try several scenarios in a loop
    // depend on.
    void scenario(const std::string& json) { setenv("OVK_VIRTCAM_SCENARIO", json.c_str(), 1); }

    // Opens producer, transport layer, first interface and first device in turn, storing each
    // before the next is opened from it. On a failure it records the reason and returns null, and
    // the camera's destructor releases what was already open. Callers assert on the pointer before
    // they use it.
    std::unique_ptr<Camera> open_camera(const fs::path& cti = virtcam_cti(), bool count_objects = false)
    {
        auto cam = std::make_unique<Camera>();
        auto dll = gentl_dll::load(cti, 4, count_objects);
        // EXPECT with an explicit return, because the ASSERT macros return void and cannot be used
        // in a function with a result.
        EXPECT_TRUE(dll) << (dll ? "" : dll.error().message);
        if (!dll)
            return nullptr;
        cam->dll = *dll;
        auto tl = gentl_transport_layer::open(*cam->dll);
        EXPECT_TRUE(tl);
        if (!tl)
            return nullptr;
        cam->tl.emplace(std::move(*tl));
        auto iface = cam->tl->open_first_interface();
        EXPECT_TRUE(iface);
        if (!iface)
            return nullptr;
        cam->iface.emplace(std::move(*iface));
        auto dev = cam->iface->open_first_device(GenTL::DEVICE_ACCESS_EXCLUSIVE);
        EXPECT_TRUE(dev) << (dev ? "" : dev.error().message);
        if (!dev)
            return nullptr;
        cam->device.emplace(std::move(*dev));
        return cam;
    }

    LogCapture log;
};

// Tests below rely on the 64 by 48 size when they check the width, height and filled bytes of a
// frame.
const char* streaming_scenario = R"({"interfaces": [{"id": "GEV0", "type": "GEV", "devices": [
    {"serial": "1", "frame_rate": 0, "requires_acquisition_start": false, "width": 64, "height": 48,
     "camera_urls": ["xml"]}]}]})";

} // namespace

TEST_F(VirtualCamera, IsFoundThroughTheVariableAndDescribesItself)
{
    setenv("GENICAM_GENTL64_PATH", virtcam_cti().parent_path().c_str(), 1);
    bool local = false;
    auto files = find_cti_files(local);
    // Unset before the first assertion, which could leave the test early; TearDown clears only the
    // scenario variable.
    unsetenv("GENICAM_GENTL64_PATH");
    ASSERT_EQ(files, std::vector<fs::path>{virtcam_cti()});

    auto dll = gentl_dll::load(files.front(), 4, false);
    ASSERT_TRUE(dll);
    EXPECT_TRUE((*dll)->name());
    EXPECT_TRUE((*dll)->version());
    // A failed query turns into 0 and so fails the comparison as well.
    EXPECT_EQ((*dll)->gentl_version_major().value_or(0) > 0, true);
}

TEST_F(VirtualCamera, WalksFromProducerToDevices)
{
    auto dll = gentl_dll::load(virtcam_cti(), 4, false);
    ASSERT_TRUE(dll);
    auto tl = gentl_transport_layer::open(**dll);
    ASSERT_TRUE(tl);
    auto ifaces = tl->interface_ids();
    ASSERT_TRUE(ifaces);
    EXPECT_EQ(*ifaces, (std::vector<std::string>{"GEV0", "U3V0"}));
    {
        // The scope closes the device and then the interface before the transport layer is used
        // again below.
        auto gev = tl->open_interface("GEV0");
        ASSERT_TRUE(gev);
        EXPECT_EQ(gev->tl_type(), "GEV");
        auto devices = gev->device_ids();
        ASSERT_TRUE(devices);
        ASSERT_EQ(devices->size(), 2u);
        // Model, serial number and user name are asked of the interface by id, before any device
        // is open.
        EXPECT_EQ(gev->device_model(devices->front()), "VirtCam GEV 1000");
        EXPECT_EQ(gev->device_serial_number(devices->front()), "31000001");
        EXPECT_EQ(gev->device_user_defined_name(devices->back()), "right");
        auto dev = gev->open_device(devices->front(), GenTL::DEVICE_ACCESS_EXCLUSIVE);
        ASSERT_TRUE(dev) << dev.error().message;
        EXPECT_EQ(dev->serial_number(), "31000001");
        auto streams = dev->data_stream_ids();
        ASSERT_TRUE(streams);
        EXPECT_EQ(streams->size(), 1u);
    }
    auto sizes = tl->num_interfaces();
    EXPECT_EQ(sizes, 2u);
}

TEST_F(VirtualCamera, CameraDescriptionArrivesByteForByte)
{
    const auto plain = read_file(fs::path(OVK_SOURCE_DIR) / "tools/virtcam/xml/virtcam_camera.xml");
    ASSERT_FALSE(plain.empty());
    // Plain and zipped documents must give the same bytes, so the caller cannot tell which form
    // the camera served.
    for (const char* kind : {"xml", "zip", "XML_UPPER", "ZIP_UPPER", "zip_schema"}) {
        // Doubled braces are literal ones for the formatter; the single empty pair receives the
        // kind.
        scenario(fmt::format(R"({{"interfaces": [{{"id": "GEV0", "devices": [{{"serial": "1", "camera_urls": ["{}"]}}]}}]}})",
                             kind));
        auto cam = open_camera();
        ASSERT_TRUE(cam) << kind;
        auto port = cam->device->remote_port();
        ASSERT_TRUE(port);
        auto bytes = load_any_genicam_data(*port);
        ASSERT_TRUE(bytes) << kind << ": " << bytes.error().message;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), plain) << kind;
    }

    // The archive the producer serves, unpacked by the system's own tool.
    const auto zip = fs::path(OVK_VIRTCAM_BINARY_DIR) / "tools/virtcam/documents/virtcam_camera.zip";
    ASSERT_TRUE(fs::exists(zip)) << zip;
    // Without this check an absent unzip would show up only as empty output that differs from the
    // document.
    ASSERT_EQ(std::system("command -v unzip >/dev/null 2>&1"), 0) << "unzip is a listed dependency";
    EXPECT_EQ(run("unzip -p '" + zip.string() + "'"), plain);
}

TEST_F(VirtualCamera, UnusableUrlsAreSkipped)
{
    // The usable entry stands last, so the load succeeds only if each of the entries before it is
    // passed over.
    scenario(R"({"interfaces": [{"id": "GEV0", "devices": [{"serial": "1",
        "camera_urls": ["file", "http", "bad_address", "xml"]}]}]})");
    auto cam = open_camera();
    ASSERT_TRUE(cam);
    auto port = cam->device->remote_port();
    ASSERT_TRUE(port);
    auto bytes = load_any_genicam_data(*port);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(log.has(warn, "Failed to load GenICam data from File:usr/share/ovk-virtcam/virtcam_camera.xml, skipping"));
    // The formatter prints the address in decimal, so the expected line contains 2130706432.
    EXPECT_TRUE(log.has(warn, fmt::format("Failed to load GenICam data from Local:{}, skipping", 0x7F000000)));
}

TEST_F(VirtualCamera, StreamsFramesThroughTheStackedQuery)
{
    scenario(streaming_scenario);
    auto cam = open_camera();
    ASSERT_TRUE(cam);
    auto stream = cam->device->open_first_data_stream();
    ASSERT_TRUE(stream);
    auto payload = stream->payload_size();
    ASSERT_TRUE(payload);
    std::vector<gentl_buffer> buffers;
    for (int i = 0; i < 4; ++i) {
        // The user pointers are just the numbers 1 to 4, distinct and not null, so each buffer can
        // be recognised later; they are never dereferenced.
        auto b = stream->alloc_and_announce(*payload, reinterpret_cast<void*>(uintptr_t(i + 1)));
        ASSERT_TRUE(b);
        ASSERT_EQ(stream->queue_buffer(*b).code, 0);
        buffers.push_back(*b);
    }
    {
        // Registered before acquisition starts, so no frame can arrive without an event to report
        // it. The scope ends the registration before the stream is closed.
        auto event = stream->register_event(GenTL::EVENT_NEW_BUFFER);
        ASSERT_TRUE(event);
        auto size_max = event->size_max();
        ASSERT_TRUE(size_max);
        std::vector<uint8_t> data(*size_max);
        ASSERT_EQ(stream->start_acquisition(GENTL_INFINITE).code, 0);
        uint64_t last_id = 0;
        for (int frame = 0; frame < 20; ++frame) {
            // The finite timeout turns a stalled stream into a failed assertion instead of a test
            // that hangs.
            ASSERT_EQ(event->get_data(data.data(), data.size(), 5000).code, 0) << frame;
            GenTL::S_EVENT_NEW_BUFFER nb;
            // Copied out because the byte vector is not an object of the event type.
            std::memcpy(&nb, data.data(), sizeof nb);
            // Built anew from the delivered handle, so its cache starts empty and cannot hold
            // values of an earlier frame.
            gentl_buffer b(*cam->dll, stream->handle(), nb.BufferHandle);
            b.fetch_common_values();
            EXPECT_EQ(b.user_ptr(), nb.pUserPointer);
            EXPECT_EQ(b.width(), 64u);
            EXPECT_EQ(b.height(), 48u);
            // One byte per pixel: 64 times 48 is 3072.
            EXPECT_EQ(b.size_filled(), size_t{64 * 48});
            auto id = b.frame_id();
            ASSERT_TRUE(id);
            if (frame > 0) {
                // Ids must grow but need not be consecutive, so a dropped frame does not fail the
                // test.
                EXPECT_GT(*id, last_id);
            }
            last_id = *id;
            // Twenty frames pass through four buffers, so each one has to go back into the queue
            // or delivery would run dry.
            ASSERT_EQ(b.requeue().code, 0);
        }
        EXPECT_EQ(stream->is_grabbing(), true);
        // The order matters: acquisition stops, the flush takes the buffers out of the queues, and
        // only then are they revoked.
        EXPECT_EQ(stream->stop_acquitition().code, 0);
        EXPECT_EQ(stream->flush(GenTL::ACQ_QUEUE_ALL_DISCARD).code, 0);
        for (size_t i = 0; i < buffers.size(); ++i) {
            void* user = nullptr;
            EXPECT_EQ(buffers[i].revoke(user).code, 0);
            // Revoking hands back the pointer given at announcement, here 1 for the first buffer
            // and 4 for the last.
            EXPECT_EQ(user, reinterpret_cast<void*>(uintptr_t(i + 1)));
        }
    }
    EXPECT_EQ(log.at_level(err), 0u);
}

TEST_F(VirtualCamera, KillEndsAnInfiniteWait)
{
    scenario(streaming_scenario);
    auto cam = open_camera();
    ASSERT_TRUE(cam);
    auto stream = cam->device->open_first_data_stream();
    ASSERT_TRUE(stream);
    auto event = stream->register_event(GenTL::EVENT_NEW_BUFFER);
    ASSERT_TRUE(event);
    // Starts at 1, a value that is neither success nor one of the negative error codes, so the
    // loop below can tell that the wait has not returned yet.
    std::atomic<int32_t> code{1};
    std::atomic<bool> started{false};
    std::thread waiter([&] {
        uint8_t data[64];
        started = true;
        code = event->get_data(data, sizeof data, GENTL_INFINITE).code;
    });
    while (!started)
        std::this_thread::yield();
    // The wait has no frame to return; kill until it has gone (the first kill
    // may come before the waiter is inside the producer).
    for (int i = 0; i < 200 && code == 1; ++i) {
        EXPECT_EQ(event->kill().code, 0);
        // With 200 rounds of 5 milliseconds, the kills go on for about a second at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiter.join();
    EXPECT_EQ(code.load(), GenTL::GC_ERR_ABORT);
    EXPECT_EQ(log.at_level(err), 0u);
    auto lines = log.lines();
    // Only the start of the line is compared, since the rest is the producer's own text for the
    // abort.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogLine& l) {
        return l.level == trace && l.text.starts_with("EventGetData returned ");
    }));
}

TEST_F(VirtualCamera, InjectedFaultsReachTheCallerWithTheirChecks)
{
    // Three devices and four faults, each tied to an entry point and some to a command or index as
    // well. None of them stops the camera from opening, because the first device has index 0 and
    // the failing id has index 1.
    scenario(R"({"interfaces": [{"id": "GEV0", "devices": [{"serial": "1"}, {"serial": "2"}, {"serial": "3"}]}],
      "faults": [
        {"entry": "IFGetDeviceID", "command": 1, "kind": "fail", "code": -1017},
        {"entry": "DevGetInfo", "command": 7, "kind": "unterminated"},
        {"entry": "TLGetInfo", "command": 1, "kind": "wrong_type", "type": 8},
        {"entry": "DSQueueBuffer", "kind": "fail", "code": -1006, "text": ""}
      ]})");
    auto cam = open_camera();
    ASSERT_TRUE(cam);

    auto vendor = cam->tl->vendor();
    ASSERT_FALSE(vendor);
    EXPECT_EQ(vendor.error(), (GenTL::Error{-1019, "TLGetInfo: Datatype mismatch, expected 1, got 8"}));

    auto ids = cam->iface->device_ids();
    ASSERT_TRUE(ids);
    // One failing id costs only that device: two of three remain, and a warning names the index.
    EXPECT_EQ(ids->size(), 2u);
    EXPECT_TRUE(log.has(warn, "Failed to get device_id for index 1, skipping"));

    auto serial = cam->device->serial_number();
    ASSERT_FALSE(serial);
    EXPECT_EQ(serial.error(), (GenTL::Error{-1019, "DevGetInfo returned unterminated string"}));

    auto stream = cam->device->open_first_data_stream();
    ASSERT_TRUE(stream);
    auto payload = stream->payload_size();
    ASSERT_TRUE(payload);
    auto buffer = stream->alloc_and_announce(*payload, nullptr);
    ASSERT_TRUE(buffer);
    log.clear();
    auto queued = stream->queue_buffer(*buffer);
    EXPECT_EQ(queued.code, -1006);
    EXPECT_TRUE(log.has(err, "DSQueueBuffer returned Invalid Handle"));
    void* user = nullptr;
    // The queue call was refused, so the buffer is in no queue and can be revoked without a flush.
    EXPECT_EQ(buffer->revoke(user).code, 0);
}

TEST_F(VirtualCamera, BuildVariantsAndLoadModes)
{
    const auto no_initlib = virtcam_cti("no-initlib");
    if (fs::exists(no_initlib)) {
        // Mode 2 calls GCInitLib and is refused; the same file loads in mode 4, which uses the
        // shared entry.
        auto dll = gentl_dll::load(no_initlib, 2, false);
        ASSERT_FALSE(dll);
        EXPECT_EQ(dll.error(), (GenTL::Error{-1001, "Function GCInitLib not found in " + no_initlib.string()}));
        EXPECT_TRUE(gentl_dll::load(no_initlib, 4, false));
    }
    const auto fails = virtcam_cti("initlib-shared-fails");
    if (fs::exists(fails)) {
        auto dll = gentl_dll::load(fails, 4, false);
        ASSERT_FALSE(dll);
        EXPECT_EQ(dll.error().message, "GCInitLibShared failed");
        // The code is chosen by the producer, so the test asks only that it is not 0.
        EXPECT_NE(dll.error().code, 0);
    }
    const auto no_stacked = virtcam_cti("no-stacked");
    if (fs::exists(no_stacked)) {
        scenario(streaming_scenario);
        auto cam = open_camera(no_stacked);
        ASSERT_TRUE(cam);
        // A producer without the stacked query still opens down to the device; the entry is simply
        // null.
        EXPECT_EQ(cam->dll->DSGetBufferInfoStacked, nullptr);
    }
}

TEST_F(VirtualCamera, ReleasingInOrderLeavesTheProducerNothing)
{
    scenario(streaming_scenario);
    {
        // With counting switched on, releasing the producer logs an error for objects that remain,
        // so a log without errors shows that all were given back.
        auto cam = open_camera(virtcam_cti(), true);
        ASSERT_TRUE(cam);
        auto stream = cam->device->open_first_data_stream();
        ASSERT_TRUE(stream);
        auto event = stream->register_event(GenTL::EVENT_NEW_BUFFER);
        ASSERT_TRUE(event);
        auto device_event = cam->device->register_event(GenTL::EVENT_ERROR);
        ASSERT_TRUE(device_event);
        auto port = cam->device->remote_port();
        ASSERT_TRUE(port);
        log.clear();
        // Events first, then the stream; the camera releases device, interface,
        // transport layer and producer in that order.
        device_event = std::unexpected(GenTL::Error{});
        // Assigning an error destroys the value held, which unregisters the event or closes the
        // stream at this point and not at the end of the scope.
        event = std::unexpected(GenTL::Error{});
        stream = std::unexpected(GenTL::Error{});
    }
    // Read after the scope, because the count of remaining objects is taken when the producer is
    // released.
    auto lines = log.lines();
    for (const auto& l : lines)
        EXPECT_NE(l.level, err) << l.text;
}

TEST_F(VirtualCamera, RemoteDocumentBindsToTheCamerasPort)
{
    for (const char* kind : {"xml", "zip"}) {
        scenario(fmt::format(R"({{"interfaces": [{{"id": "GEV0", "devices": [{{"serial": "1", "camera_urls": ["{}"]}}]}}]}})",
                             kind));
        auto cam = open_camera();
        ASSERT_TRUE(cam);
        auto genapi = cam->device->open_remote_genapi();
        ASSERT_TRUE(genapi) << kind << ": " << genapi.error().message;
        ASSERT_NE((*genapi)->document(), nullptr);
        auto port_name = (*genapi)->port().port_name();
        ASSERT_TRUE(port_name);
        // The name the camera reports for its port must belong to a Port node in the document, or
        // the two would not refer to each other.
        EXPECT_NE((*genapi)->document()->find_node_of_type(*port_name, GenICam::NodeType_t::Port), nullptr);
        // The document goes before the device that serves its port.
        genapi->reset();
    }
}
