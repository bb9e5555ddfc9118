/*
 * Computes register addresses in two phases. Resolution turns the XML into a constant sum plus a
 * list of terms bound to nodes; evaluation reads those nodes and adds up the terms without going
 * back to the XML. The register wrapper evaluates the length first, because index terms may use it
 * as their step, and then returns address and length together. Resolution has to run before
 * evaluation, which otherwise has no terms to add.
 */
#include "genicam_parser/impl/address_eval.h"

#include "genicam_parser/impl/document_services.h"
#include "genicam_parser/impl/register_const_address_eval.h"
#include "genicam_parser/impl/value_eval.h"
#include "genicam_parser/impl/xml_child_lookup.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

// An element whose node is not found is logged and contributes no term; resolution then carries on
// with the next one.
void address_eval::resolve_references(const document_services& services, const pugi::xml_node& xml, INode& owner)
{
    constant_sum_ = get_element_const_address_sum(xml);
    terms_.reserve(count_children(xml, "IntSwissKnife") + count_children(xml, "pAddress") +
                   count_children(xml, "pIndex"));
    // push_back reports failure through its result, which is turned into an exception here so that
    // a term can't vanish silently.
    auto push = [&](const entry& e) {
        if (!terms_.push_back(e))
            throw std::bad_alloc();
    };
    // An embedded IntSwissKnife is looked up by its Name attribute, so it must already be known to
    // the document services as a node of its own.
    for (pugi::xml_node c = xml_child_lookup::find(xml, "IntSwissKnife"); c; c = c.next_sibling("IntSwissKnife")) {
        if (INode* node = services.find_node(get_attribute_text(c, "Name"))) {
            push({nullptr, node, 0});
            add_dependent(*node, owner);
        } else {
            GENICAM_LOG_ERROR("{}. Node contains invalid 'IntSwissKnife' XML element.", describe_xml_node(xml));
        }
    }
    for (pugi::xml_node c = xml_child_lookup::find(xml, "pAddress"); c; c = c.next_sibling("pAddress")) {
        if (INode* node = services.find_node(get_node_text(c))) {
            push({nullptr, node, 0});
            add_dependent(*node, owner);
        } else {
            GENICAM_LOG_ERROR("{}. Node contains invalid 'pAddress' XML element.", describe_xml_node(xml));
        }
    }
    for (pugi::xml_node c = xml_child_lookup::find(xml, "pIndex"); c; c = c.next_sibling("pIndex")) {
        INode* index = services.find_node(get_node_text(c));
        if (!index) {
            GENICAM_LOG_ERROR("{}. Node contains invalid 'pIndex' XML element.", describe_xml_node(xml));
            continue;
        }
        // A set index_node is what marks a pIndex term; calc_address treats terms without one as
        // plain addends.
        entry e{index, nullptr, 0};
        if (pugi::xml_attribute a = c.attribute("Offset")) {
            if (auto v = parse_int64(a.value()))
                e.offset = *v;
            else
                GENICAM_LOG_ERROR("{}. Node contains invalid 'pIndex/@Offset' XML element.", describe_xml_node(xml));
        }
        // Offset and pOffset may both be present; the constant stays in the entry and the node's
        // value is added to it at evaluation.
        if (pugi::xml_attribute a = c.attribute("pOffset")) {
            if (INode* node = services.find_node(a.value())) {
                e.value_node = node;
                add_dependent(*node, owner);
            } else {
                GENICAM_LOG_ERROR("{}. Node contains invalid 'pIndex/@pOffset' XML element.",
                                  describe_xml_node(xml));
            }
        }
        push(e);
    }
}

// The first node read that fails ends the sum and its error is returned, so a partial address
// never reaches the caller.
expected<int64_t> address_eval::calc_address(uint64_t default_offset, uint32_t flags) const
{
    // Summing in unsigned arithmetic makes overflow wrap instead of being undefined, and negative
    // terms still subtract: an index of -1 with step 4 lowers the address by 4.
    uint64_t address = static_cast<uint64_t>(constant_sum_);
    for (const entry& t : terms_) {
        if (!t.index_node) {
            auto v = get_eval_val<long int>(*t.value_node, flags);
            if (!v) {
                GENICAM_LOG_ERROR("{} ('{}'). Failed to fetch value from 'pAddress' element.",
                                  "RegisterNodeTemplate", "Unknown");
                return make_unexpected(v.error());
            }
            address += static_cast<uint64_t>(*v);
            continue;
        }
        auto index = get_eval_val<long int>(*t.index_node, flags);
        if (!index) {
            GENICAM_LOG_ERROR("{} ('{}'). Failed to fetch value from 'pIndex' element.", "RegisterNodeTemplate",
                              "Unknown");
            return make_unexpected(index.error());
        }
        uint64_t multiplier = static_cast<uint64_t>(t.offset);
        if (t.value_node) {
            auto off = get_eval_val<long int>(*t.value_node, flags);
            if (!off) {
                GENICAM_LOG_ERROR("{} ('{}'). Failed to fetch value from 'pIndex/@pOffset' element.",
                                  "RegisterNodeTemplate", "Unknown");
                return make_unexpected(off.error());
            }
            multiplier += static_cast<uint64_t>(*off);
        } else if (t.offset == 0) {
            // A zero offset with no offset node selects the default step. With a constant sum of
            // 0x1000, index 3 and a default of 4, the address is 0x1000 + 3 * 4 = 0x100C.
            multiplier = default_offset;
        }
        address += static_cast<uint64_t>(*index) * multiplier;
    }
    return static_cast<int64_t>(address);
}

void register_dyn_address::resolve_references(const document_services& services, const pugi::xml_node& xml,
                                              INode& owner)
{
    if (!length_.resolve(services, xml, "Length", "pLength", owner)) {
        GENICAM_LOG_ERROR("{}. Node contains neither pLength nor Length XML elements.", describe_xml_node(xml));
        length_.set_constant(4);
    }
    address_.resolve_references(services, xml, owner);
}

expected<std::pair<int64_t, uint64_t>> register_dyn_address::eval(uint32_t flags) const
{
    auto length = length_.eval(flags);
    if (!length)
        return make_unexpected(length.error());
    // The evaluated length becomes the default index step, so an index without an offset counts in
    // whole registers.
    auto address = address_.calc_address(*length, flags);
    if (!address)
        return make_unexpected(address.error());
    return std::pair{*address, *length};
}

uint64_t register_dyn_address::limit_length() const
{
    if (!length_.present())
        return 4;
    return length_.eval(0).value_or(4);
}

} // namespace GenICam::impl
