/*
 * Runs the consumer's transport layer, interface, device and stream wrappers against a fake
 * producer whose entry points answer from one global script. The fixture resets the script,
 * installs the hooks, loads the library and opens a transport layer before a test body runs. Tests
 * then change the script or replace single hooks, call a wrapper and check its result or error,
 * the captured log lines and the call counters. Interfaces, devices and streams take their
 * identifiers from the same list, so a test that goes down a level reuses that list or rewrites it
 * between opens.
 */
#include "consumer_test_support.h"
#include "gentl_consumer/gentl_transport_layer.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

using namespace consumer_test;
using namespace GenTL::Consumer;
using spdlog::level::err;
using spdlog::level::warn;

namespace {

// The scripted module tree: one transport layer, its interfaces, their devices.
struct Script {
    // The length doubles as the module count reported by the interface, device and stream count
    // hooks.
    std::vector<std::string> ids;   // identifiers handed out by the id entry points
    std::set<uint32_t> broken_ids;  // indices whose id read fails
    // A non-zero value makes both refresh hooks, for interfaces and for devices, fail with that
    // code.
    GenTL::GC_ERROR update_result = 0;
    GenTL::GC_ERROR count_result = 0;
    int id_calls = 0;
    int close_calls = 0;
    // Answered by TLClose, IFClose and DevClose; DSClose succeeds whatever stands here.
    GenTL::GC_ERROR close_result = 0;
    int32_t last_access = 0;
    bool null_stream = false;
    // Information answers by command.
    std::map<int32_t, std::pair<GenTL::INFO_DATATYPE, std::string>> info;
    // A second answer of another size (IFGetInfo check).
    std::optional<size_t> second_size;
    int open_stream_calls = 0;
};
// Global because the hooks capture nothing and have no other way to reach the state of the running
// test.
Script script;

// Plays the two-call protocol: a null buffer asks for the size, a second call fetches the bytes.
// "if0" with its terminator is announced as 4 and then copied. The copy is limited to the caller's
// size, while the size reported back is the identifier's full length.
GenTL::GC_ERROR id_answer(uint32_t index, char* buffer, size_t* size)
{
    ++script.id_calls;
    // The range check lets a count hook announce more modules than there are identifiers: the
    // surplus indices fail just like the broken ones.
    if (script.broken_ids.contains(index) || index >= script.ids.size())
        return fail(GenTL::GC_ERR_INVALID_INDEX, "no such index");
    const std::string& id = script.ids[index];
    if (buffer == nullptr) {
        *size = id.size();
        return 0;
    }
    std::memcpy(buffer, id.data(), std::min(*size, id.size()));
    *size = id.size();
    return 0;
}

// Looks up the command and leaves type, size and data to the answer helper. A command without an
// entry fails with GC_ERR_NOT_AVAILABLE, so a fresh script offers no information until a test adds
// some.
GenTL::GC_ERROR info_answer(int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size)
{
    // The key is the bare command number, so commands of different modules with equal numbers
    // share one entry. Tests therefore set the entry right before they read it.
    auto it = script.info.find(command);
    if (it == script.info.end())
        return fail(GenTL::GC_ERR_NOT_AVAILABLE);
    auto rc = answer(it->second.first, it->second.second, type, buffer, size);
    // The size is replaced after the answer is written and only when a buffer was passed. The size
    // query stays truthful, and just the data read disagrees with it.
    if (buffer != nullptr && script.second_size)
        *size = *script.second_size;
    return rc;
}

// Identifier sizes include the terminator, so z("cam") is 4 bytes long. The zero has to be added
// as a one-character string, since appending the literal "\0" would add nothing.
std::string z(const std::string& s) { return s + std::string(1, '\0'); }

// Holds a loaded fake producer and an open transport layer. Lower modules are opened by the tests
// themselves, as local results that close before TearDown runs.
class ModuleWrappers : public FakeProducerTest {
protected:
    void SetUp() override
    {
        FakeProducerTest::SetUp();
        // Drops answers, failure codes and counters of the preceding test. The hooks read the
        // script when called, so a test can still change it after SetUp.
        script = Script{};
        hooks->TLOpen = [](GenTL::TL_HANDLE* h) { return *h = handle_value(0x10), GenTL::GC_ERROR{0}; };
        // The comma operator counts the call before the answer is chosen, so a failing close is
        // counted too.
        hooks->TLClose = [](GenTL::TL_HANDLE) { return ++script.close_calls, script.close_result ? fail(script.close_result) : 0; };
        hooks->TLUpdateInterfaceList = [](GenTL::TL_HANDLE, GenTL::bool8_t* changed, uint64_t timeout) {
            // Pins the arguments of the refresh: no interest in the changed flag, and a timeout of
            // 1000. The device refresh hook below accepts whatever it is given.
            EXPECT_EQ(changed, nullptr);
            EXPECT_EQ(timeout, 1000u);
            return script.update_result ? fail(script.update_result) : 0;
        };
        hooks->TLGetNumInterfaces = [](GenTL::TL_HANDLE, uint32_t* n) {
            if (script.count_result)
                return fail(script.count_result);
            *n = static_cast<uint32_t>(script.ids.size());
            return GenTL::GC_ERROR{0};
        };
        hooks->TLGetInterfaceID = [](GenTL::TL_HANDLE, uint32_t i, char* b, size_t* s) { return id_answer(i, b, s); };
        hooks->TLOpenInterface = [](GenTL::TL_HANDLE, const char*, GenTL::IF_HANDLE* h) {
            return *h = handle_value(0x20), GenTL::GC_ERROR{0};
        };
        hooks->TLGetInfo = [](GenTL::TL_HANDLE, GenTL::TL_INFO_CMD c, GenTL::INFO_DATATYPE* t, void* b, size_t* s) {
            return info_answer(c, t, b, s);
        };
        hooks->IFClose = [](GenTL::IF_HANDLE) { return ++script.close_calls, script.close_result ? fail(script.close_result) : 0; };
        hooks->IFUpdateDeviceList = [](GenTL::IF_HANDLE, GenTL::bool8_t*, uint64_t) {
            return script.update_result ? fail(script.update_result) : 0;
        };
        hooks->IFGetNumDevices = [](GenTL::IF_HANDLE, uint32_t* n) {
            if (script.count_result)
                return fail(script.count_result);
            *n = static_cast<uint32_t>(script.ids.size());
            return GenTL::GC_ERROR{0};
        };
        hooks->IFGetDeviceID = [](GenTL::IF_HANDLE, uint32_t i, char* b, size_t* s) { return id_answer(i, b, s); };
        // The identifier goes unchecked, so a test may open "d" without listing it. The access
        // flags are kept to show that the wrapper passes them on.
        hooks->IFOpenDevice = [](GenTL::IF_HANDLE, const char*, GenTL::DEVICE_ACCESS_FLAGS a, GenTL::DEV_HANDLE* h) {
            script.last_access = a;
            return *h = handle_value(0x30), GenTL::GC_ERROR{0};
        };
        hooks->IFGetInfo = [](GenTL::IF_HANDLE, GenTL::INTERFACE_INFO_CMD c, GenTL::INFO_DATATYPE* t, void* b,
                              size_t* s) { return info_answer(c, t, b, s); };
        hooks->IFGetDeviceInfo = [](GenTL::IF_HANDLE, const char*, GenTL::DEVICE_INFO_CMD c, GenTL::INFO_DATATYPE* t,
                                    void* b, size_t* s) { return info_answer(c, t, b, s); };
        hooks->DevClose = [](GenTL::DEV_HANDLE) { return ++script.close_calls, script.close_result ? fail(script.close_result) : 0; };
        hooks->DevGetNumDataStreams = [](GenTL::DEV_HANDLE, uint32_t* n) {
            if (script.count_result)
                return fail(script.count_result);
            *n = static_cast<uint32_t>(script.ids.size());
            return GenTL::GC_ERROR{0};
        };
        hooks->DevGetDataStreamID = [](GenTL::DEV_HANDLE, uint32_t i, char* b, size_t* s) { return id_answer(i, b, s); };
        hooks->DevOpenDataStream = [](GenTL::DEV_HANDLE, const char*, GenTL::DS_HANDLE* h) {
            ++script.open_stream_calls;
            *h = script.null_stream ? nullptr : handle_value(0x40);
            return GenTL::GC_ERROR{0};
        };
        hooks->DevGetInfo = [](GenTL::DEV_HANDLE, GenTL::DEVICE_INFO_CMD c, GenTL::INFO_DATATYPE* t, void* b,
                               size_t* s) { return info_answer(c, t, b, s); };
        hooks->DSClose = [](GenTL::DS_HANDLE) { return ++script.close_calls, GenTL::GC_ERROR{0}; };
        dll = load(0);
        ASSERT_TRUE(dll);
        // The hooks must be in place by now, because opening already calls into the producer. A
        // fatal failure in SetUp keeps the test body from running.
        auto opened = gentl_transport_layer::open(*dll);
        ASSERT_TRUE(opened);
        tl.emplace(std::move(*opened));
    }
    void TearDown() override
    {
        // The transport layer goes first: its destruction calls TLClose, which needs the library
        // still loaded.
        tl.reset();
        dll.reset();
        FakeProducerTest::TearDown();
    }

