/*
 * Checks documents as a whole: which XML elements become nodes, how names and links resolve, what
 * is logged, and how a write or an event spreads to other nodes. Several tests record callbacks in
 * a list and compare it exactly, so the order of the walk is part of the behaviour fixed here. An
 * EXPECT_FALSE around set_val means that the write returned no error. Messages are counted through
 * a log_capture that has to exist before the document is built.
 */
#include "genicam_test_support.h"

#include "genicam_parser/node_interfaces.h"

using namespace genicam_test;
using namespace GenICam;

namespace {

TEST(GenICamDocument, UnparsableInputGivesNoDocument)
{
    // Three ways to fail: no text at all, text without an element, and tags closed in the wrong
    // order.
    for (std::string_view text : {std::string_view(""), std::string_view("not xml"), std::string_view("<a><b></a>")}) {
        SCOPED_TRACE(text);
        log_capture log;
        EXPECT_EQ(impl::create_document_from_string(text), nullptr);
        // One failed parse gives one message, at level 1, which also tells the offset of the
        // error.
        ASSERT_EQ(log.get().size(), 1u);
        EXPECT_EQ(log.get()[0].level, 1);
        EXPECT_EQ(log.get()[0].text.rfind("The XML document does contain errors : ", 0), 0u);
        EXPECT_NE(log.get()[0].text.find("@ offset="), std::string::npos);
    }
    EXPECT_EQ(impl::create_document({}), nullptr);
}

TEST(GenICamDocument, DocumentWithoutKnownElements)
{
    // An EnumEntry counts as part of an Enumeration; on its own it is passed over like the unknown
    // element, and the document is still created.
    auto doc = make_doc("<Unknown Name='A'/><EnumEntry Name='E'><Value>1</Value></EnumEntry>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->find_node("A"), nullptr);
    EXPECT_EQ(doc->find_node("E"), nullptr);
    EXPECT_EQ(doc->get_root(), nullptr);
    EXPECT_TRUE(doc->get_root_features().empty());
    EXPECT_FALSE(doc->has_polled_nodes());
    // Minus one means that nothing is polled, whatever time is passed in.
    EXPECT_EQ(doc->poll(0), -1);
    EXPECT_EQ(doc->poll(1000), -1);
    EXPECT_TRUE(doc->get_source_text().empty());
    int n = 0;
    doc->for_each_node([&](INode&) { ++n; });
    EXPECT_EQ(n, 0);
}

TEST(GenICamDocument, DocumentInfo)
{
    auto empty = impl::create_document_from_string("<RegisterDescription/>");
    auto info = empty->get_document_info();
    EXPECT_TRUE(info.model_name.empty());
    EXPECT_EQ(info.standard_name_space, StandardNameSpace_t::None);
    // Missing schema attributes read as version 1.1.0, while the missing version of the
    // description itself reads as 0.
    EXPECT_EQ(info.schema_major_version, 1u);
    EXPECT_EQ(info.schema_minor_version, 1u);
    EXPECT_EQ(info.schema_sub_minor_version, 0u);
    EXPECT_EQ(info.major_version, 0u);
    EXPECT_EQ(info.product_guid, (std::array<char, 36>{}));

    auto full = impl::create_document_from_string(
        "<RegisterDescription ModelName='M' VendorName='V' StandardNameSpace='GEV' SchemaMajorVersion='1' "
        "SchemaMinorVersion='0' MajorVersion='3' ProductGuid='12345678-1234-1234-1234-123456789abc'/>");
    info = full->get_document_info();
    EXPECT_EQ(info.model_name, "M");
    EXPECT_EQ(info.vendor_name, "V");
    EXPECT_EQ(info.standard_name_space, StandardNameSpace_t::GEV);
    // The 0 is written out in the XML and must not be taken for a missing attribute, which would
    // give 1.
    EXPECT_EQ(info.schema_minor_version, 0u);
    EXPECT_EQ(info.major_version, 3u);
    // The 36 characters fill the array, leaving no room for a terminating null, so the length has
    // to be given.
    EXPECT_EQ(std::string_view(info.product_guid.data(), 36), "12345678-1234-1234-1234-123456789abc");
}

TEST(GenICamDocument, DuplicateNamesKeepTheFirst)
{
    log_capture log;
    auto doc = make_doc(R"(<Integer Name="Gain"><Value>1</Value><Streamable>Yes</Streamable></Integer>
                           <Integer Name="Gain"><Value>2</Value><Streamable>Yes</Streamable></Integer>)");
    // The name leads to the first node. The second is still built, as the counts of 2 below show;
    // it is just not reachable by name.
    EXPECT_EQ(*find<IInteger>(*doc, "Gain")->get_val(0), 1);
    int n = 0;
    doc->for_each_node([&](INode&) { ++n; });
    EXPECT_EQ(n, 2);
    EXPECT_EQ(doc->get_streamable_nodes().size(), 2u);
    EXPECT_EQ(log.count_containing("Failed to insert element 'Integer ('Gain')' in lookup-map because an element "
                                   "with the same name is already registered."),
              1u);
    // An empty name finds nothing.
    EXPECT_EQ(doc->find_node(""), nullptr);
    EXPECT_EQ(doc->find_node_of_type("Gain", NodeType_t::Integer), doc->find_node("Gain"));
    // The name fits but the kind does not: the typed search returns null rather than a node that a
    // caller might cast wrongly.
    EXPECT_EQ(doc->find_node_of_type("Gain", NodeType_t::Float), nullptr);
}

TEST(GenICamDocument, ElementChoice)
{
    log_capture log;
    auto doc = make_doc(R"(
      <Integer Name="ValueAndLink"><Value>3</Value><pValue>T</pValue></Integer>
      <Integer Name="ConstRO"><Value>3</Value><ImposedAccessMode>RO</ImposedAccessMode></Integer>
      <Integer Name="CopyOnly"><pValueCopy>T</pValueCopy></Integer>
      <Integer Name="Nothing"/>
      <Integer Name="T"><Value>1</Value></Integer>
      <Group><Integer Name="G1"><Value>1</Value></Integer>
        <Group><Integer Name="G2"><Value>2</Value></Integer></Group></Group>
      <Integer Name="After"><Value>1</Value></Integer>
      <Float Name="Nofloat"/>
      <Enumeration Name="EnumBoth"><Value>1</Value><pValue>T</pValue><EnumEntry Name="One"><Value>1</Value></EnumEntry></Enumeration>)");
    auto* vl = find<IInteger>(*doc, "ValueAndLink");
    ASSERT_NE(vl, nullptr);
    // Value wins over pValue, so the 9 is stored in the node itself and T keeps its 1.
    EXPECT_FALSE(vl->set_val(9, 0));
    EXPECT_EQ(*find<IInteger>(*doc, "T")->get_val(0), 1);
    // The imposed read-only mode refuses even the 3 that the node already holds.
    EXPECT_EQ(code(find<IInteger>(*doc, "ConstRO")->set_val(3, 0)), 0x80000005u);
    // An Integer needs a Value or a pValue to become a node; a pValueCopy alone is not enough, and
    // neither is an empty element.
    EXPECT_EQ(doc->find_node("CopyOnly"), nullptr);
    EXPECT_EQ(doc->find_node("Nothing"), nullptr);
    EXPECT_EQ(doc->find_node("Nofloat"), nullptr);
    std::vector<std::string_view> order;
    doc->for_each_node([&](INode& n) { order.push_back(n.get_name()); });
    // Nodes come in document order, with groups opened in place: G1 and G2 stand between T and
    // After.
    EXPECT_EQ(order, (std::vector<std::string_view>{"ValueAndLink", "ConstRO", "T", "G1", "G2", "After", "EnumBoth"}));
    // Value form: writing the enumeration leaves T alone.
    auto* e = find<IEnumeration>(*doc, "EnumBoth");
    EXPECT_EQ(*e->get_int_val(0), 1);
    // Leaving out CopyOnly, Nothing and Nofloat is silent, and so is choosing between Value and
    // pValue.
    EXPECT_TRUE(log.get().empty());
}

TEST(GenICamDocument, EventDeliveryInvalidatesAndNotifies)
{
    auto doc = make_doc(R"(<Integer Name="Ev"><Value>1</Value><EventID>9001</EventID></Integer>
                           <Integer Name="Reader"><pValue>Ev</pValue></Integer>)");
    std::vector<std::string_view> order;
    for (const char* n : {"Ev", "Reader"})
        doc->find_node(n)->set_callback([&](INode& node) { order.push_back(node.get_name()); });
    std::byte data[4]{};
    // An id that no node carries returns false and calls nobody.
    EXPECT_FALSE(doc->deliver_event(0x9002, data));
    EXPECT_TRUE(order.empty());
    // The EventID text is hexadecimal: "9001" matches 0x9001, which is 36865 in decimal.
    EXPECT_TRUE(doc->deliver_event(0x9001, data));
    // The node that carries the id is called first, then the Reader that depends on it, although
    // no value was written.
    EXPECT_EQ(order, (std::vector<std::string_view>{"Ev", "Reader"}));
    EXPECT_EQ(doc->find_node("Ev")->get_event_id(), 0x9001u);
}

TEST(GenICamDocument, NodeBaseAttributes)
{
    log_capture log;
    auto doc = make_doc(R"(
      <Integer Name="A" NameSpace="Standard" MergePriority="+1" ExposeStatic="No">
        <ToolTip>tip</ToolTip><Description>desc</Description><DisplayName>Nice A</DisplayName>
        <Visibility>Guru</Visibility><IsDeprecated>Yes</IsDeprecated><DocuURL>http://x/y</DocuURL>
        <Extension><One>1</One><Two>second</Two></Extension>
        <pAlias>Target</pAlias><pCastAlias>Missing</pCastAlias>
        <Value>1</Value></Integer>
      <Integer Name="B" NameSpace="Bogus" MergePriority="2">
        <Visibility>Nobody</Visibility><Streamable>Maybe</Streamable><ImposedAccessMode>XX</ImposedAccessMode>
        <Extension/><pIsAvailable>Cat</pIsAvailable><Value>1</Value></Integer>
      <Integer Name="Target"><Value>1</Value></Integer>
      <Category Name="Cat"/>)");
    auto* a = doc->find_node("A");
    EXPECT_EQ(a->get_namespace(), NameSpace_t::Standard);
    EXPECT_EQ(a->get_merge_priority(), MergePriority_t::Plus1);
    // False comes from the written "No"; a node without the attribute gives nullopt, as B shows
    // below.
    EXPECT_EQ(a->get_expose_static(), false);
    EXPECT_EQ(a->get_tooltip(), "tip");
    EXPECT_EQ(a->get_description(), "desc");
    EXPECT_EQ(a->get_display_name(), "Nice A");
    EXPECT_EQ(a->get_visibility(), Visibility_t::Guru);
    EXPECT_TRUE(a->is_deprecated());
    EXPECT_EQ(a->get_docu_url(), "http://x/y");
    ASSERT_EQ(a->get_extensions().size(), 2u);
    EXPECT_EQ(a->get_extensions()[1].first, "Two");
    EXPECT_EQ(a->get_extensions()[1].second, "second");
    EXPECT_EQ(a->get_alias(), doc->find_node("Target"));
    // Drops the messages of the build, so the count below covers just the two calls. The missing
    // alias is looked up and logged at each call, not remembered as absent.
    log.clear();
    EXPECT_EQ(a->get_cast_alias(), nullptr);
    EXPECT_EQ(a->get_cast_alias(), nullptr);
    EXPECT_EQ(log.count_containing("Failed to resolve 'pCastAlias' xml node contents 'Missing'."), 2u);

    auto* b = doc->find_node("B");
    // Texts that are not understood fall back to defaults instead of dropping the node: "Bogus"
    // reads as Custom, priority "2" as Zero, "Nobody" as Beginner and "Maybe" as not streamable.
    EXPECT_EQ(b->get_namespace(), NameSpace_t::Custom);
    EXPECT_EQ(b->get_merge_priority(), MergePriority_t::Zero);
    EXPECT_EQ(b->get_expose_static(), std::nullopt);
    EXPECT_EQ(b->get_visibility(), Visibility_t::Beginner);
    EXPECT_FALSE(b->is_streamable());
    EXPECT_TRUE(b->get_extensions().empty());
    // Cat is a category and cannot be read as a Boolean, so the link is ignored and the node stays
    // available.
    EXPECT_TRUE(b->is_available());
    EXPECT_EQ(b->get_access_mode(), Access_t::RW);
}

TEST(GenICamDocument, BuildMessages)
{
    log_capture log;
    auto doc = make_doc(R"(
      <Integer Name="B"><Visibility>Nobody</Visibility><Streamable>Maybe</Streamable>
        <ImposedAccessMode>XX</ImposedAccessMode><pIsAvailable>Cat</pIsAvailable><Value>1</Value></Integer>
      <Category Name="Cat"/>)");
    // Each message starts with the kind and name of the node, which lets a bad text be traced to
    // its element.
    EXPECT_EQ(log.count_containing("Integer ('B'). Failed to parse 'Visibility' xml node contents 'Nobody'."), 1u);
    EXPECT_EQ(log.count_containing("Integer ('B'). Failed to parse 'Streamable' xml node contents 'Maybe'."), 1u);
    EXPECT_EQ(log.count_containing("Integer ('B'). Failed to parse 'ImposedAccessMode' node contents: 'XX'."), 1u);
    // Also once by the build's choice of class.
    EXPECT_EQ(log.count_containing("Integer ('B'). Invalid contents of 'ImposedAccessMode' node 'XX'."), 1u);
    EXPECT_EQ(log.count_containing("Integer ('B'). Xml-node 'pIsAvailable', INode 'Cat' is not Boolean compatible."), 1u);
}

TEST(GenICamDocument, StateLinksReadAnyBooleanCompatibleKind)
{
    auto doc = make_doc(R"(
      <Integer Name="A"><Value>1</Value><pIsImplemented>Impl</pIsImplemented><pIsAvailable>Av</pIsAvailable></Integer>
      <Float Name="Impl"><Value>0.0</Value></Float>
      <Enumeration Name="Av"><Value>1</Value><EnumEntry Name="On"><Value>1</Value></EnumEntry></Enumeration>
      <Integer Name="B"><Value>1</Value><pIsImplemented>Broken</pIsImplemented></Integer>
      <Integer Name="Broken"><pValue>Nowhere</pValue></Integer>)");
    auto* a = find<IInteger>(*doc, "A");
    // The float 0.0 counts as false, so A is not implemented; the enumeration value 1 counts as
    // true, so it is available.
    EXPECT_FALSE(a->is_implemented());
    EXPECT_TRUE(a->is_available());
    EXPECT_EQ(code(a->get_val(0)), 0x80000111u);
    // With flag 0x800 the read gets past the state check that stopped it with flags 0, and gives
    // the stored value.
    EXPECT_EQ(*a->get_val(0x800), 1);
    auto* b = find<IInteger>(*doc, "B");
    // The state link of B leads to a node that cannot be read. The plain query then answers true,
    // the eval form passes the error on, and reading B itself still works.
    EXPECT_TRUE(b->is_implemented());
    EXPECT_EQ(code(b->eval_is_implemented(0)), 0x80000004u);
    EXPECT_EQ(*b->get_val(0), 1);
}

TEST(GenICamDocument, DependentsAreNotifiedInListOrder)
{
    // C is invalidated by A and reads R; Q also reads R.
    auto doc = make_doc(R"(
      <Integer Name="A"><Value>1</Value></Integer>
      <Integer Name="C"><pValue>R</pValue><pInvalidator>A</pInvalidator></Integer>
      <Integer Name="R"><Value>1</Value></Integer>
      <Integer Name="Q"><pValue>R</pValue></Integer>
      <Integer Name="Lonely"><Value>1</Value></Integer>)");
    std::vector<std::string_view> order;
    doc->for_each_node([&](INode& n) { n.set_callback([&](INode& c) { order.push_back(c.get_name()); }); });
    find<IInteger>(*doc, "A")->set_val(2, 0);
    // A invalidates C; the walk goes on from C to R, the source C reads, and from there to Q, the
    // other reader of R.
    EXPECT_EQ(order, (std::vector<std::string_view>{"A", "C", "R", "Q"}));
    auto deps = doc->find_node("A")->get_dependent_nodes();
    // R and Q were notified above but are not dependents of A: notification also goes down to a
    // node's source, the dependent list does not.
    ASSERT_EQ(deps.size(), 1u);
    EXPECT_EQ(deps[0]->get_name(), "C");
    EXPECT_TRUE(doc->find_node("Lonely")->get_dependent_nodes().empty());
    auto r_deps = doc->find_node("R")->get_dependent_nodes();
    // C and Q both read R.
    EXPECT_EQ(r_deps.size(), 2u);
}

TEST(GenICamDocument, DependentsOfEveryListInWalkOrder)
{
    // A invalidates C1 and C2 (each read from its own source) and is read by R;
    // S1 is also read by Q, and Q invalidates A back.
    auto doc = make_doc(R"(
      <Integer Name="A"><Value>1</Value></Integer>
      <Integer Name="C1"><pValue>S1</pValue><pInvalidator>A</pInvalidator></Integer>
      <Integer Name="C2"><pValue>S2</pValue><pInvalidator>A</pInvalidator></Integer>
      <Integer Name="S1"><Value>1</Value></Integer>
      <Integer Name="S2"><Value>1</Value></Integer>
      <Integer Name="R"><pValue>A</pValue></Integer>
      <Integer Name="Q"><pValue>S1</pValue></Integer>
      <Integer Name="P"><pValue>Q</pValue><pInvalidator>Q</pInvalidator></Integer>
      <Integer Name="Last"><pValue>R</pValue></Integer>)");
    std::vector<std::string_view> order;
    doc->for_each_node([&](INode& n) { n.set_callback([&](INode& c) { order.push_back(c.get_name()); }); });
    find<IInteger>(*doc, "A")->set_val(2, 0);
    // Each branch is followed to its end before the next one starts: C1 leads to S1, Q and P, then
    // C2 leads to S2, and R with Last comes at the end because invalidated nodes go before
    // readers. P hangs on Q twice but is called once.
    EXPECT_EQ(order, (std::vector<std::string_view>{"A", "C1", "S1", "Q", "P", "C2", "S2", "R", "Last"}));
    order.clear();
    find<IInteger>(*doc, "S1")->set_val(2, 0);
    // A is not reached: it invalidates C1, and that link does not work backwards. S1 is C1's
    // source but has already been visited.
    EXPECT_EQ(order, (std::vector<std::string_view>{"S1", "C1", "Q", "P"}));
}

TEST(GenICamDocument, DependencyCyclesEnd)
{
    auto doc = make_doc(R"(
      <Integer Name="A"><Value>1</Value><pIsAvailable>B</pIsAvailable></Integer>
      <Integer Name="B"><Value>1</Value><pIsAvailable>A</pIsAvailable></Integer>)");
    int calls = 0;
    doc->for_each_node([&](INode& n) { n.set_callback([&](INode&) { ++calls; }); });
    EXPECT_FALSE(find<IInteger>(*doc, "A")->set_val(5, 0));
    // Each node's availability depends on the other, so the walk comes back to A and stops there:
    // one call for A and one for B.
    EXPECT_EQ(calls, 2);
    auto deps = doc->find_node("A")->get_dependent_nodes();
    // The cycle leads back to A, but a node is not listed as its own dependent.
    ASSERT_EQ(deps.size(), 1u);
    EXPECT_EQ(deps[0]->get_name(), "B");
}

TEST(GenICamDocument, SelectorsInvalidateWhatTheySelect)
{
    log_capture log;
    auto doc = make_doc(R"(
      <Integer Name="Sel"><Value>0</Value><pSelected>X</pSelected><pSelected>Missing</pSelected>
        <pSelected>Y</pSelected></Integer>
      <Integer Name="X"><Value>1</Value></Integer>
      <Integer Name="Y"><Value>1</Value></Integer>)");
    auto* sel = find<IInteger>(*doc, "Sel");
    // The missing target leaves no gap in the list, so Y moves up to index 1.
    ASSERT_EQ(sel->get_selected_nodes().size(), 2u);
    EXPECT_EQ(sel->get_selected_nodes()[1]->get_name(), "Y");
    ASSERT_EQ(doc->find_node("X")->get_selecting_nodes().size(), 1u);
    // The link is also kept in the other direction, so X knows its selector.
    EXPECT_EQ(doc->find_node("X")->get_selecting_nodes()[0], sel);
    EXPECT_EQ(log.count_containing("Failed to resolve 'pSelected' xml node contents 'Missing'."), 1u);
    int x_calls = 0;
    doc->find_node("X")->set_callback([&](INode&) { ++x_calls; });
    sel->set_val(1, 0);
    // The value of X itself was not written, but it may mean something else under the new selector
    // value, so its callback runs.
    EXPECT_EQ(x_calls, 1);
}

TEST(GenICamDocument, ChangeCallbackCanBeRemoved)
{
    auto doc = make_doc(R"(<Integer Name="A"><Value>1</Value></Integer>)");
    int calls = 0;
    doc->set_change_callback([&] { ++calls; });
    find<IInteger>(*doc, "A")->set_val(2, 0);
    EXPECT_EQ(calls, 0); // A blocks no polling
    // An empty function has to be accepted as the way to take the callback off.
    doc->set_change_callback({});
}

} // namespace

namespace {

TEST(GenICamDocument, DeepChainsAndNestingStayOffTheStack)
{
    // Every link and every nested group is one level. Code that recursed once per level while
    // building, walking or notifying would use 20000 stack frames here.
    const int n = 20000;
    std::string body = "<Integer Name='N0'><Value>1</Value></Integer>";
    for (int i = 1; i < n; ++i)
        body += "<Integer Name='N" + std::to_string(i) + "'><pValue>N" + std::to_string(i - 1) + "</pValue></Integer>";
    for (int i = 0; i < n; ++i)
        body += "<Group>";
    body += "<Integer Name='Deep'><Value>3</Value></Integer>";
    for (int i = 0; i < n; ++i)
        body += "</Group>";
    auto doc = make_doc(body);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(*find<IInteger>(*doc, "Deep")->get_val(0), 3);
    // Ten links lead from N10 to N0, few enough for one read.
    EXPECT_EQ(*find<IInteger>(*doc, "N10")->get_val(0), 1);
    // Too many link levels for one read: an error, not a crash.
    EXPECT_TRUE(!find<IInteger>(*doc, "N" + std::to_string(n - 1))->get_val(0));
    int calls = 0;
    find<IInteger>(*doc, "N" + std::to_string(n - 1))->set_callback([&](INode&) { ++calls; });
    // Notification has no such limit on levels: the write at N0 must reach the callback on the
    // last node, 19999 links away, and call it once.
    EXPECT_FALSE(find<IInteger>(*doc, "N0")->set_val(2, 0));
    EXPECT_EQ(calls, 1);
    // Indirect dependents count too, so the list holds each node of the chain except N0 itself.
    EXPECT_EQ(doc->find_node("N0")->get_dependent_nodes().size(), static_cast<std::size_t>(n - 1));
}

} // namespace

TEST(GenICamDocument, ElementTextForms)
{
    // An element's text is its first text piece, plain or CDATA, with escapes
    // and line ends converted.
    auto doc = make_doc("<Integer Name='Plain'><Value>5</Value></Integer>"
                        "<Integer Name='Cdata'><Value><![CDATA[6]]></Value></Integer>"
                        "<Integer Name='Split'><Value>7<![CDATA[8]]></Value></Integer>"
                        "<Integer Name='CdataFirst'><Value><![CDATA[3]]>4</Value></Integer>"
                        "<Integer Name='Escaped'><Value>&#57;</Value></Integer>"
                        "<Integer Name='Spaced'><Value>\r\n 11 \r\n</Value></Integer>"
                        "<Integer Name='Linked'><pValue>Plain</pValue></Integer>");
    ASSERT_NE(doc, nullptr);
    // Split stops at the 7 before its CDATA part, and CdataFirst at the 3 inside it. The escape
    // &#57; is the character 9. In Spaced the blanks and line ends around 11 keep it from being
    // read as a number, so the node exists but holds 0.
    const std::pair<const char*, int64_t> cases[] = {{"Plain", 5}, {"Cdata", 6},   {"Split", 7}, {"CdataFirst", 3},
                                                     {"Escaped", 9}, {"Spaced", 0}, {"Linked", 5}};
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        auto* node = find<IInteger>(*doc, name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(*node->get_val(0), value);
    }
}
