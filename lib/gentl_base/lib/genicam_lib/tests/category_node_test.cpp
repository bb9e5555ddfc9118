/*
 * Checks the two lists a category offers: its direct pFeature links, and the flat list of the
 * features below it with nested categories opened up. Names are compared in order, so the
 * expectations fix the walk as well as the contents.
 */
#include "genicam_test_support.h"

#include "genicam_parser/node_interfaces.h"

using namespace genicam_test;
using namespace GenICam;

namespace {

// The result holds views of the nodes' names, so the document has to outlive it.
std::vector<std::string_view> names(const std::vector<INode*>& v)
{
    std::vector<std::string_view> out;
    for (INode* n : v)
        out.push_back(n->get_name());
    return out;
}

std::vector<std::string_view> names(std::span<INode* const> v)
{
    return names(std::vector<INode*>(v.begin(), v.end()));
}

TEST(CategoryNode, FlattensDepthFirstWithoutRepeats)
{
    log_capture log;
    auto doc = make_doc(R"(
      <Category Name="Root"><pFeature>A</pFeature><pFeature>X</pFeature><pFeature>C</pFeature>
        <pFeature>B</pFeature><pFeature>E</pFeature></Category>
      <Category Name="C"><pFeature>B</pFeature><pFeature>D</pFeature></Category>
      <Category Name="E"><pFeature>D</pFeature></Category>
      <Category Name="Empty"/>
      <Integer Name="A"><Value>1</Value></Integer>
      <Integer Name="B"><Value>1</Value></Integer>
      <Integer Name="D"><Value>1</Value></Integer>)");
    auto* root = doc->get_root();
    ASSERT_NE(root, nullptr);
    // The direct list keeps the categories C and E and drops X, which has no node.
    EXPECT_EQ(names(root->get_features()), (std::vector<std::string_view>{"A", "C", "B", "E"}));
    // A comes first, then C opens into B and D. Root's own B and the D inside E are repeats and
    // are left out.
    EXPECT_EQ(names(root->get_feature_list()), (std::vector<std::string_view>{"A", "B", "D"}));
    EXPECT_EQ(names(doc->get_root_features()), (std::vector<std::string_view>{"A", "B", "D"}));
    EXPECT_EQ(log.count_containing("Category ('Root'). Failed to resolve 'pFeature' name: X."), 1u);
    EXPECT_EQ(log.get()[0].level, 2);
    auto* empty = find<ICategory>(*doc, "Empty");
    EXPECT_TRUE(empty->get_features().empty());
    EXPECT_TRUE(empty->get_feature_list().empty());
}

TEST(CategoryNode, SelfContainingCategoriesEnd)
{
    auto doc = make_doc(R"(
      <Category Name="Root"><pFeature>Root</pFeature><pFeature>S</pFeature><pFeature>A</pFeature></Category>
      <Category Name="S"><pFeature>T</pFeature><pFeature>B</pFeature></Category>
      <Category Name="T"><pFeature>S</pFeature><pFeature>A</pFeature></Category>
      <Integer Name="A"><Value>1</Value></Integer>
      <Integer Name="B"><Value>1</Value></Integer>)");
    // Root inside itself adds nothing. S opens T, whose link back to S is cut and which gives A;
    // then S gives B.
    EXPECT_EQ(names(doc->get_root_features()), (std::vector<std::string_view>{"A", "B"}));
    // Started from T, the same cycle is cut at T instead: S gives B first, then T's own A follows.
    EXPECT_EQ(names(find<ICategory>(*doc, "T")->get_feature_list()), (std::vector<std::string_view>{"B", "A"}));
}

TEST(CategoryNode, FeatureChangesDoNotNotifyTheCategory)
{
    auto doc = make_doc(R"(<Category Name="Root"><pFeature>A</pFeature></Category>
                           <Integer Name="A"><Value>1</Value></Integer>)");
    int calls = 0;
    doc->get_root()->set_callback([&](INode&) { ++calls; });
    find<IInteger>(*doc, "A")->set_val(2, 0);
    EXPECT_EQ(calls, 0);
    // A category is not registered as a dependent of its features, which is why the write above
    // does not reach it.
    EXPECT_TRUE(doc->find_node("A")->get_dependent_nodes().empty());
}

} // namespace