    std::shared_ptr<gentl_dll> dll;
    std::optional<gentl_transport_layer> tl;
};

} // namespace

TEST_F(ModuleWrappers, IdListsSkipUnreadableIndicesAtTheModulesLevel)
{
    // These three identifiers serve all levels, which is why the device list below also reads
    // "if0" and "if2".
    script.ids = {z("if0"), z("if1"), z("if2")};
    script.broken_ids = {1};
    auto ids = tl->interface_ids();
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (std::vector<std::string>{"if0", "if2"}));
    EXPECT_TRUE(log.has(warn, "Failed to get interface_id for index 1, skipping"));

    auto iface = tl->open_interface("if0");
    ASSERT_TRUE(iface);
    log.clear();
    auto devs = iface->device_ids();
    ASSERT_TRUE(devs);
    EXPECT_EQ(*devs, (std::vector<std::string>{"if0", "if2"}));
    EXPECT_TRUE(log.has(warn, "Failed to get device_id for index 1, skipping"));

    auto dev = iface->open_device("d", GenTL::DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_TRUE(dev);
    log.clear();
    auto streams = dev->data_stream_ids();
    ASSERT_TRUE(streams);
    EXPECT_EQ(streams->size(), 2u);
    // The stream level reports a skipped index as an error and in other words, where the two
    // levels above it log a warning.
    EXPECT_TRUE(log.has(err, "Unable to retrieve data stream id for index 1, skipping"));
    // The first stream opens although the second id is unreadable.
    EXPECT_TRUE(dev->open_first_data_stream());
}

