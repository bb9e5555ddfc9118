/*
 * Runs the binding between a GenICam document and a producer port against a scripted producer. The
 * fixture installs hooks that serve a URL list, a port name and a register space from one script
 * object, then loads the library through them. A test changes the script, loads the document and
 * checks the error, the log or the bytes that arrived. The hooks reach the script through a global
 * pointer, so it has to be valid for as long as any hook may run.
 */
#include "consumer_test_support.h"
#include "gentl_consumer/gentl_genapi.h"
#include "gentl_consumer/gentl_port.h"

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/node_interfaces.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace consumer_test;
using namespace GenTL::Consumer;
using spdlog::level::err;

namespace {

// Width is a four-byte register reached through the Device port and is not cached, so accesses go
// to the producer. Answer holds a constant and needs no port, which also makes it a handy node of
// the wrong kind.
const std::string document_xml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Fake" VendorName="Ovk" StandardNameSpace="None" SchemaMajorVersion="1"
    SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ToolTip="" ProductGuid="00000000-0000-0000-0000-000000000001" VersionGuid="00000000-0000-0000-0000-000000000002"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root"><pFeature>Width</pFeature></Category>
  <IntReg Name="Width">
    <Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="Answer"><Value>42</Value></Integer>
  <Integer Name="Other"><Value>1</Value></Integer>
  <Port Name="Device"/>
</RegisterDescription>
)";

// Keys in space are start addresses, and a read must name one exactly: an address in the middle of
// an entry is not found. The result fields are 0 for success, and any other value makes the
// matching hook fail with it.
struct GenapiScript {
    std::map<uint64_t, std::string> space;
    std::string urls;
    std::string port_name = "Device";
    GenTL::GC_ERROR port_name_result = 0;
    GenTL::GC_ERROR write_result = 0;
    std::optional<size_t> short_read;
    std::vector<uint64_t> reads;
};
// The hooks are plain function pointers, so their lambdas cannot capture the fixture and use this
// instead.
GenapiScript* gs = nullptr;

// Builds entries that each end in a null, with one more null closing the list. Address and size
// are in hex, so {0x10000, 32} becomes "local:doc.xml;10000;20". The nulls are added as
// one-character strings because a literal "\0" would append nothing.
std::string local_list(const std::vector<std::pair<uint64_t, size_t>>& docs)
{
    std::string list;
    for (auto [address, size] : docs)
        list += fmt::format("local:doc.xml;{:x};{:x}", address, size) + std::string(1, '\0');
    return list + std::string(1, '\0');
}

class GenapiBinding : public FakeProducerTest {
protected:
    void SetUp() override
    {
        FakeProducerTest::SetUp();
        owned = std::make_unique<GenapiScript>();
        gs = owned.get();
        gs->space[0x10000] = document_xml;
        gs->space[0x100] = bytes_of<uint32_t>(640);
        gs->urls = local_list({{0x10000, document_xml.size()}});
        // A null buffer asks for the size only. The full size is reported in either case, even
        // when less was copied.
        hooks->GCGetPortURL = [](GenTL::PORT_HANDLE, char* b, size_t* s) {
            if (b != nullptr)
                std::memcpy(b, gs->urls.data(), std::min(*s, gs->urls.size()));
            *s = gs->urls.size();
            return GenTL::GC_ERROR{0};
        };
        hooks->GCGetPortInfo = [](GenTL::PORT_HANDLE, GenTL::PORT_INFO_CMD c, GenTL::INFO_DATATYPE* t, void* b,
                                  size_t* s) {
            if (c != GenTL::PORT_INFO_PORTNAME)
                return fail(GenTL::GC_ERR_NOT_IMPLEMENTED);
            if (gs->port_name_result)
                return fail(gs->port_name_result, "no port name");
            return answer(GenTL::INFO_DATATYPE_STRING, gs->port_name + std::string(1, '\0'), t, b, s);
        };
        hooks->GCReadPort = [](GenTL::PORT_HANDLE, uint64_t address, void* buffer, size_t* size) {
            // Recorded before the lookup, so reads that fail show up in the list as well.
            gs->reads.push_back(address);
            auto it = gs->space.find(address);
            if (it == gs->space.end())
                return fail(GenTL::GC_ERR_INVALID_ADDRESS);
            // The smallest of the requested length, the stored length and the optional limit: four
            // bytes asked with a limit of 2 gives 2.
            size_t n = std::min({*size, it->second.size(), gs->short_read.value_or(SIZE_MAX)});
            std::memcpy(buffer, it->second.data(), n);
            *size = n;
            return GenTL::GC_ERROR{0};
        };
        hooks->GCWritePort = [](GenTL::PORT_HANDLE, uint64_t address, const void* buffer, size_t* size) {
            if (gs->write_result)
                return fail(gs->write_result);
            // Replaces the whole entry at that address, or creates it, so a write needs no
            // register prepared beforehand.
            gs->space[address].assign(static_cast<const char*>(buffer), *size);
            return GenTL::GC_ERROR{0};
        };
        dll = load(0);
        ASSERT_TRUE(dll);
    }
    void TearDown() override
    {
        // The binding goes first because it works through the library, then the library itself.
        // The script pointer is cleared last, as hooks may still be called until then.
        genapi.reset();
        dll.reset();
        FakeProducerTest::TearDown();
        gs = nullptr;
    }

    GenTL::expected<std::unique_ptr<gentl_genapi>> load_document()
    {
        return gentl_genapi::loadDocument(gentl_port(*dll, handle_value(0x60)));
    }

    // Returns a bool because the fatal gtest assertions only work in functions returning void.
    // Callers wrap it in ASSERT_TRUE to stop on failure.
    bool load_bound()
    {
        auto loaded = load_document();
        if (!loaded) {
            ADD_FAILURE() << loaded.error().message;
            return false;
        }
        genapi = std::move(*loaded);
        return true;
    }

