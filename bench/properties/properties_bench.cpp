// Property access costs: a cached by-name read, a handle read, a dispatch to
// 100 handlers, and a save and a restore of a whole description.
#include <benchmark/benchmark.h>

#include <string>

#include "common/property_map.h"
#include "genicam_parser/genicam_document.h"
#include "ovkcore.h"

namespace {

// Builds a description with integers F0 to F(n-1), where Fi holds i within 0 to 100000, and an
// enumeration Sel that selects F0 and F1. `features` must be at least 2 for both selected nodes to
// exist.
std::string make_xml(int features)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"B\" VendorName=\"B\">"
                      "<Category Name=\"Root\">";
    for (int i = 0; i < features; ++i)
        xml += "<pFeature>F" + std::to_string(i) + "</pFeature>";
    xml += "<pFeature>Sel</pFeature></Category>";
    for (int i = 0; i < features; ++i)
        xml += "<Integer Name=\"F" + std::to_string(i) + "\"><Value>" + std::to_string(i) +
               "</Value><Min>0</Min><Max>100000</Max></Integer>";
    xml += "<Enumeration Name=\"Sel\"><pSelected>F0</pSelected><pSelected>F1</pSelected>"
           "<EnumEntry Name=\"A\"><Value>0</Value></EnumEntry><EnumEntry Name=\"B\"><Value>1</Value></EnumEntry>"
           "<Value>0</Value></Enumeration>";
    xml += "</RegisterDescription>";
    return xml;
}

// Owns a map and a C handle to it. The handle is made from a weak reference, so it is `map` that
// keeps the properties alive. The destructor's body runs before the members go, so the handle is
// released while the map still exists.
struct Bench {
    explicit Bench(int features)
    {
        map = ovk::impl::make_document_property_map(GenICam::impl::create_document_from_string(make_xml(features)));
        handle = new ovk::c_interface::OVK_PROPERTY_MAP(map->get_weak_ref());
    }
    ~Bench() { ovk_propmap_unref(handle); }
    std::shared_ptr<ovk::impl::PropertyMapImpl> map;
    OVK_PROPERTY_MAP* handle;
};

void BM_propmap_get_value_int64(benchmark::State& state)
{
    Bench b(10);
    int64_t v = 0;
    for (auto _ : state) {
        // The name is looked up on every iteration, which is the difference from
        // BM_prop_integer_get_value, where the lookup is done once before the loop.
        ovk_propmap_get_value_int64(b.handle, "F5", &v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_propmap_get_value_int64);

void BM_prop_integer_get_value(benchmark::State& state)
{
    Bench b(10);
    OVK_PROPERTY* p = nullptr;
    ovk_propmap_find(b.handle, "F5", &p);
    int64_t v = 0;
    for (auto _ : state) {
        ovk_prop_integer_get_value(p, &v);
        benchmark::DoNotOptimize(v);
    }
    ovk_prop_unref(p);
}
BENCHMARK(BM_prop_integer_get_value);

void noop_handler(OVK_PROPERTY*, void* u)
{
    benchmark::DoNotOptimize(u);
}

void BM_dispatch_100_handlers(benchmark::State& state)
{
    Bench b(10);
    OVK_PROPERTY* p = nullptr;
    ovk_propmap_find(b.handle, "F5", &p);
    // Gives each of the 100 registrations a context address of its own. The handlers are not
    // removed here, and static storage keeps those addresses valid after the function returns.
    static int tags[100];
    for (int& t : tags)
        ovk_prop_event_add_notification(p, noop_handler, &t, nullptr);
    // The loop calls the registry directly, so only the walk over the handlers is timed, without a
    // value change to set it off.
    auto prop = b.map->get_property("F5", nullptr);
    for (auto _ : state)
        prop->registry().dispatch(p);
    ovk_prop_unref(p);
}
BENCHMARK(BM_dispatch_100_handlers);

void BM_save_and_restore(benchmark::State& state)
{
    Bench b(static_cast<int>(state.range(0)));
    auto bytes = b.map->serialize_bytes();
    // A copy of one save made before the loop, so each restore gets the same input and does not
    // depend on the save timed just before it.
    const std::vector<std::byte> saved = (*bytes)->value;
    for (auto _ : state) {
        auto s = b.map->serialize_bytes();
        benchmark::DoNotOptimize(s);
        auto r = b.map->deserialize_bytes(saved, "properties");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_save_and_restore)->Arg(200);

// Destroying a map whose only polled node is due in an hour: the stop must end
// the polling thread's wait at once.
void BM_destroy_map_polling_hourly(benchmark::State& state)
{
    const std::string xml = "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"B\" VendorName=\"B\">"
                            "<IntReg Name=\"T\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
                            "<pPort>P</pPort><PollingTime>3600000</PollingTime><Sign>Unsigned</Sign>"
                            "<Endianess>LittleEndian</Endianess></IntReg><Port Name=\"P\"/></RegisterDescription>";
    for (auto _ : state) {
        // Parsing the description and building the map are left out of the time; only the
        // destruction below counts.
        state.PauseTiming();
        auto map = ovk::impl::make_document_property_map(GenICam::impl::create_document_from_string(xml));
        state.ResumeTiming();
        // This is the only reference the benchmark holds, so dropping it destroys the map inside
        // the timed part. Another copy kept here would move that work elsewhere.
        map.reset();
    }
}
BENCHMARK(BM_destroy_map_polling_hourly)->Unit(benchmark::kMillisecond);

} // namespace