TEST_F(ModuleWrappers, IdentifierChecks)
{
    struct Case {
        std::string id;
        std::optional<std::string> value;
        std::string text;
    };
    // Trailing zeros are cut, so "cam" followed by two zeros still gives "cam". Refused are a size
    // of 0, six characters without a final zero, and six zeros, which end properly but hold no
    // text.
    const Case cases[] = {
        {z("cam"), "cam", ""},
        {std::string("cam\0\0", 5), "cam", ""},
        {"", std::nullopt, "TLGetInterfaceID returned required_size 0"},
        {"abcdef", std::nullopt, "TLGetInterfaceID returned unterminated string"},
        {std::string(6, '\0'), std::nullopt, "TLGetInterfaceID returned empty string"},
    };
    for (const auto& c : cases) {
        script.ids = {c.id};
        script.id_calls = 0;
        log.clear();
        auto ids = tl->interface_ids();
        // A refused identifier costs its own entry only: the list call succeeds and comes back
        // empty.
        ASSERT_TRUE(ids);
        if (c.value) {
            EXPECT_EQ(*ids, std::vector<std::string>{*c.value});
        } else {
            EXPECT_TRUE(ids->empty());
            EXPECT_TRUE(log.has(err, c.text)) << c.text;
        }
    }
}

TEST_F(ModuleWrappers, IdWhoseSecondAnswerChangesSizeIsRefused)
{
    script.ids = {z("abcde")};
    hooks->TLGetInterfaceID = [](GenTL::TL_HANDLE, uint32_t i, char* b, size_t* s) {
        auto rc = id_answer(i, b, s);
        // The identifier takes 6 bytes with its terminator and the size query says so. Only the
        // call with a buffer claims 5, which contradicts the first answer.
        if (b != nullptr)
            *s = 5;
        return rc;
    };
    auto ids = tl->interface_ids();
    ASSERT_TRUE(ids);
    EXPECT_TRUE(ids->empty());
    EXPECT_TRUE(log.has(err, "TLGetInterfaceID returned required_size 5, expected 6"));
}

