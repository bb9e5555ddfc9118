// Fuzz target for property files.
//
// The input is restored into a map over a small description with selectors,
// every feature type, read-only and locked members and a register, from memory
// or (when the first byte is odd) from a file through the C API. Whatever the
// bytes, the restore must answer with success, 21 or 34, every readable
// feature must still read, and restoring the map's own save afterwards must
// succeed and change nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/fuzz/fuzz_files.h"
#include "common/fuzz/read_every_feature.h"
#include "common/property_map.h"
#include "genicam_parser/genicam_document.h"
#include "genicam_parser/node_interfaces.h"
#include "mervandl/last_error.h"
#include "ovkcore.h"

namespace {

using namespace GenICam;

// Several members depend on each other, so one restored value can change what the others accept.
// Setting Flag to 1 makes FlagValue 1, which locks Locked; the maximum of Offset follows Width;
// Gone and Hidden stay unimplemented while Zero is 0. Sets has the range 0 to 10 but lists only 2,
// 4 and 8 as valid, so 5 lies in range and is still not a listed value. LutEnable selects
// LutIndex, which in turn selects LutValue, giving a selector chain two levels deep.
constexpr std::string_view description = R"(<?xml version="1.0"?>
<RegisterDescription ModelName="Fuzz" VendorName="T">
<Category Name="Root">
  <pFeature>Width</pFeature><pFeature>Offset</pFeature><pFeature>GainSelector</pFeature><pFeature>Gain</pFeature>
  <pFeature>PixelFormat</pFeature><pFeature>Fixed</pFeature><pFeature>Name</pFeature><pFeature>Flag</pFeature>
  <pFeature>Index</pFeature><pFeature>Per</pFeature><pFeature>Start</pFeature><pFeature>Bytes</pFeature>
  <pFeature>Locked</pFeature><pFeature>Sets</pFeature><pFeature>Sub</pFeature><pFeature>LutEnable</pFeature>
  <pFeature>LutIndex</pFeature><pFeature>LutValue</pFeature>
</Category>
<Category Name="Sub"><pFeature>Width</pFeature><pFeature>Hidden</pFeature></Category>
<Integer Name="Width"><Value>640</Value><Min>8</Min><Max>4096</Max><Inc>8</Inc></Integer>
<Integer Name="Offset"><Value>0</Value><Min>-100</Min><pMax>Width</pMax></Integer>
<Enumeration Name="GainSelector"><pSelected>Gain</pSelected>
  <EnumEntry Name="All"><Value>0</Value></EnumEntry><EnumEntry Name="Red"><Value>1</Value></EnumEntry>
  <EnumEntry Name="Blue"><Value>2</Value></EnumEntry><Value>0</Value>
</Enumeration>
<Float Name="Gain"><Value>1.5</Value><Min>0</Min><Max>10</Max></Float>
<Enumeration Name="PixelFormat">
  <EnumEntry Name="Mono8"><Value>1</Value></EnumEntry><EnumEntry Name="Mono16"><Value>2</Value></EnumEntry>
  <EnumEntry Name="Gone"><pIsImplemented>Zero</pIsImplemented><Value>3</Value></EnumEntry><Value>1</Value>
</Enumeration>
<Integer Name="Fixed"><ImposedAccessMode>RO</ImposedAccessMode><Value>3</Value></Integer>
<String Name="Name"><Value>camera</Value></String>
<Integer Name="FlagValue"><Value>0</Value></Integer>
<Boolean Name="Flag"><pValue>FlagValue</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
<Integer Name="IndexValue"><Value>0</Value></Integer>
<Integer Name="Index"><pSelected>Per</pSelected><pValue>IndexValue</pValue><Min>0</Min><Max>3</Max></Integer>
<Integer Name="Per"><Value>7</Value><Min>0</Min><Max>1000</Max></Integer>
<Integer Name="StartCount"><Value>0</Value></Integer>
<Command Name="Start"><pValue>StartCount</pValue><CommandValue>1</CommandValue></Command>
<Register Name="Bytes"><Address>0</Address><Length>3</Length><AccessMode>RW</AccessMode><pPort>Mem</pPort></Register>
<Port Name="Mem"/>
<Integer Name="Locked"><pIsLocked>FlagValue</pIsLocked><Value>5</Value><Min>0</Min><Max>9</Max></Integer>
<Integer Name="Zero"><Value>0</Value></Integer>
<Integer Name="Hidden"><pIsImplemented>Zero</pIsImplemented><Value>1</Value></Integer>
<Integer Name="Sets"><Value>4</Value><Min>0</Min><Max>10</Max><ValidValueSet>8;2;4</ValidValueSet></Integer>
<Boolean Name="LutEnable"><pValue>LutEnableValue</pValue><pSelected>LutIndex</pSelected></Boolean>
<Integer Name="LutEnableValue"><Value>0</Value><Min>0</Min><Max>1</Max></Integer>
<Integer Name="LutIndex"><pSelected>LutValue</pSelected><pValue>LutIndexValue</pValue><Min>0</Min><Max>2</Max></Integer>
<Integer Name="LutIndexValue"><Value>0</Value></Integer>
<Integer Name="LutValue"><Value>0</Value><Min>-5</Min><Max>5</Max></Integer>
</RegisterDescription>
)";

