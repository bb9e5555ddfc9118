// Which node class each feature element becomes. To bring a row to life,
// include the class's header and put make<class> into the row's maker slot.

#include "genicam_parser/impl/node_build_table.h"

#include <array>

#include "genicam_parser/impl/genicam_doc.h"
#include "genicam_parser/impl/xml_child_lookup.h"
#include "genicam_parser/impl/xml_parse_helper.h"

#include "genicam_parser/impl/boolean_Value_type.h"
#include "genicam_parser/impl/boolean_pValue_type.h"
#include "genicam_parser/impl/category_type.h"
#include "genicam_parser/impl/command_Value_type.h"
#include "genicam_parser/impl/command_pValue_type.h"
#include "genicam_parser/impl/enumeration_Value_type.h"
#include "genicam_parser/impl/enumeration_pValue_type.h"
#include "genicam_parser/impl/float_constant_value_type.h"
#include "genicam_parser/impl/float_floating_value_type.h"
#include "genicam_parser/impl/float_pIndex_type.h"
#include "genicam_parser/impl/float_pValue_type.h"
#include "genicam_parser/impl/int_reg_type_base.h"
#include "genicam_parser/impl/integer_constant_value_type.h"
#include "genicam_parser/impl/integer_floating_value_type.h"
#include "genicam_parser/impl/integer_pIndex_type.h"
#include "genicam_parser/impl/integer_pValueCopy_type.h"
#include "genicam_parser/impl/integer_pValue_type.h"
#include "genicam_parser/impl/port_device_type.h"
#include "genicam_parser/impl/masked_int_reg_type_const_address.h"
#include "genicam_parser/impl/string_type.h"
#include "genicam_parser/impl/register_type.h"
#include "genicam_parser/impl/struct_entry_type.h"
#include "genicam_parser/impl/string_reg_type.h"
#include "genicam_parser/impl/float_reg_type_base.h"
#include "genicam_parser/impl/masked_int_reg_type_dyn_address.h"
#include "genicam_parser/impl/reg_const_address.h"
#include "genicam_parser/impl/reg_dyn_address.h"
#include "genicam_parser/math_parser/float_converter_type.h"
#include "genicam_parser/math_parser/float_swissknife_type.h"
#include "genicam_parser/math_parser/int_converter_type.h"
#include "genicam_parser/math_parser/int_swissknife_type.h"