TEST_F(ModuleWrappers, FailingRefreshOrCountFailsTheListWithoutIdCalls)
{
    script.ids = {z("a")};
    script.update_result = -1010;
    auto ids = tl->interface_ids();
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error().code, -1010);
    EXPECT_TRUE(log.has(err, "TLUpdateInterfaceList returned IO Error"));
    // Opening the first interface builds on the same list, so the failed refresh stops it as well.
    EXPECT_FALSE(tl->open_first_interface());

    // The refresh has to succeed again, or the count would never be asked for.
    script.update_result = 0;
    script.count_result = -1001;
    log.clear();
    ids = tl->interface_ids();
    ASSERT_FALSE(ids);
    EXPECT_TRUE(log.has(err, "TLGetNumInterfaces returned Generic Error"));
    // The counter is not reset between the two halves, so zero covers the failed refresh as well
    // as the failed count.
    EXPECT_EQ(script.id_calls, 0);
}

// A faulty producer's count of four billion would keep the id loop busy for hours.
TEST_F(ModuleWrappers, CountAboveTheModuleLimitFailsTheListWithoutIdCalls)
{
    hooks->TLGetNumInterfaces = [](GenTL::TL_HANDLE, uint32_t* n) { return *n = 0xFFFFFFFFu, GenTL::GC_ERROR{0}; };
    auto ids = tl->interface_ids();
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error().code, GenTL::GC_ERR_INVALID_VALUE);
    EXPECT_TRUE(log.has(err, "Producer reported 4294967295 modules, above the limit of 4096"));
    EXPECT_EQ(script.id_calls, 0);

    // The limit itself is still accepted. With one identifier in the script, index 0 is read and
    // the other 4095 fail and are skipped, which leaves a list of one.
    hooks->TLGetNumInterfaces = [](GenTL::TL_HANDLE, uint32_t* n) { return *n = 4096, GenTL::GC_ERROR{0}; };
    script.ids.assign(1, z("a"));
    ids = tl->interface_ids();
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), 1u);
}

