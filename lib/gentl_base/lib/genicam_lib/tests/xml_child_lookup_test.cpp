#include "genicam_test_support.h"

#include <string>
#include <vector>

#include "genicam_parser/impl/eval_pointer_set.h"
#include "genicam_parser/impl/xml_child_lookup.h"

using namespace GenICam::impl;

namespace {

// Names that agree in length, in their first eight bytes, or in both.
const char* const kChildXml = "<E>"
                              "<pIsAvailable>1</pIsAvailable><pIsAvailablX>2</pIsAvailablX>"
                              "<pIsImplemented>3</pIsImplemented><Length>4</Length><Length>5</Length>"
                              "text<?Address pi?><Address>6</Address><pAddress>7</pAddress><A>8</A>"
                              "</E>";

const char* const kAskedNames[] = {"pIsAvailable", "pIsAvailablX", "pIsAvailabl", "pIsImplemented",
                                   "pIsImplementedX", "Length", "Lengt", "Address", "pAddress",
                                   "A", "B", "pIsLocked", "Extension"};

// The node that the plain lookup finds, for every name, in and out of a scope.
TEST(XmlChildLookup, FindsWhatThePlainLookupFinds)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(kChildXml, pugi::parse_default | pugi::parse_pi));
    const pugi::xml_node e = doc.child("E");
    for (int scoped = 0; scoped < 2; ++scoped) {
        std::optional<xml_child_lookup> scope;
        if (scoped)
            scope.emplace();
        for (int pass = 0; pass < 2; ++pass)
            for (const char* name : kAskedNames) {
                SCOPED_TRACE(std::string(name) + (scoped ? " scoped" : " plain"));
                EXPECT_EQ(xml_child_lookup::find(e, xml_name(name)), e.child(name));
            }
    }
}

// Alternating between elements, and a scope ending, never answers from the
// children of another element.
TEST(XmlChildLookup, AnswersForTheElementAsked)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<R><A><V>a</V></A><B><V>b</V><W>w</W></B></R>"));
    pugi::xml_node a = doc.child("R").child("A"), b = doc.child("R").child("B");
    {
        const xml_child_lookup scope;
        for (int i = 0; i < 3; ++i) {
            EXPECT_STREQ(xml_child_lookup::find(a, "V").child_value(), "a");
            EXPECT_STREQ(xml_child_lookup::find(b, "V").child_value(), "b");
            EXPECT_FALSE(xml_child_lookup::find(a, "W"));
            EXPECT_TRUE(xml_child_lookup::find(b, "W"));
        }
        EXPECT_FALSE(xml_child_lookup::find(pugi::xml_node(), "V"));
        {
            const xml_child_lookup inner;
            EXPECT_STREQ(xml_child_lookup::find(b, "V").child_value(), "b");
        }
        EXPECT_STREQ(xml_child_lookup::find(a, "V").child_value(), "a");
    }
    // Out of the scope the tree may change: what was remembered is not used.
    b.remove_child("W");
    EXPECT_FALSE(xml_child_lookup::find(b, "W"));
}

// Many elements asked about in turn within one scope, each more than once and
// with others between (as a build asks a node's element when it is made and
// again when its links are resolved): every answer is pugi's, also after the
// remembered tables have grown, and after a nested scope ended.
TEST(XmlChildLookup, ManyElementsAskedInTurn)
{
    std::string xml = "<R>";
    const int elements = 1500;
    for (int i = 0; i < elements; ++i) {
        const std::string n = std::to_string(i);
        xml += "<N><Value>" + n + "</Value>";
        if (i % 3 == 0)
            xml += "<pIsAvailable>a" + n + "</pIsAvailable>";
        if (i % 5 == 0)
            xml += "<DisplayName>d" + n + "</DisplayName><DisplayNamX>x" + n + "</DisplayNamX>";
        xml += "</N>";
    }
    xml += "</R>";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    std::vector<pugi::xml_node> nodes;
    for (pugi::xml_node n = doc.child("R").first_child(); n; n = n.next_sibling())
        nodes.push_back(n);
    ASSERT_EQ(nodes.size(), static_cast<std::size_t>(elements));
    const char* const names[] = {"Value", "pIsAvailable", "DisplayName", "DisplayNamX", "pIsImplemented", "N"};
    const xml_child_lookup scope;
    auto ask_all = [&](std::size_t i) {
        for (const char* name : names) {
            SCOPED_TRACE(std::to_string(i) + " " + name);
            ASSERT_EQ(xml_child_lookup::find(nodes[i], xml_name(name)), nodes[i].child(name));
        }
    };
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            ask_all(i);
            ask_all(nodes.size() - 1 - i);
        }
    {
        const xml_child_lookup inner;
        ask_all(7);
    }
    for (std::size_t i = 0; i < nodes.size(); i += 7)
        ask_all(i);
}

// A literal's key, worked out when compiling, is the key of the same text
// read at run time.
TEST(XmlChildLookup, LiteralAndRunTimeNamesAgree)
{
    constexpr xml_name literals[] = {"A", "Value", "pAddress", "pIsAvailable", "IntSwissKnife"};
    for (const xml_name& literal : literals) {
        const std::string text = literal.text;
        const xml_name run_time(text.c_str());
        EXPECT_EQ(run_time.length, literal.length) << text;
        EXPECT_EQ(run_time.head, literal.head) << text;
    }
}

// Every child of a name, in order, as pugi's sibling walk by name gives them
// (a processing instruction of the same name included), in and out of a scope,
// also when the callback asks about another element meanwhile.
TEST(XmlChildLookup, EachChildOfANameAsPugiWalksThem)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string((std::string("<R>") + kChildXml + "<F><Length>9</Length></F></R>").c_str(),
                                pugi::parse_default | pugi::parse_pi));
    const pugi::xml_node e = doc.child("R").child("E");
    const pugi::xml_node f = doc.child("R").child("F");
    for (int scoped = 0; scoped < 2; ++scoped) {
        std::optional<xml_child_lookup> scope;
        if (scoped)
            scope.emplace();
        for (const char* name : kAskedNames) {
            SCOPED_TRACE(std::string(name) + (scoped ? " scoped" : " plain"));
            std::vector<pugi::xml_node> expected, got;
            for (pugi::xml_node c = e.child(name); c; c = c.next_sibling(name))
                expected.push_back(c);
            xml_child_lookup::for_each_named(e, xml_name(name), [&](const pugi::xml_node& c) {
                got.push_back(c);
                EXPECT_STREQ(xml_child_lookup::find(f, "Length").child_value(), "9");
            });
            EXPECT_EQ(got, expected);
        }
    }
}

TEST(EvalPointerSet, EachPointerOnceThroughGrowth)
{
    std::vector<char> objects(5000);
    eval_pointer_set set;
    for (int round = 0; round < 2; ++round)
        for (char& o : objects)
            EXPECT_EQ(set.insert(reinterpret_cast<IEval*>(&o)), round == 0);
}

} // namespace