namespace GenICam::impl {
namespace {

// Each instantiation is a plain function of type node_maker, so one column of the table can hold
// makers of unrelated classes.
template <class T>
void make(genicam_doc& doc, const pugi::xml_node& xml)
{
    doc.add_node_object<T>(xml);
}

// Tests presence, not content: the text of the child is not looked at, so an element with an
// unusable value still picks its row.
bool has(const pugi::xml_node& xml, const xml_name& child)
{
    return static_cast<bool>(xml_child_lookup::find(xml, child));
}

// Narrower than has_value, which holds for every element accepted here, so its rows must stand
// first. An Integer with a Value and access mode RO stops at row 8 and becomes the constant class;
// with another mode it goes on to row 9.
bool has_value_ro(const pugi::xml_node& x)
{
    return has(x, "Value") && get_element_ImposedAccessMode(x) == Access_t::RO;
}
// These single-child tests can hold together, and then the row order decides: a Float with both
// pIndex and pValue is taken by row 13 and never reaches row 14.
bool has_value(const pugi::xml_node& x) { return has(x, "Value"); }
bool has_pValue(const pugi::xml_node& x) { return has(x, "pValue"); }
// Value beats pIndex: an Integer or Float that has both is already taken by the has_value row
// above.
bool has_pIndex(const pugi::xml_node& x) { return has(x, "pIndex"); }
// Needs its row before the plain has_pValue one of Integer. Behind row 20 it would never be
// reached, since every element accepted here has a pValue too.
bool has_pValue_and_copy(const pugi::xml_node& x) { return has(x, "pValue") && has(x, "pValueCopy"); }
// A register whose address is constant: Address and Length, nothing computed.
bool has_const_address_and_length(const pugi::xml_node& x)
{
    // One computed part is enough to refuse the element. A register with Address 0x100 and a
    // pIndex has a constant part, yet its final address varies, so it goes to the reg_dyn_address
    // row.
    return has(x, "Address") && has(x, "Length") && !has(x, "pAddress") && !has(x, "IntSwissKnife") &&
           !has(x, "pIndex") && !has(x, "pLength");
}
bool has_const_address(const pugi::xml_node& x)
{
    // Length plays no part here, unlike in the test above: a MaskedIntReg with Address and pLength
    // still gets the constant-address class, while one with Address and pAddress falls through to
    // row 33.
    return has(x, "Address") && !has(x, "pAddress") && !has(x, "IntSwissKnife") && !has(x, "pIndex");
}

using R = node_build_row;

// Among rows of one element name, narrow conditions come before wide ones, and a row with a null
// condition must be the last of its name because it takes whatever is left: row 17 gets each
// IntReg that row 16 refused. Names whose rows all have a condition can end without a match; an
// Integer with neither Value, pIndex nor pValue gets no node. The trailing true turns on nodes for
// IntSwissKnife children; rows 16 and 25 can do without it, as their condition excludes such a
// child.
const std::array rows = {
    /*  1 */ R{"Group", nullptr, nullptr, R::walk_children},
    /*  2 */ R{"StructReg", nullptr, nullptr, R::walk_children},
    /*  3 */ R{"Converter", nullptr, make<float_converter_type>},
    /*  4 */ R{"SwissKnife", nullptr, make<float_swissknife_type>},
    /*  5 */ R{"IntConverter", nullptr, make<int_converter_type>},
    /*  6 */ R{"IntSwissKnife", nullptr, make<int_swissknife_type>},
    /*  7 */ R{"Category", nullptr, make<category_type>},
    /*  8 */ R{"Integer", has_value_ro, make<integer_constant_value_type>},
    /*  9 */ R{"Integer", has_value, make<integer_floating_value_type>},
    /* 10 */ R{"Port", nullptr, make<port_device_type>},
    /* 11 */ R{"Float", has_value_ro, make<float_constant_value_type>},
    /* 12 */ R{"Float", has_value, make<float_floating_value_type>},
    /* 13 */ R{"Float", has_pIndex, make<float_pIndex_type>},
    /* 14 */ R{"Float", has_pValue, make<float_pValue_type>},
    /* 15 */ R{"String", nullptr, make<string_type>},
    /* 16 */ R{"IntReg", has_const_address_and_length, make<reg_const_address<int_reg_type_base>>},
    /* 17 */ R{"IntReg", nullptr, make<reg_dyn_address<int_reg_type_base>>, R::make_node, true},
    /* 18 */ R{"Integer", has_pValue_and_copy, make<integer_pValueCopy_type>},
    /* 19 */ R{"Integer", has_pIndex, make<integer_pIndex_type>},
    /* 20 */ R{"Integer", has_pValue, make<integer_pValue_type>},
    /* 21 */ R{"Boolean", has_pValue, make<boolean_pValue_type>},
    /* 22 */ R{"Boolean", has_value, make<boolean_Value_type>},
    /* 23 */ R{"Command", has_value, make<command_Value_type>},
    /* 24 */ R{"Command", has_pValue, make<command_pValue_type>},
    /* 25 */ R{"FloatReg", has_const_address_and_length, make<reg_const_address<float_reg_type_base>>},
    /* 26 */ R{"FloatReg", nullptr, make<reg_dyn_address<float_reg_type_base>>, R::make_node, true},
    /* 27 */ R{"Register", nullptr, make<register_type>, R::make_node, true},
    /* 28 */ R{"StringReg", nullptr, make<string_reg_type>, R::make_node, true},
    /* 29 */ R{"Enumeration", has_value, make<enumeration_Value_type>},
    /* 30 */ R{"Enumeration", has_pValue, make<enumeration_pValue_type>},
    /* 31 */ R{"StructEntry", nullptr, make<struct_entry_type>, R::make_node, true},
    /* 32 */ R{"MaskedIntReg", has_const_address, make<masked_int_reg_type_const_address>, R::make_node, true},
    /* 33 */ R{"MaskedIntReg", nullptr, make<masked_int_reg_type_dyn_address>, R::make_node, true},
};

} // namespace

// The span views the file-level array without copying it, so it stays usable until the program
// ends.
std::span<const node_build_row> node_build_rows()
{
    return rows;
}

// The same maker as in row 6, so a formula embedded in a register and a free-standing
// IntSwissKnife become the same class. A change of that class has to be made in both places.
node_maker embedded_swissknife_maker()
{
    return &make<int_swissknife_type>;
}

} // namespace GenICam::impl