TEST_F(ModuleWrappers, EmptyListsAndFirstOpens)
{
    auto ids = tl->interface_ids();
    ASSERT_TRUE(ids);
    EXPECT_TRUE(ids->empty());
    // An empty list is a success, but having no first entry to open is an error with code -1001.
    auto first = tl->open_first_interface();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), (GenTL::Error{-1001, "No interfaces found"}));
    EXPECT_TRUE(log.has(err, "No interfaces found"));

    script.ids = {z("if0")};
    auto iface = tl->open_first_interface();
    ASSERT_TRUE(iface);
    // The interface is already open and keeps working; emptying the list now means that it has no
    // devices.
    script.ids.clear();
    auto dev = iface->open_first_device(GenTL::DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_FALSE(dev);
    EXPECT_EQ(dev.error(), (GenTL::Error{-1001, "No device found"}));

    script.ids = {z("dev0")};
    dev = iface->open_first_device(GenTL::DEVICE_ACCESS_READONLY);
    ASSERT_TRUE(dev);
    EXPECT_EQ(script.last_access, GenTL::DEVICE_ACCESS_READONLY);

    script.ids.clear();
    auto stream = dev->open_first_data_stream();
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().code, -1001);
    // The missing stream is noticed from the list, before any attempt to open one.
    EXPECT_EQ(script.open_stream_calls, 0);
}

TEST_F(ModuleWrappers, StreamOpenWithoutHandleIsInvalidValue)
{
    script.ids = {z("if0")};
    auto iface = tl->open_first_interface();
    ASSERT_TRUE(iface);
    auto dev = iface->open_first_device(GenTL::DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_TRUE(dev);
    // The producer reports success but hands out a null handle. The wrapper has to turn that into
    // an error of its own, and with no handle there is nothing to close.
    script.null_stream = true;
    script.close_calls = 0;
    auto stream = dev->open_data_stream("s");
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), (GenTL::Error{-1019, "DevOpenDataStream returned invalid hDataStream"}));
    EXPECT_EQ(script.close_calls, 0);
}

TEST_F(ModuleWrappers, MovedFromWrappersCloseNothingAndOwnersCloseOnce)
{
    script.ids = {z("x")};
    {
        auto iface = tl->open_first_interface();
        ASSERT_TRUE(iface);
        auto dev = iface->open_first_device(GenTL::DEVICE_ACCESS_EXCLUSIVE);
        ASSERT_TRUE(dev);
        auto stream = dev->open_first_data_stream();
        ASSERT_TRUE(stream);
        // Counting starts after the opens, so the checks see just the closes that come from the
        // moves and from the end of the block.
        script.close_calls = 0;
        // Locals die in reverse order, so the interface closes before the device and the stream
        // here. The test relies on the number of closes, not on their order.
        gentl_data_stream s2(std::move(*stream));
        gentl_device d2(std::move(*dev));
        gentl_interface i2(std::move(*iface));
        EXPECT_EQ(script.close_calls, 0);
        EXPECT_EQ(stream->handle(), nullptr);
    }
    // The three moved-into owners closed their handles; the moved-from ones nothing.
    EXPECT_EQ(script.close_calls, 3);

    gentl_transport_layer moved(std::move(*tl));
    // Destroys the moved-from wrapper while the new owner is still alive, so the count stays at 3.
    // TearDown later finds the optional empty.
    tl.reset();
    EXPECT_EQ(script.close_calls, 3);
}

TEST_F(ModuleWrappers, FailingCloseIsOnlyLogged)
{
    script.close_result = -1006;
    // Closing happens in a destructor, which has no result to return, so the log is the one place
    // where the failure shows.
    tl.reset();
    EXPECT_TRUE(log.has(err, "TLClose returned Invalid Handle"));
}

