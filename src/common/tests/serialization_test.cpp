// The property file: writer, restore and the C entry points.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "common/property_serialization.h"
#include "property_test_support.h"
#include "replacing_save.h"

using namespace proptest;
using nlohmann::json;

namespace {

// Four features carry pSelected, and the saved file nests the feature each one selects beneath it.
// Index, Wild and Wide reach a separate value node through pValue, as the command Start does.
// Those nodes are not listed under Root, yet a test can read them by name, as it does with
// StartCount to see whether Start ran. Bytes and BytesReg overlap at address 0 of the port Mem.
constexpr std::string_view selector_doc = R"(
<Category Name="Root">
  <pFeature>Width</pFeature><pFeature>GainSelector</pFeature><pFeature>Gain</pFeature><pFeature>PixelFormat</pFeature>
  <pFeature>Fixed</pFeature><pFeature>DeviceUserID</pFeature><pFeature>GevDeviceIPConfigX</pFeature>
  <pFeature>Index</pFeature><pFeature>Per</pFeature><pFeature>Start</pFeature><pFeature>Bytes</pFeature>
  <pFeature>Wild</pFeature><pFeature>WildItem</pFeature><pFeature>Wide</pFeature><pFeature>WideItem</pFeature>
</Category>
<Integer Name="Width"><Value>640</Value><Min>8</Min><Max>4096</Max></Integer>
<Enumeration Name="GainSelector"><pSelected>Gain</pSelected>
  <EnumEntry Name="All"><Value>0</Value></EnumEntry><EnumEntry Name="Red"><Value>1</Value></EnumEntry><Value>0</Value>
</Enumeration>
<Float Name="Gain"><Value>1.5</Value><Min>0</Min><Max>10</Max></Float>
<Enumeration Name="PixelFormat"><EnumEntry Name="Mono8"><Value>1</Value></EnumEntry><EnumEntry Name="Mono16"><Value>2</Value></EnumEntry><Value>1</Value></Enumeration>
<Integer Name="Fixed"><ImposedAccessMode>RO</ImposedAccessMode><Value>3</Value></Integer>
<String Name="DeviceUserID"><Value>x</Value></String>
<Integer Name="GevDeviceIPConfigX"><Value>1</Value></Integer>
<Integer Name="IndexValue"><Value>0</Value></Integer>
<Integer Name="Index"><pSelected>Per</pSelected><pValue>IndexValue</pValue><Min>0</Min><Max>3</Max></Integer>
<Integer Name="Per"><Value>7</Value></Integer>
<Integer Name="StartCount"><Value>0</Value></Integer>
<Command Name="Start"><pValue>StartCount</pValue><CommandValue>1</CommandValue></Command>
<IntReg Name="BytesReg"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Mem</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
<Register Name="Bytes"><Address>0</Address><Length>3</Length><AccessMode>RW</AccessMode><pPort>Mem</pPort></Register>
<Port Name="Mem"/>
<Integer Name="WildValue"><Value>0</Value></Integer>
<Integer Name="WildItem"><Value>2</Value></Integer>
<Integer Name="Wild"><pSelected>WildItem</pSelected><pValue>WildValue</pValue><Min>0</Min><Max>10</Max><Inc>0</Inc></Integer>
<Integer Name="WideValue"><Value>0</Value></Integer>
<Integer Name="Wide"><pSelected>WideItem</pSelected><pValue>WideValue</pValue><Min>0</Min><Max>9223372036854775807</Max></Integer>
<Integer Name="WideItem"><Value>1</Value></Integer>
)";

// Adds 16 bytes of memory behind the document's Mem port, so a register write shows up directly in
// the array. The array is zeroed before the constructor body binds it, and each instance has its
// own.
struct FileMap : MapFixture {
    explicit FileMap(std::string_view body) : MapFixture(body)
    {
        // The cast gives null when the document has no port named Mem, and the binding is then
        // skipped.
        auto* port = dynamic_cast<GenICam::IPort*>(map->lookup_node("Mem"));
        if (port)
            port->bind(std::span<std::byte>(memory), 0);
    }
    // Copies the serialized bytes into a string, so a test can parse them or compare them byte for
    // byte after the result object is gone.
    std::string save()
    {
        auto r = map->serialize_bytes();
        EXPECT_TRUE(r.has_value());
        const auto& v = (*r)->value;
        return std::string(reinterpret_cast<const char*>(v.data()), v.size());
    }
    std::byte memory[16]{};
};

} // namespace

