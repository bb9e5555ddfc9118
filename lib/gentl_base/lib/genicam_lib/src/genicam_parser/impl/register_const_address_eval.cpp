/*
 * Reads a register's constant Length and Address children once, at construction, and keeps the
 * results for later queries. Parse failures are logged rather than thrown.
 */
#include "genicam_parser/impl/register_const_address_eval.h"

#include "genicam_parser/impl/xml_child_lookup.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

int64_t get_element_const_address_sum(const pugi::xml_node& xml)
{
    uint64_t sum = 0; // unsigned: address arithmetic wraps without undefined behaviour
    xml_child_lookup::for_each_named(xml, "Address", [&](const pugi::xml_node& c) {
        // A negative term wraps to a subtraction: 256 and -16 sum to 240. With no usable Address
        // the sum is 0.
        if (auto v = parse_int64(get_node_text(c)))
            sum += static_cast<uint64_t>(*v);
        else
            GENICAM_LOG_ERROR("{}. Node contains invalid 'Address' XML element.", describe_xml_node(xml));
    });
    return static_cast<int64_t>(sum);
}

register_const_address_eval::register_const_address_eval(const pugi::xml_node& xml)
{
    // On a missing, bad or zero Length, length_ stays 0 and the address is still computed.
    if (auto n = parse_nonzero_uint64(get_child_text(xml, "Length")))
        length_ = *n;
    else
        GENICAM_LOG_ERROR("{}. Failed to parse 'Length' XML element.", describe_xml_node(xml));
    address_ = get_element_const_address_sum(xml);
}

} // namespace GenICam::impl
