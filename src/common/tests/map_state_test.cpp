// TLParamsLocked, lock attributes, registers and the backend's by-name helpers.
#include <nlohmann/json.hpp>

#include "property_test_support.h"

using namespace proptest;

namespace {

// Checks state that belongs to the map as a whole: the stream lock kept in the TLParamsLocked
// node, what locking does to saved features, raw register access, and the backend's lookups by
// name. The document locks one feature through TLParamsLocked and another through an ordinary
// node, so the two causes can be told apart. Register access needs memory bound to the Mem port
// first.
constexpr std::string_view lock_doc = R"(
<Category Name="Root"><pFeature>Locked</pFeature><pFeature>Other</pFeature><pFeature>Reg</pFeature></Category>
<Integer Name="TLParamsLocked"><Value>0</Value><Min>0</Min><Max>1</Max></Integer>
<Integer Name="LockNode"><Value>1</Value></Integer>
<Integer Name="Locked"><pIsLocked>TLParamsLocked</pIsLocked><Value>5</Value></Integer>
<Integer Name="Other"><pIsLocked>LockNode</pIsLocked><Value>6</Value></Integer>
<Register Name="Reg"><Address>0</Address><Length>3</Length><AccessMode>RW</AccessMode><pPort>Mem</pPort></Register>
<Port Name="Mem"/>
)";

} // namespace

TEST(MapState, StreamLockAttributesAndSavedFeatures)
{
    MapFixture f(lock_doc);
    std::byte memory[8]{};
    // Reg has its three bytes behind this port, so the port needs memory before the register can
    // be read or written.
    dynamic_cast<GenICam::IPort*>(f.map->lookup_node("Mem"))->bind(std::span<std::byte>(memory), 0);
    OVK_PROPERTY* locked = f.find("Locked");
    OVK_PROPERTY* other = f.find("Other");
    EXPECT_FALSE(ovk_prop_is_likely_locked_by_stream(locked));
    // Sets the node that Locked names in pIsLocked, which locks that feature without touching it.
    f.map->set_tlparams_locked(true);
    EXPECT_TRUE(ovk_prop_is_locked(locked));
    EXPECT_TRUE(ovk_prop_is_likely_locked_by_stream(locked));
    EXPECT_TRUE(ovk_prop_is_locked(other));
    // Other is locked because LockNode is 1, so its lock must not be put down to the stream.
    EXPECT_FALSE(ovk_prop_is_likely_locked_by_stream(other));

    // Locked only through TLParamsLocked: saved; locked through another node: not.
    auto saved = f.map->serialize_json();
    ASSERT_TRUE(saved);
    // The reference points into the saved result, which has to stay alive while the document is
    // examined.
    const nlohmann::json& doc = (*saved)->value;
    EXPECT_TRUE(doc.contains("Locked"));
    EXPECT_FALSE(doc.contains("Other"));
    EXPECT_FALSE(doc.contains("TLParamsLocked"));
    f.map->set_tlparams_locked(false);
    EXPECT_FALSE(ovk_prop_is_locked(locked));

    OVK_PROPERTY* reg = f.find("Reg");
    uint64_t size = 0;
    EXPECT_TRUE(ovk_prop_register_get_size(reg, &size));
    EXPECT_EQ(size, 3u);
    uint8_t bytes[4] = {9, 8, 7, 6};
    // One byte too few and one too many: the length must equal the register's size, so a longer
    // buffer is not cut down to fit.
    for (size_t wrong : {2u, 4u}) {
        EXPECT_FALSE(ovk_prop_register_set_value(reg, bytes, wrong));
        EXPECT_EQ(last_code(), 7);
        EXPECT_EQ(last_message(), fmt::format("Invalid buffer size: {} (expected 3)", wrong));
    }
    // The first source byte is 9, so a zero here shows that neither refused write reached the
    // memory.
    EXPECT_EQ(memory[0], std::byte{0});
    EXPECT_TRUE(ovk_prop_register_set_value(reg, bytes, 3));
    uint8_t back[3] = {};
    EXPECT_TRUE(ovk_prop_register_get_value(reg, back, 3));
    EXPECT_EQ(back[2], 7);
    for (OVK_PROPERTY* p : {locked, other, reg})
        ovk_prop_unref(p);
}

TEST(MapState, BackendHelpersByName)
{
    MapFixture f(lock_doc);
    auto& backend = f.map->backend();
    auto v = backend.integer("Locked");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 5);
    // The backend returns its errors in the result, so the checks read them there and not from the
    // thread's last error.
    auto missing = backend.integer("Nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), 101);
    EXPECT_EQ(missing.error().message(), "Integer 'Nope' does not exist");
    auto wrong = backend.integer("Reg");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code(), 103);
    EXPECT_EQ(wrong.error().message(), "Node 'Reg' is not an integer");
    EXPECT_EQ(backend.enumeration_value("Locked").error().message(), "Node 'Locked' is not an enumeration");
    EXPECT_EQ(backend.execute_command("Locked").code(), 103);

    // Without an Integer TLParamsLocked the call only logs.
    MapFixture plain("<Boolean Name='TLParamsLocked'><pValue>X</pValue></Boolean><Integer Name='X'><Value>0</Value></Integer>");
    // Here TLParamsLocked is a Boolean backed by X. The call must not write through it, so X keeps
    // its 0.
    plain.map->set_tlparams_locked(true);
    // Starts at -1 so that the 0 below must come from a real read.
    int64_t x = -1;
    EXPECT_TRUE(ovk_propmap_get_value_int64(plain.handle, "X", &x));
    EXPECT_EQ(x, 0);
}