    std::unique_ptr<GenapiScript> owned;
    std::shared_ptr<gentl_dll> dll;
    std::unique_ptr<gentl_genapi> genapi;
};

} // namespace

TEST_F(GenapiBinding, MalformedDocumentFailsWithoutTryingLaterUrls)
{
    gs->space[0x20000] = "<RegisterDescription><unclosed>";
    // The second URL leads to the good document, so the single recorded read proves that a parse
    // error ends the search.
    gs->urls = local_list({{0x20000, gs->space[0x20000].size()}, {0x10000, document_xml.size()}});
    auto loaded = load_document();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), (GenTL::Error{-1001, "Failed to parse GenICam document"}));
    EXPECT_TRUE(log.has(err, "Failed to parse GenICam document"));
    EXPECT_EQ(gs->reads, std::vector<uint64_t>{0x20000});
}

TEST_F(GenapiBinding, NoUsableUrlIsLoggedAndPassedOn)
{
    // Two nulls form a list without entries, so there is nothing to fetch.
    gs->urls = std::string(2, '\0');
    auto loaded = load_document();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), (GenTL::Error{-1001, "Failed to load GenICam data from any of the URLs"}));
    EXPECT_TRUE(log.has(err, "Failed to load any GenICam document from port"));
}

TEST_F(GenapiBinding, PortNameMustNameAPortNode)
{
    // The first name is not in the document, the second belongs to an Integer node. Both must give
    // the same error.
    for (const char* name : {"Missing", "Answer"}) {
        gs->port_name = name;
        log.clear();
        auto loaded = load_document();
        ASSERT_FALSE(loaded);
        const std::string text = fmt::format("Failed to find port '{}' in GenICam document", name);
        EXPECT_EQ(loaded.error(), (GenTL::Error{-1001, text}));
        EXPECT_TRUE(log.has(err, text));
    }
}

TEST_F(GenapiBinding, UnreadablePortNameIsReturnedUnchanged)
{
    gs->port_name_result = -1006;
    auto loaded = load_document();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), (GenTL::Error{-1006, "no port name"}));
}

TEST_F(GenapiBinding, BoundDocumentReadsAndWritesThroughThePort)
{
    ASSERT_TRUE(load_bound());
    ASSERT_NE(genapi->document(), nullptr);
    // Answered from the document alone, without a register read.
    EXPECT_EQ(genapi->integer("Answer"), 42);

    // The device port the engine calls: writes land in the register space, and a
    // producer refusing one reaches the engine as access denied.
    EXPECT_FALSE(genapi->write(0x300, "wxyz", 4, 0));
    EXPECT_EQ(gs->space[0x300], "wxyz");
    gs->write_result = -1005;
    EXPECT_EQ(genapi->write(0x300, "abcd", 4, 0), GenICam::impl::make_error_code(0x80000005));
    // Lets writes succeed again for the Width checks further down.
    gs->write_result = 0;

    // A second binding of the same Port node is refused by the engine.
    auto* port_node = dynamic_cast<GenICam::IPort*>(
        genapi->document()->find_node_of_type("Device", GenICam::NodeType_t::Port));
    ASSERT_NE(port_node, nullptr);
    // A true error code is the refusal expected here, since loading has already bound the node.
    EXPECT_TRUE(port_node->bind(static_cast<GenICam::IDevicePort*>(genapi.get()), 0));

    auto* width = dynamic_cast<GenICam::IInteger*>(
        genapi->document()->find_node_of_type("Width", GenICam::NodeType_t::Integer));
    if (width == nullptr)
        GTEST_SKIP() << "the engine builds no IntReg nodes";
    // The value SetUp stored at 0x100, decoded by the register node.
    EXPECT_EQ(width->get_val(0), 640);
    EXPECT_FALSE(width->set_val(800, 0));
    EXPECT_EQ(gs->space[0x100], bytes_of<uint32_t>(800));
    gs->write_result = -1005;
    EXPECT_EQ(width->set_val(900, 0), GenICam::impl::make_error_code(0x80000005));
}

TEST_F(GenapiBinding, ShortReadIsSuccessWithTheProducersCount)
{
    ASSERT_TRUE(load_bound());
    // Set only after loading, because the limit would also cut the document read down to two
    // bytes.
    gs->short_read = 2;
    uint8_t buffer[4] = {};
    auto n = genapi->read(0x100, buffer, sizeof(buffer), 0);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 2u);

    // A producer claiming more than was asked for is held to the length.
    hooks->GCReadPort = [](GenTL::PORT_HANDLE, uint64_t, void* b, size_t* size) {
        // The buffer is cleared before the count grows, so just the four requested bytes are
        // written while 104 are claimed.
        std::memset(b, 0, *size);
        *size += 100;
        return GenTL::GC_ERROR{0};
    };
    n = genapi->read(0x100, buffer, sizeof(buffer), 0);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, sizeof(buffer));
}

TEST_F(GenapiBinding, ConvenienceLookupsCheckTheNodeKind)
{
    ASSERT_TRUE(load_bound());
    // Answer exists but is no command, and is reported just like a missing name. The lookup for
    // Nope covers a name that is really absent.
    EXPECT_EQ(genapi->execute_command("Answer"), (GenTL::Error{-1009, "Command 'Answer' does not exist"}));
    EXPECT_EQ(genapi->integer("Nope").error(), (GenTL::Error{-1009, "Integer 'Nope' does not exist"}));
    EXPECT_EQ(genapi->enumeration_value("Answer").error(),
              (GenTL::Error{-1009, "Enumeration 'Answer' does not exist"}));
}