// Built anew for each input, so no restored value carries over into the next one. The map is
// declared after memory and is therefore destroyed before it, which keeps the bytes bound to the
// port in place for the map's whole life.
struct Fixture {
    Fixture()
    {
        // A description that does not parse is a mistake in this target and not a result of the
        // input, so it stops the run at once.
        auto doc = impl::create_document_from_string(description);
        if (!doc)
            std::abort();
        map = ovk::impl::make_document_property_map(std::move(doc));
        // Backs the register Bytes: its address 0 and length 3 fall on memory[0] to memory[2] of
        // the 16 zeroed bytes.
        if (auto* port = dynamic_cast<IPort*>(map->lookup_node("Mem")))
            port->bind(std::span<std::byte>(memory), 0);
        // The handle refers to the map weakly, so the map member is what keeps the map alive
        // during the C API calls.
        handle = new ovk::c_interface::OVK_PROPERTY_MAP(map->get_weak_ref());
    }
    ~Fixture() { ovk_propmap_unref(handle); }

    // Saves through the map directly and not through the C API. A failed save aborts, since the
    // map must stay serializable after whatever was restored. The bytes are copied into a string
    // that outlives the holder and can be compared later.
    std::string save()
    {
        auto r = map->serialize_bytes();
        if (!r)
            std::abort();
        const auto& v = (*r)->value;
        return std::string(reinterpret_cast<const char*>(v.data()), v.size());
    }

    IGenICamDoc& backend_document() { return *map->backend().document(); }

    std::byte memory[16]{};
    std::shared_ptr<ovk::impl::PropertyMapImpl> map;
    OVK_PROPERTY_MAP* handle = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The restore logs every refused member; the fuzzer needs none of it.
    OVK_INIT_CONFIG config{};
    config.api_log_level = 0;
    config.internal_log_level = 0;
    ovk_init_library(&config);
    // OVK_PROPFILE_FUZZ_SAVE=path writes the map's own save there: the seeds are made so.
    if (const char* path = std::getenv("OVK_PROPFILE_FUZZ_SAVE")) {
        // Nothing has been restored into this map, so the seed is made from the description's
        // starting values.
        Fixture f;
        const std::string text = f.save();
        ovk::fuzz::write_file(path, text.data(), text.size());
    }
    return 0;
}

// Findings are reported by aborting; an input that is merely refused returns 0 like an accepted
// one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture f;
    const auto restore_file = [&](const char* path) { return ovk_propmap_deserialize_from_file(f.handle, path); };
    // The tested byte stays part of the input. Text that starts with '{' (123, odd) goes through a
    // file, while the same text after a leading space (32, even) is restored from memory, as is an
    // empty input.
    const bool from_file = size > 0 && (data[0] & 1);
    const bool ok = from_file ? ovk::fuzz::load_through_file("propfile-fuzz", data, size, restore_file)
                              : ovk_propmap_deserialize_from_memory(f.handle, data, size);
    // Read straight after the restore, before another call on this thread can replace the error.
    const int32_t code = ovk::impl::thread_last_error().code;
    // The answer and the code must agree: success with code 34 aborts, and so does failure with
    // code 0.
    if (ok ? code != 0 : (code != 21 && code != 34))
        std::abort();

    // Done after a refused restore too, because it may have written some members before it failed.
    // No names are passed as known failures, so a single unreadable feature aborts.
    ovk::fuzz::read_every_feature(f.backend_document());

    // Taken after the input was applied, so the round trip starts from the state the input left,
    // for example with Flag at 1 and Locked therefore locked.
    const std::string first = f.save();
    if (!ovk_propmap_deserialize_from_memory(f.handle, first.data(), first.size()))
        std::abort();
    // Compared byte for byte, so a change in member order or number format counts as a difference
    // just as a changed value does.
    if (f.save() != first)
        std::abort();
    return 0;
}
