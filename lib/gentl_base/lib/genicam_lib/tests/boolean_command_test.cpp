/*
 * Checks Boolean and Command nodes built from small XML snippets: the states they read, the values
 * they write, the error codes they return and the messages they log. set_val and execute return an
 * error-like result, so EXPECT_FALSE around them means that the call succeeded, while a starred
 * read gives the value itself. Steps within a test share one document, and later expectations rest
 * on what earlier writes left behind, so their order matters.
 */
#include "genicam_test_support.h"

#include "genicam_parser/impl/value_eval.h"
#include "genicam_parser/node_interfaces.h"

using namespace genicam_test;
using namespace GenICam;

namespace {

TEST(BooleanNode, OnAndOffValues)
{
    log_capture log;
    auto doc = make_doc(R"(
      <Boolean Name="Plain"><Value>true</Value></Boolean>
      <Boolean Name="Odd"><Value>true</Value><OnValue>5</OnValue><OffValue>7</OffValue></Boolean>
      <Boolean Name="Same"><Value>0</Value><OnValue>4</OnValue><OffValue>4</OffValue></Boolean>
      <Boolean Name="Caps"><Value>TRUE</Value><pSelected>Raw</pSelected></Boolean>
      <Integer Name="Raw"><Value>2</Value></Integer>
      <Boolean Name="Linked"><pValue>Raw</pValue></Boolean>
      <Boolean Name="Both"><Value>false</Value><pValue>Raw</pValue></Boolean>
      <Boolean Name="Dangling"><pValue>Nowhere</pValue></Boolean>)");
    auto* plain = find<IBoolean>(*doc, "Plain");
    EXPECT_TRUE(*plain->get_val(0));
    EXPECT_FALSE(plain->set_val(false, 0));
    EXPECT_EQ(*impl::get_eval_val<long int>(*plain, 0), 0);

    auto* odd = find<IBoolean>(*doc, "Odd");
    EXPECT_TRUE(*odd->get_val(0));
    // The generic integer read gives the state as 1 or 0, not the OnValue 5 that stands for it.
    EXPECT_EQ(*impl::get_eval_val<long int>(*odd, 0), 1);
    EXPECT_FALSE(odd->set_val(false, 0));
    EXPECT_FALSE(*odd->get_val(0));

    auto* same = find<IBoolean>(*doc, "Same");
    EXPECT_TRUE(*same->get_val(0));
    EXPECT_FALSE(same->set_val(false, 0));
    // Both states are stored as 4, and 4 reads as on, so writing off succeeds but cannot be seen.
    EXPECT_TRUE(*same->get_val(0));

    auto* caps = find<IBoolean>(*doc, "Caps");
    // Capital "TRUE" is not accepted. The node still exists and reads as off, but its pSelected
    // gives no selected node although Raw exists.
    EXPECT_FALSE(*caps->get_val(0));
    EXPECT_TRUE(caps->get_selected_nodes().empty());
    EXPECT_EQ(log.count_containing("Boolean ('Caps'). Failed to parse or resolve 'Value' xml element."), 1u);

    log.clear();
    auto* linked = find<IBoolean>(*doc, "Linked");
    // Raw holds 2, which is neither the on value 1 nor the off value 0: it counts as on and is
    // logged. Once the write has put 0 into Raw, the same read is silent.
    EXPECT_TRUE(*linked->get_val(0));
    EXPECT_EQ(log.count_containing("Boolean ('Linked'). Invalid value for boolean of: '2' ."), 1u);
    EXPECT_FALSE(linked->set_val(false, 0));
    log.clear();
    EXPECT_FALSE(*linked->get_val(0));
    EXPECT_TRUE(log.get().empty());

    // Both Value and pValue: the linked form.
    EXPECT_FALSE(*find<IBoolean>(*doc, "Both")->get_val(0));
    // Raw is 0 here, left by the write through Linked. Both its own Value and the link would read
    // as off, so the proof of the linked form is that this write turns Raw into 1.
    EXPECT_FALSE(find<IBoolean>(*doc, "Both")->set_val(true, 0));
    EXPECT_EQ(*find<IInteger>(*doc, "Raw")->get_val(0), 1);

    auto* dangling = find<IBoolean>(*doc, "Dangling");
    // A link without a target does not stop the node from being built; the error shows up at each
    // read and write.
    EXPECT_EQ(code(dangling->get_val(0)), 0x80000004u);
    EXPECT_EQ(code(dangling->set_val(true, 0)), 0x80000004u);
}

TEST(BooleanNode, WritingTheSameStateNotifiesNobody)
{
    auto doc = make_doc(R"(<Boolean Name="B"><Value>1</Value></Boolean>)");
    auto* b = find<IBoolean>(*doc, "B");
    int calls = 0;
    b->set_callback([&](INode&) { ++calls; });
    // The node is already on from its Value 1, so this write succeeds without a callback. The
    // change to off below is the first one reported.
    EXPECT_FALSE(b->set_val(true, 0));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(b->set_val(false, 0));
    EXPECT_EQ(calls, 1);
}

TEST(CommandNode, ValueForm)
{
    log_capture log;
    auto doc = make_doc(R"(
      <Command Name="C"><Value>0</Value><CommandValue>2.5</CommandValue></Command>
      <Command Name="Neg"><Value>0</Value><CommandValue>-2.5</CommandValue></Command>
      <Command Name="Eq"><Value>1</Value><CommandValue>1</CommandValue></Command>
      <Command Name="None"><Value>0</Value></Command>
      <Command Name="Both"><Value>0</Value><pValue>Reg</pValue><CommandValue>1</CommandValue></Command>
      <Integer Name="Reg"><Value>0</Value></Integer>)");
    auto* c = find<ICommand>(*doc, "C");
    ASSERT_NE(c, nullptr);
    // A command is pending while the held value equals its command value. C holds 0 and its
    // command value is 2.5 rounded to 3, so it starts as done.
    EXPECT_TRUE(*c->is_done(0));
    int calls = 0;
    c->set_callback([&](INode&) { ++calls; });
    EXPECT_FALSE(c->execute(0));
    EXPECT_FALSE(*c->is_done(0)); // holds 3 from now on
    // The second run writes the 3 that is already held: it succeeds, but there is no change and so
    // no second callback.
    EXPECT_FALSE(c->execute(0));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(find<ICommand>(*doc, "Neg")->execute(0));
    EXPECT_FALSE(*find<ICommand>(*doc, "Neg")->is_done(0));
    // Never executed, yet pending, because Value and CommandValue are both 1 from the start.
    EXPECT_FALSE(*find<ICommand>(*doc, "Eq")->is_done(0));
    auto* none = find<ICommand>(*doc, "None");
    // Without a command value the node is still built, but it can neither run nor tell whether it
    // is done.
    EXPECT_EQ(code(none->execute(0)), 0x80000004u);
    EXPECT_EQ(code(none->is_done(0)), 0x80000004u);
    EXPECT_EQ(log.count_containing("Command ('None'). Failed to parse contents of 'CommandValue'/'pCommandValue' xml node."), 1u);
    // Value and pValue: the Value form; the register is never written.
    EXPECT_FALSE(find<ICommand>(*doc, "Both")->execute(0));
    EXPECT_EQ(*find<IInteger>(*doc, "Reg")->get_val(0), 0);
}

TEST(CommandNode, LinkedFormAndAccess)
{
    log_capture log;
    auto doc = make_doc(R"(
      <Command Name="C"><pValue>Reg</pValue><pCommandValue>Cv</pCommandValue></Command>
      <Integer Name="Reg"><Value>0</Value></Integer>
      <Integer Name="Cv"><Value>1</Value></Integer>
      <Command Name="W"><ImposedAccessMode>WO</ImposedAccessMode><pValue>Reg</pValue><CommandValue>5</CommandValue></Command>
      <Command Name="U"><pValue>Reg</pValue><CommandValue>1</CommandValue><pIsAvailable>Off</pIsAvailable></Command>
      <Integer Name="Off"><Value>0</Value></Integer>
      <Command Name="Dangling"><pValue>Nowhere</pValue><CommandValue>1</CommandValue></Command>)");
    auto* c = find<ICommand>(*doc, "C");
    EXPECT_TRUE(*c->is_done(0));
    // Executing copies the value of Cv, 1, into Reg. The command then stays pending for as long as
    // Reg holds that 1.
    EXPECT_FALSE(c->execute(0));
    EXPECT_EQ(*find<IInteger>(*doc, "Reg")->get_val(0), 1);
    EXPECT_FALSE(*c->is_done(0));
    // Takes the part of a device that clears the register when the command has finished.
    find<IInteger>(*doc, "Reg")->set_val(0, 0);
    EXPECT_TRUE(*c->is_done(0));

    auto* w = find<ICommand>(*doc, "W");
    EXPECT_FALSE(w->execute(0));
    EXPECT_EQ(*find<IInteger>(*doc, "Reg")->get_val(0), 5);
    // Reg still holds the command value 5, which would mean pending for a readable command; a
    // write-only one reports done.
    EXPECT_TRUE(*w->is_done(0));

    auto* u = find<ICommand>(*doc, "U");
    // Off holds 0, so U is not available and refuses to run, while is_done still gives an answer
    // instead of an error.
    EXPECT_EQ(code(u->execute(0)), 0x80000113u);
    EXPECT_TRUE(*u->is_done(0));

    auto* d = find<ICommand>(*doc, "Dangling");
    EXPECT_EQ(code(d->execute(0)), 0x80000004u);
    EXPECT_EQ(code(d->is_done(0)), 0x80000004u);
}

} // namespace
