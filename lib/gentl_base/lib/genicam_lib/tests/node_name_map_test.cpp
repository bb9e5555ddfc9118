#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "genicam_parser/impl/node_name_map.h"

using GenICam::INode;
using GenICam::impl::node_name_map;

namespace {

INode* fake_node(std::vector<char>& storage, std::size_t i) { return reinterpret_cast<INode*>(&storage[i]); }

// Names of every length around the eight-byte steps of the hash, names that
// differ only in their last byte, and an empty name; through the table's growth.
TEST(NodeNameMap, FirstNodeOfANameStaysThroughGrowth)
{
    std::vector<std::string> names{""};
    for (int len = 1; len <= 25; ++len)
        for (char last = 'a'; last <= 'z'; ++last)
            names.push_back(std::string(static_cast<std::size_t>(len - 1), 'N') + last);
    for (int i = 0; i < 3000; ++i)
        names.push_back("Node" + std::to_string(i));
    std::vector<char> storage(2 * names.size());
    node_name_map map;
    map.reserve(128);
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(map.insert(names[i], fake_node(storage, i))) << names[i];
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A second node of the name is refused; the first stays.
        EXPECT_FALSE(map.insert(names[i], fake_node(storage, names.size() + i))) << names[i];
        EXPECT_EQ(map.find(names[i]), fake_node(storage, i)) << names[i];
    }
    for (const char* absent : {"N", "NNNNNNNa ", "Node", "Node3000", "node1", "NNNNNNNNNNNNNNNNNNNNNNNNNa"})
        EXPECT_EQ(map.find(absent), nullptr) << absent;
}

// An empty name may come without any text behind it (a missing attribute).
TEST(NodeNameMap, EmptyNameWithoutTextIsOneName)
{
    std::vector<char> storage(2);
    node_name_map map;
    ASSERT_TRUE(map.insert(std::string_view{}, fake_node(storage, 0)));
    EXPECT_FALSE(map.insert(std::string_view{}, fake_node(storage, 1)));
    EXPECT_FALSE(map.insert("", fake_node(storage, 1)));
    EXPECT_EQ(map.find(std::string_view{}), fake_node(storage, 0));
    EXPECT_EQ(map.find(""), fake_node(storage, 0));
}

// Texts that differ in any one byte, for every length up to 24 (the hash
// decides almost every lookup; this is what a full hash match relies on).
TEST(NodeNameMap, TextsDifferingInOneByteAreNotTheSame)
{
    for (std::size_t n = 0; n <= 24; ++n) {
        const std::string a(n, 'N');
        EXPECT_TRUE(node_name_map::same_text(a.data(), std::string(a).data(), n)) << n;
        for (std::size_t i = 0; i < n; ++i) {
            std::string b = a;
            b[i] = 'M';
            EXPECT_FALSE(node_name_map::same_text(a.data(), b.data(), n)) << n << " " << i;
        }
    }
    EXPECT_TRUE(node_name_map::same_text(nullptr, nullptr, 0));
}

TEST(NodeNameMap, EmptyMapFindsNothing)
{
    node_name_map map;
    EXPECT_EQ(map.find("Width"), nullptr);
    EXPECT_EQ(map.find(""), nullptr);
}

} // namespace
