/*
 * Builds a property map from an XML fragment and gives the tests a C handle to it, along with
 * short access to the last error. The fragment is wrapped in a root element, parsed into a
 * document and handed to the map. The fixture owns the map while the handle refers to it weakly,
 * so a test can close the map and go on using its handles. The shared sample document includes
 * cases with a purpose: Hidden is not implemented, Fixed is read-only, and Sets has an unordered
 * set of valid values.
 */
#pragma once
// Property maps over small documents built in memory.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/property_map.h"
#include "genicam_parser/genicam_document.h"
#include "mervandl/last_error.h"
#include "ovkcore.h"

namespace proptest {

// The caller passes only the nodes. The result must be tested before use, because text that
// doesn't parse may give no document.
inline std::unique_ptr<GenICam::IGenICamDoc> make_doc(std::string_view body)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Test\" VendorName=\"T\">";
    xml += body;
    xml += "</RegisterDescription>";
    return GenICam::impl::create_document_from_string(xml);
}

inline int32_t last_code()
{
    // The error belongs to the calling thread, so it must be read on the thread that made the call
    // and before its next one.
    return ovk::impl::thread_last_error().code;
}
inline std::string last_message()
{
    // Returns a copy, so a message kept by a test is not changed by later calls.
    return ovk::impl::thread_last_error().message;
}

// A map over a document, with one C handle for it.
struct MapFixture {
    explicit MapFixture(std::string_view body)
    {
        auto doc = make_doc(body);
        // Stops the test here with a clear reason. A thrown constructor runs no destructor, and at
        // this point there is no handle to give back.
        if (!doc)
            throw std::runtime_error("document did not parse");
        map = ovk::impl::make_document_property_map(std::move(doc));
        // The weak reference lets the map be destroyed while the handle exists; calls through the
        // handle then fail with code 13.
        handle = new ovk::c_interface::OVK_PROPERTY_MAP(map->get_weak_ref());
    }
    // Runs before the members are destroyed, so the handle goes first. After close() the map is
    // already gone and the handle is still given back.
    ~MapFixture() { ovk_propmap_unref(handle); }

    // The caller gives the result back with ovk_prop_unref. A failed lookup is recorded as a test
    // failure and returns null, and the test carries on.
    OVK_PROPERTY* find(const char* name)
    {
        OVK_PROPERTY* p = nullptr;
        EXPECT_TRUE(ovk_propmap_find(handle, name, &p)) << name << ": " << last_message();
        return p;
    }
    // Closes the "device": the map goes, handles stay.
    void close() { map.reset(); }

    // The fixture's owning reference; resetting it is what makes close() act like a closed device.
    std::shared_ptr<ovk::impl::PropertyMapImpl> map;
    OVK_PROPERTY_MAP* handle = nullptr;
};

// A document with one feature of each kind.
inline constexpr std::string_view basic_doc = R"(
<Category Name="Root">
  <pFeature>Width</pFeature><pFeature>Gain</pFeature><pFeature>Flag</pFeature><pFeature>Name</pFeature>
  <pFeature>Mode</pFeature><pFeature>PixelFormat</pFeature><pFeature>Hex</pFeature><pFeature>Ip</pFeature>
  <pFeature>Mac</pFeature><pFeature>Start</pFeature><pFeature>Fixed</pFeature><pFeature>Hidden</pFeature>
  <pFeature>Sets</pFeature><pFeature>Sub</pFeature><pFeature>BoolRep</pFeature>
</Category>
<Category Name="Sub"><pFeature>Width</pFeature><pFeature>Offset</pFeature></Category>
<Integer Name="Width"><ToolTip>Image width</ToolTip><Value>640</Value><Min>8</Min><Max>4096</Max><Inc>8</Inc><Unit>px</Unit></Integer>
<Integer Name="Offset"><Value>0</Value><Min>-100</Min><Max>100</Max></Integer>
<Integer Name="Big"><Value>0</Value></Integer>
<Float Name="Gain"><DisplayName>Gain (dB)</DisplayName><Value>1.5</Value><Min>0</Min><Max>10</Max><Unit>dB</Unit></Float>
<Integer Name="FlagValue"><Value>0</Value></Integer>
<Boolean Name="Flag"><pValue>FlagValue</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
<String Name="Name"><Value>camera</Value></String>
<Enumeration Name="Mode">
  <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
  <EnumEntry Name="Once"><Value>1</Value></EnumEntry>
  <EnumEntry Name="Continuous"><Value>2</Value></EnumEntry>
  <Value>0</Value>
</Enumeration>
<Enumeration Name="PixelFormat">
  <EnumEntry Name="Mono8"><Value>0x01080001</Value></EnumEntry>
  <EnumEntry Name="BayerRG8"><Value>0x01080009</Value></EnumEntry>
  <EnumEntry Name="BayerGB8"><Value>0x0108000A</Value></EnumEntry>
  <EnumEntry Name="Gone"><pIsImplemented>Zero</pIsImplemented><Value>7</Value></EnumEntry>
  <Value>0x01080001</Value>
</Enumeration>
<Integer Name="Hex"><Value>255</Value><Representation>HexNumber</Representation></Integer>
<Integer Name="Ip"><Value>3232235521</Value><Representation>IPV4Address</Representation></Integer>
<Integer Name="Mac"><Value>690177102820</Value><Representation>MACAddress</Representation></Integer>
<Integer Name="BoolRep"><Value>5</Value><Representation>Boolean</Representation></Integer>
<Integer Name="StartCount"><Value>0</Value></Integer>
<Command Name="Start"><pValue>StartCount</pValue><CommandValue>1</CommandValue></Command>
<Integer Name="Fixed"><ImposedAccessMode>RO</ImposedAccessMode><Value>3</Value></Integer>
<Integer Name="Zero"><Value>0</Value></Integer>
<Integer Name="Hidden"><pIsImplemented>Zero</pIsImplemented><Value>1</Value></Integer>
<Integer Name="Sets"><Value>4</Value><Min>0</Min><Max>10</Max><ValidValueSet>8;2;4</ValidValueSet></Integer>
)";

} // namespace proptest