TEST(PropertyFile, LayoutWithSelectorTrees)
{
    FileMap f(selector_doc);
    const json doc = json::parse(f.save());
    EXPECT_EQ(doc["Width"], 640);
    EXPECT_EQ(doc["PixelFormat"], "Mono8");
    // A selector is written as an object: its own value under "(Value)", then one key per selector
    // value holding the selected features as read at that value. Gain therefore appears under
    // "All" and not at the top level.
    EXPECT_EQ(doc["GainSelector"]["(Value)"], "All");
    EXPECT_EQ(doc["GainSelector"]["All"]["Gain"], 1.5);
    EXPECT_TRUE(doc["GainSelector"].contains("Red"));
    EXPECT_FALSE(doc.contains("Gain"));
    // These four are listed under Root but left out of the file. Fixed is read-only and Start is a
    // command, while the document puts no access limit on the other two.
    EXPECT_FALSE(doc.contains("Fixed"));
    EXPECT_FALSE(doc.contains("DeviceUserID"));
    EXPECT_FALSE(doc.contains("GevDeviceIPConfigX"));
    EXPECT_FALSE(doc.contains("Start"));
    // A register becomes an array of byte numbers, here its three bytes of zeroed memory.
    EXPECT_EQ(doc["Bytes"], json::array({0, 0, 0}));
    std::vector<std::string> keys;
    for (auto& [k, v] : doc["Index"].items())
        keys.push_back(k);
    // The range 0 to 3 gives four keys. "(Value)" comes first because the JSON object sorts its
    // keys and "(" precedes the digits.
    EXPECT_EQ(keys, (std::vector<std::string>{"(Value)", "0", "1", "2", "3"}));
    // An increment of zero visits nothing; a range up to the largest int64 is capped.
    EXPECT_EQ(doc["Wild"].size(), 1u);
    // 4096 visited values plus the "(Value)" key make 4097.
    EXPECT_EQ(doc["Wide"].size(), 4097u);
    // Every selector holds its value again.
    int64_t v = -1;
    // Reading Per at every index means moving Index through 0 to 3, so the save has to put the
    // starting value back.
    EXPECT_TRUE(ovk_propmap_get_value_int64(f.handle, "Index", &v));
    EXPECT_EQ(v, 0);
    // A line break right after the brace shows the indented form, not the compact one.
    EXPECT_EQ(f.save().substr(0, 2), "{\n");
}

TEST(PropertyFile, SaveRestoreSaveIsByteIdentical)
{
    FileMap a(selector_doc);
    // An enumeration, an integer and a register are all moved off their defaults, so a restore
    // that did nothing would give different bytes in the second save.
    ASSERT_TRUE(ovk_propmap_set_value_int64(a.handle, "Width", 1000));
    ASSERT_TRUE(ovk_propmap_set_value_string(a.handle, "PixelFormat", "Mono16"));
    uint8_t bytes[3] = {1, 2, 3};
    OVK_PROPERTY* reg = a.find("Bytes");
    ASSERT_TRUE(ovk_prop_register_set_value(reg, bytes, 3));
    ovk_prop_unref(reg);
    const std::string first = a.save();

    // The second map has its own nodes and memory, so it can match the first only through the
    // restored text.
    FileMap b(selector_doc);
    ASSERT_TRUE(ovk_propmap_deserialize_from_memory(b.handle, first.data(), first.size())) << last_message();
    EXPECT_EQ(b.save(), first);
}