TEST_F(ModuleWrappers, InformationReadsAndTheirChecks)
{
    script.info[GenTL::TL_INFO_VENDOR] = {GenTL::INFO_DATATYPE_STRING, std::string("Abc\0\0\0", 6)};
    EXPECT_EQ(tl->vendor(), "Abc");

    script.info[GenTL::TL_INFO_MODEL] = {GenTL::INFO_DATATYPE_UINT64, z("m")};
    auto model = tl->model();
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error(), (GenTL::Error{-1019, "TLGetInfo: Datatype mismatch, expected 1, got 8"}));
    // A value takes a size query and a data read; the mismatch must still be logged exactly once.
    EXPECT_EQ(log.count(err, "TLGetInfo: Datatype mismatch, expected 1, got 8"), 1u);

    script.info[GenTL::TL_INFO_GENTL_VER_MINOR] = {GenTL::INFO_DATATYPE_UINT32, bytes_of<uint32_t>(6)};
    EXPECT_EQ(tl->gentl_version_minor(), 6u);

    // A second answer of another size: only the interface's strings refuse it.
    script.second_size = 5;
    // "name1" takes 6 bytes while the data read claims 5, and the transport layer still returns
    // the text.
    script.info[GenTL::TL_INFO_NAME] = {GenTL::INFO_DATATYPE_STRING, z("name1")};
    EXPECT_EQ(tl->name(), "name1");

    script.ids = {z("if0")};
    auto iface = tl->open_first_interface();
    ASSERT_TRUE(iface);
    script.info[GenTL::INTERFACE_INFO_DISPLAYNAME] = {GenTL::INFO_DATATYPE_STRING, z("dname")};
    auto dn = iface->display_name();
    ASSERT_FALSE(dn);
    EXPECT_EQ(dn.error(), (GenTL::Error{-1019, "IFGetInfo returned required_size 5, expected 6"}));
    // With both answers at 6 the same entry is accepted, so the differing size alone caused the
    // refusal.
    script.second_size.reset();
    EXPECT_EQ(iface->display_name(), "dname");

    auto dev = iface->open_first_device(GenTL::DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_TRUE(dev);
    script.info[GenTL::DEVICE_INFO_SERIAL_NUMBER] = {GenTL::INFO_DATATYPE_STRING, "abcdef"};
    auto sn = dev->serial_number();
    ASSERT_FALSE(sn);
    EXPECT_EQ(sn.error(), (GenTL::Error{-1019, "DevGetInfo returned unterminated string"}));
    script.info[GenTL::DEVICE_INFO_ACCESS_STATUS] = {GenTL::INFO_DATATYPE_INT32, bytes_of<int32_t>(4)};
    EXPECT_EQ(dev->access_status(), GenTL::DEVICE_ACCESS_STATUS_BUSY);
}

TEST_F(ModuleWrappers, DeviceVersionThroughTheInterfaceFailsQuietly)
{
    script.ids = {z("if0")};
    auto iface = tl->open_first_interface();
    ASSERT_TRUE(iface);
    // Clears what the opens logged, so that the emptiness check covers the version query alone.
    log.clear();
    auto version = iface->device_version("dev0");
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().code, GenTL::GC_ERR_NOT_AVAILABLE);
    EXPECT_TRUE(log.lines().empty());

    // The same missing answer, asked for as the model, is logged as an error.
    auto model = iface->device_model("dev0");
    ASSERT_FALSE(model);
    EXPECT_TRUE(log.has(err, "IFGetDeviceInfo returned Not Available"));
}

TEST_F(ModuleWrappers, OversizedStatedSizesAreRefusedBeforeAllocation)
{
    hooks->TLGetInfo = [](GenTL::TL_HANDLE, GenTL::TL_INFO_CMD, GenTL::INFO_DATATYPE* t, void* b, size_t* s) {
        *t = GenTL::INFO_DATATYPE_STRING;
        // The huge size is stated in the size query, so it must be refused before a buffer of that
        // size is requested.
        if (b == nullptr)
            *s = SIZE_MAX / 2;
        return GenTL::GC_ERROR{0};
    };
    auto v = tl->vendor();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().code, -1019);

    hooks->TLGetInterfaceID = [](GenTL::TL_HANDLE, uint32_t, char* b, size_t* s) {
        if (b == nullptr)
            *s = SIZE_MAX;
        return GenTL::GC_ERROR{0};
    };
    // One identifier is needed for a count of 1; with none, the identifier hook would not be
    // called and the empty list would prove nothing.
    script.ids = {z("x")};
    auto ids = tl->interface_ids();
    ASSERT_TRUE(ids);
    EXPECT_TRUE(ids->empty());
}
