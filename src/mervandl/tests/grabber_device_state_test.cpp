// The device-state document: saved, restored into a fresh grabber, saved again.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "grabber_test_support.h"
#include "replacing_save.h"

using namespace ovk::test;

namespace {

// Saves the state of a virtual camera as JSON, to memory or to a file, and opens grabbers from
// such documents, whole, edited or damaged. The fixture's helpers save through the C interface and
// read or write single camera features, so a test can change the camera, restore, and compare both
// feature values and the text of a new save. A device can be open in one grabber at a time and a
// restore opens the device itself, so the tests close it before each restore that should succeed.
// A restore that could not set every feature fails and still leaves the device open, unlike one
// that could not read the document or find the device.
std::string read_text(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The save takes its memory from the caller's function. Using malloc here is what lets
// save_to_memory release the result with free.
void* allocate_with_malloc(size_t size) { return std::malloc(size); }
// Makes the allocation fail on demand, to reach the save's out-of-memory path.
void* allocate_nothing(size_t) { return nullptr; }

// The start() below hides the one of GrabberTest, so every test of this fixture gets the slower
// camera without asking for it.
struct DeviceStateTest : GrabberTest {
    // At 500 frames per second the camera's default exposure could not be
    // written back; 100 leaves room for it.
    void start()
    {
        auto world = one_camera_world();
        world["interfaces"][0]["devices"][0]["frame_rate"] = 100;
        GrabberTest::start(world);
    }
    // Returns a copy and frees the C buffer, so callers own nothing. The check is an EXPECT
    // because a fatal assertion cannot be used in a function that returns a value.
    std::string save_to_memory(OVK_GRABBER* g)
    {
        void* data = nullptr;
        size_t size = 0;
        EXPECT_TRUE(ovk_grabber_device_save_state(g, allocate_with_malloc, &data, &size)) << last_error().text;
        std::string text(static_cast<const char*>(data), size);
        std::free(data);
        return text;
    }
    int64_t camera_int(OVK_GRABBER* g, const char* name)
    {
        MapHandle map;
        EXPECT_TRUE(ovk_grabber_device_get_property_map(g, map.out()));
        int64_t v = -1;
        EXPECT_TRUE(ovk_propmap_get_value_int64(map.get(), name, &v)) << name;
        return v;
    }
    // A failed ASSERT leaves this helper only, not the test that called it, which goes on with the
    // old value.
    void set_camera_int(OVK_GRABBER* g, const char* name, int64_t v)
    {
        MapHandle map;
        ASSERT_TRUE(ovk_grabber_device_get_property_map(g, map.out()));
        ASSERT_TRUE(ovk_propmap_set_value_int64(map.get(), name, v)) << last_error().text;
    }
};

TEST_F(DeviceStateTest, RoundTripIsByteIdenticalAndAJqEditRestoresExactlyThatFeature)
{
    start();
    open_first();
    // 48 by 40 differs from the 64 by 48 written back before the restore, so the values read later
    // can only come from the document.
    set_camera_int(grabber, "Width", 48);
    set_camera_int(grabber, "Height", 40);
    const auto file = dir_ / "state.json";
    ASSERT_TRUE(ovk_grabber_device_save_state_to_file(grabber, file.c_str())) << last_error().text;
    const std::string saved = read_text(file);
    // Both ways of saving must give the same bytes, which lets the later comparisons use the
    // in-memory form.
    EXPECT_EQ(saved, save_to_memory(grabber));

    // The envelope: sorted members, two blanks per level, nothing after the brace.
    const auto doc = nlohmann::json::parse(saved);
    // The JSON library keeps object members sorted, so printing the parsed document again gives
    // the same bytes only if the save was sorted and indented the same way.
    EXPECT_EQ(doc.dump(2), saved);
    EXPECT_EQ(saved.back(), '}');
    // A search backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(saved.rfind("{\n  \"device\": {\n    \"model_name\": \"Cam A\",\n    \"serial\": \"31000001\",\n", 0), 0u);
    EXPECT_TRUE(doc.contains("driver_properties"));
    EXPECT_EQ(doc["properties"]["Width"], 48);

    // Restored into a fresh grabber (the device has its defaults again after a close).
    ASSERT_TRUE(ovk_grabber_device_close(grabber));
    OVK_GRABBER* fresh = nullptr;
    ASSERT_TRUE(ovk_grabber_create(&fresh));
    open_first();
    set_camera_int(grabber, "Width", 64);
    set_camera_int(grabber, "Height", 48);
    // The first grabber has to let go of the camera before the fresh one can open it.
    ASSERT_TRUE(ovk_grabber_device_close(grabber));
    ASSERT_TRUE(ovk_grabber_device_open_from_state_file(fresh, file.c_str())) << last_error().text;
    EXPECT_EQ(last_error().code, 0);
    EXPECT_EQ(camera_int(fresh, "Width"), 48);
    EXPECT_EQ(camera_int(fresh, "Height"), 40);
    // Saving after the restore gives the first save byte for byte, so nothing was lost or
    // reformatted on the way.
    EXPECT_EQ(save_to_memory(fresh), saved);

    // A jq edit of one feature changes exactly that feature.
    const auto edited = dir_ / "edited.json";
    // Needs jq on the machine that runs the test. The option -j leaves out the final newline, as
    // the save does.
    const std::string cmd = "jq -j '.properties.Height = 32' '" + file.string() + "' > '" + edited.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(ovk_grabber_device_close(fresh));
    ASSERT_TRUE(ovk_grabber_device_open_from_state_file(fresh, edited.c_str())) << last_error().text;
    EXPECT_EQ(camera_int(fresh, "Height"), 32);
    auto after = nlohmann::json::parse(save_to_memory(fresh));
    // Compared as parsed documents, so formatting plays no part. Only Height may differ, 32
    // instead of 40; Width must still be 48.
    auto expected = doc;
    expected["properties"]["Height"] = 32;
    EXPECT_EQ(after, expected);
    ASSERT_TRUE(ovk_grabber_device_close(fresh));
    ovk_grabber_unref(fresh);
}

TEST_F(DeviceStateTest, LoadFailures)
{
    start();
    open_first();
    const std::string saved = save_to_memory(grabber);
    ASSERT_TRUE(ovk_grabber_device_close(grabber));
    auto doc = nlohmann::json::parse(saved);

    struct Case {
        const char* name;
        std::string text;
        int32_t code;
        const char* message_start;
    };
    auto without_serial = doc;
    // The serial must be present even though its value does not select the device, as the changed
    // serial further down shows.
    without_serial["device"].erase("serial");
    auto elsewhere = doc;
    // This document is well formed but names no known device, so it gets past the parser and fails
    // at the open. The message still takes model and serial from the document.
    elsewhere["device"]["unique_name"] = "nobody";
    const Case cases[] = {
        {"empty", "", 21, "Invalid data format ("},
        {"not json", "hello", 21, "Invalid data format ("},
        {"comment", "/* x */" + saved, 21, "Invalid data format ("},
        {"trailing text", saved + "x", 21, "Invalid data format ("},
        {"array", "[1]", 21, "Invalid data format ("},
        {"no serial", without_serial.dump(), 21, "Invalid data format ("},
        {"unknown device", elsewhere.dump(), 16, "Failed to open device 'Cam A' (31000001)"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ovk_grabber_device_open_from_state(grabber, c.text.data(), c.text.size())) << c.name;
        EXPECT_EQ(last_error().code, c.code) << c.name;
        // Only the start is compared, since details of the particular failure may follow it.
        EXPECT_EQ(last_message().rfind(c.message_start, 0), 0u) << c.name << ": " << last_message();
        // The grabber must stay closed after each failure, or the next case would be refused for
        // its state instead of its text.
        EXPECT_FALSE(ovk_grabber_is_device_open(grabber)) << c.name;
    }

    // Missing sections restore nothing there; serial and model do not choose the device.
    auto bare = doc;
    bare.erase("properties");
    bare.erase("driver_properties");
    bare["device"]["serial"] = "other";
    const std::string bare_text = bare.dump();
    ASSERT_TRUE(ovk_grabber_device_open_from_state(grabber, bare_text.data(), bare_text.size())) << last_error().text;
    // Even a good document is refused while a device is open, with a text that differs from the
    // one ovk_grabber_device_open gives for the same code.
    EXPECT_FALSE(ovk_grabber_device_open_from_state(grabber, saved.data(), saved.size()));
    EXPECT_EQ(last_error().code, 3);
    EXPECT_EQ(last_message(), "This grabber has an opened device");
    // The file is read before anything else.
    EXPECT_FALSE(ovk_grabber_device_open_from_state_file(grabber, (dir_ / "missing.json").c_str()));
    // The device is still open, so a state check made first would have given code 3. Any other
    // code shows that the missing file was noticed before.
    EXPECT_NE(last_error().code, 3);
    ASSERT_TRUE(ovk_grabber_device_close(grabber));

    // A read-only feature in both sections: code 34 with both reports, and the device is open.
    auto readonly = doc;
    readonly["properties"]["DeviceVendorName"] = "Somebody";
    readonly["driver_properties"]["DeviceVendorName"] = "Somebody";
    const std::string ro_text = readonly.dump();
    EXPECT_FALSE(ovk_grabber_device_open_from_state(grabber, ro_text.data(), ro_text.size()));
    EXPECT_EQ(last_error().code, 34);
    const std::string msg = last_message();
    EXPECT_NE(msg.find("Not all device properties could be set"), std::string::npos) << msg;
    // The driver's report follows the device's in the same message, so a failure in the first
    // section does not stop the second from being tried.
    EXPECT_NE(msg.find(". Not all driver properties could be set"), std::string::npos) << msg;
    EXPECT_TRUE(ovk_grabber_is_device_open(grabber));
}

// The fuzzer's input: a frame rate far above what the exposure of 5000 us
// allows. Accepting it left a state whose own save could not be restored (the
// rate is written first, and the exposure is then above its maximum). The
// camera refuses the rate, the restore reports it, and the save restores.
TEST_F(DeviceStateTest, FrameRateAboveTheExposureIsRefusedAndTheSaveRestores)
{
    start();
    const auto fixture = std::filesystem::path(OVK_SOURCE_DIR) / "src/mervandl/tests/data" /
                         "device_state_frame_rate_above_exposure.json";
    EXPECT_FALSE(ovk_grabber_device_open_from_state_file(grabber, fixture.c_str()));
    EXPECT_EQ(last_error().code, 34);
    // The quoted object closes right after the rate, so it was the only camera feature refused. An
    // exposure of 5000 us fits at most 200 times into a second, far from 11100.
    EXPECT_NE(last_message().find("Properties not set: '{\"AcquisitionFrameRate\":11100.0}'"), std::string::npos)
        << last_message();
    ASSERT_TRUE(ovk_grabber_is_device_open(grabber));

    // A high rate with a short enough exposure is reached: the exposure goes
    // first, the rate in the next pass.
    auto fast = nlohmann::json::parse(save_to_memory(grabber));
    // At 15000 frames per second a frame lasts about 66.7 us, which leaves room for an exposure of
    // 50 us but not for 5000 us. The rate can therefore be accepted only once the shorter exposure
    // is in place.
    fast["properties"]["AcquisitionFrameRate"] = 15000.0;
    fast["properties"]["ExposureTime"] = 50.0;
    const std::string fast_text = fast.dump();

    // Both strings are made before the loop body runs, so the save happens while the device is
    // still open.
    for (const std::string& state : {save_to_memory(grabber), fast_text}) {
        ASSERT_TRUE(ovk_grabber_device_close(grabber));
        ASSERT_TRUE(ovk_grabber_device_open_from_state(grabber, state.data(), state.size())) << last_error().text;
        const std::string saved = save_to_memory(grabber);
        // The edited state was printed without indentation, so it is compared by content. The
        // second round starts from a real save and can be compared by bytes.
        EXPECT_EQ(nlohmann::json::parse(saved), nlohmann::json::parse(state));
        ASSERT_TRUE(ovk_grabber_device_close(grabber));
        ASSERT_TRUE(ovk_grabber_device_open_from_state(grabber, saved.data(), saved.size())) << last_error().text;
        EXPECT_EQ(save_to_memory(grabber), saved);
    }
}

TEST_F(DeviceStateTest, SaveFailures)
{
    start();
    void* data = reinterpret_cast<void*>(1);
    size_t size = 0;
    EXPECT_FALSE(ovk_grabber_device_save_state(grabber, allocate_with_malloc, &data, &size));
    EXPECT_EQ(last_error().code, 3);
    EXPECT_EQ(last_message(), "No device opened");
    EXPECT_EQ(data, reinterpret_cast<void*>(1)); // no allocator call
    // The missing device is noticed before the file is created, so no empty file is left behind.
    EXPECT_FALSE(ovk_grabber_device_save_state_to_file(grabber, (dir_ / "none.json").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none.json"));

    open_first();
    EXPECT_FALSE(ovk_grabber_device_save_state(grabber, allocate_nothing, &data, &size));
    EXPECT_EQ(last_error().code, 4);
    EXPECT_EQ(last_message(), "Allocation function returned NULL");
    // Unlike the refusal without a device, a failed allocation does write the out parameter,
    // replacing the marker with null.
    EXPECT_EQ(data, nullptr);
    // One argument is null at a time while a device is open, so each message can have only one
    // cause.
    EXPECT_FALSE(ovk_grabber_device_save_state(nullptr, allocate_with_malloc, &data, &size));
    EXPECT_EQ(last_message(), "pGrabber == NULL");
    EXPECT_FALSE(ovk_grabber_device_save_state(grabber, nullptr, &data, &size));
    EXPECT_EQ(last_message(), "alloc == NULL");
    EXPECT_FALSE(ovk_grabber_device_save_state(grabber, allocate_with_malloc, nullptr, &size));
    EXPECT_EQ(last_message(), "ppData == NULL");
    EXPECT_FALSE(ovk_grabber_device_save_state(grabber, allocate_with_malloc, &data, nullptr));
    EXPECT_EQ(last_message(), "data_size == NULL");
}

TEST_F(DeviceStateTest, AFailedSaveKeepsTheEarlierFile)
{
    start();
    open_first();
    ovk::test::check_replacing_save(
        dir_ / "replace",
        [&](const std::filesystem::path& p) {
            // The result is kept first and the error read right after, before another call can
            // change it.
            const bool ok = ovk_grabber_device_save_state_to_file(grabber, p.c_str());
            return ovk::test::save_outcome{ok, last_error().code, last_error().text};
        },
        {save_to_memory(grabber), 201, "Failed to write file"});
}

} // namespace