TEST(PropertyFile, RestoreEdgeCases)
{
    FileMap f(selector_doc);
    auto& doc = *f.map->backend().document();
    // All three forms hold no members, so there is nothing to set and the restore succeeds.
    for (const char* ok : {"null", "{}", "[]"})
        EXPECT_TRUE(ovk::impl::deserialize_properties(doc, json::parse(ok), "properties").is_success()) << ok;
    // A bare number names no property. It is refused whole and quoted in the message.
    auto r = ovk::impl::deserialize_properties(doc, json::parse("5"), "properties");
    EXPECT_EQ(r.code(), 34);
    EXPECT_EQ(r.message(), "Not all properties could be set. Properties not set: '5'");

    // Members in name order; a read-only member that matches counts as applied.
    r = ovk::impl::deserialize_properties(doc, json::parse(R"({"Fixed":3,"Width":3.9,"Bytes":[1,300,true]})"), "x");
    // 3.9 truncates to 3, which the node's minimum of 8 refuses.
    EXPECT_EQ(r.message(), "Not all x could be set. Properties not set: '{\"Width\":3.9}'");
    int64_t v = 0;
    r = ovk::impl::deserialize_properties(doc, json::parse(R"({"Width":12.9})"), "x");
    EXPECT_TRUE(r.is_success());
    ovk_propmap_get_value_int64(f.handle, "Width", &v);
    EXPECT_EQ(v, 12);
    // These bytes come from the earlier [1,300,true]: 300 keeps its low eight bits, 300 - 256 =
    // 44, and true is stored as 1.
    EXPECT_EQ(static_cast<int>(f.memory[1]), 44);
    EXPECT_EQ(static_cast<int>(f.memory[2]), 1);

    r = ovk::impl::deserialize_properties(
        doc, json::parse(R"J({"Fixed":4,"Start":true,"Width":"wide","PixelFormat":"Nope","Index":{"(Value)":0,"1":{"Per":5},"0":{"Per":6}}})J"),
        "properties");
    // The refused members are listed in sorted order, not in the order of the input. Fixed fails
    // here because 4 differs from its current value 3. Index is absent because its whole tree was
    // applied.
    EXPECT_EQ(r.code(), 34);
    EXPECT_EQ(r.message(), "Not all properties could be set. Properties not set: "
                           "'{\"Fixed\":4,\"PixelFormat\":\"Nope\",\"Start\":true,\"Width\":\"wide\"}'");
    // Setting Per under "0" and "1" moves the selector, and its own "(Value)" of 0 must still hold
    // afterwards.
    ovk_propmap_get_value_int64(f.handle, "Index", &v);
    EXPECT_EQ(v, 0);
    // Running Start would have written 1 here, so a command in a file is reported as not set and
    // is not executed.
    ovk_propmap_get_value_int64(f.handle, "StartCount", &v);
    EXPECT_EQ(v, 0);
    // A float beyond the int64 range is refused for an Integer.
    r = ovk::impl::deserialize_properties(doc, json::parse(R"({"Width":1e300})"), "x");
    // The largest int64 is about 9.22e18, and converting a larger double is undefined in C++, so
    // the range must be tested before the truncation that turned 12.9 into 12.
    EXPECT_EQ(r.code(), 34);
}

// Copying and printing JSON recurse per level: deeply nested files are refused
// before the restore copies them, and a file as deep as a real one still works.
TEST(PropertyFile, DeeplyNestedFilesAreRefused)
{
    FileMap f(selector_doc);
    // Arrays and objects are both tried, since either can nest without limit.
    for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"Index\":", "}"}}) {
        std::string text;
        for (int i = 0; i < 100000; ++i)
            text += open;
        // Brackets may close around nothing, but an object member needs a value, so the innermost
        // one gets 1. The text is then well-formed and depth is the one reason to refuse it.
        text += open[0] == '[' ? "" : "1";
        for (int i = 0; i < 100000; ++i)
            text += close;
        EXPECT_FALSE(ovk_propmap_deserialize_from_memory(f.handle, text.data(), text.size()));
        EXPECT_EQ(last_code(), 21);
        EXPECT_EQ(last_message(), "Invalid data format (nested deeper than 64 levels)");
    }
    // This reaches three levels of objects, the shape a saved selector tree has.
    const std::string nested = R"J({"Index":{"(Value)":1,"2":{"Per":9}}})J";
    EXPECT_TRUE(ovk_propmap_deserialize_from_memory(f.handle, nested.data(), nested.size())) << last_message();
}

TEST(PropertyFile, CEntryPoints)
{
    FileMap f(selector_doc);
    // The allocator is passed as a plain function pointer, so the lambda cannot capture. Static
    // locals can be used inside it without a capture.
    static int calls = 0;
    static size_t asked = 0;
    auto alloc = [](size_t n) -> void* {
        ++calls;
        asked = n;
        return std::malloc(n);
    };
    void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(ovk_propmap_serialize_to_memory(f.handle, alloc, &data, &size));
    // One call with the exact size means the text is built before memory is requested. The caller
    // owns the block and frees it with the partner of its own allocator.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(asked, size);
    const std::string mem(static_cast<char*>(data), size);
    std::free(data);

    // The process id keeps runs that happen at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("ovk_props_" + std::to_string(getpid()) + ".json");
    ASSERT_TRUE(ovk_propmap_serialize_to_file(f.handle, path.c_str()));
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(file, mem);
    EXPECT_TRUE(ovk_propmap_deserialize_from_file(f.handle, path.c_str()));
    std::filesystem::remove(path);
    // With the file gone the same call fails with 203, and the recorded function is the internal
    // one, not the C entry point.
    EXPECT_FALSE(ovk_propmap_deserialize_from_file(f.handle, path.c_str()));
    EXPECT_EQ(last_code(), 203);
    EXPECT_EQ(ovk::impl::thread_last_error().function, "propmap_deserialize_from_file_internal");

    // The length decides, not the terminator: with size 0 the text "{}" is never seen. With size 4
    // the stray "x" after a complete value is refused too.
    EXPECT_FALSE(ovk_propmap_deserialize_from_memory(f.handle, "{}", 0));
    EXPECT_EQ(last_code(), 21);
    EXPECT_FALSE(ovk_propmap_deserialize_from_memory(f.handle, "{} x", 4));
    EXPECT_EQ(last_code(), 21);

    auto null_alloc = [](size_t) -> void* { return nullptr; };
    // Both outputs start with recognisable values. After the failed allocation the pointer has
    // been cleared while the size keeps its 77.
    size = 77;
    data = &size;
    EXPECT_FALSE(ovk_propmap_serialize_to_memory(f.handle, null_alloc, &data, &size));
    EXPECT_EQ(last_code(), 4);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 77u);

    MapFixture empty("<Category Name='Root'/>");
    calls = 0;
    ASSERT_TRUE(ovk_propmap_serialize_to_memory(empty.handle, alloc, &data, &size));
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "{}");
    std::free(data);

    // The closed device is detected before the allocator is called, so the caller has no block to
    // free.
    f.close();
    calls = 0;
    EXPECT_FALSE(ovk_propmap_serialize_to_memory(f.handle, alloc, &data, &size));
    EXPECT_EQ(last_code(), 13);
    EXPECT_EQ(calls, 0);
}

TEST(PropertyFile, AFailedSaveKeepsTheEarlierFile)
{
    FileMap f(selector_doc);
    // These bytes are what the helper is given as the expected content of a good save.
    const std::string bytes = f.save();
    const auto root = std::filesystem::temp_directory_path() / ("ovk_props_replace_" + std::to_string(getpid()));
    // Clears anything left by an earlier run that had the same process id. A missing directory is
    // not an error.
    std::filesystem::remove_all(root);
    ovk::test::check_replacing_save(
        root,
        [&](const std::filesystem::path& p) {
            // The result is stored first because last_code and last_message describe the most
            // recent call.
            const bool ok = ovk_propmap_serialize_to_file(f.handle, p.c_str());
            return ovk::test::save_outcome{ok, last_code(), last_message()};
        },
        {bytes, 201, "Failed to write file"});
    std::filesystem::remove_all(root);
}
