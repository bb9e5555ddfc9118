/*
 * Builds a lookup table from a node's XML and answers which entry the current index selects. Setup
 * stores the index node and fills the default and indexed entries, each holding either a linked
 * node or a parsed constant. A query then reads the index node and scans the entries, falling back
 * to the default. The result is a pointer into the table itself, so it stays usable only while the
 * table lives and its entries are not added to.
 */
#include "genicam_parser/impl/value_eval_indexed.h"

#include "genicam_parser/impl/dependency_collector.h"
#include "genicam_parser/impl/document_services.h"
#include "genicam_parser/impl/link_helpers.h"
#include "genicam_parser/impl/value_eval.h"
#include "genicam_parser/impl/xml_child_lookup.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

// Fills only the field that is_float picks; the other number stays 0 and node stays null, which
// marks the entry as a constant.
std::optional<value_eval_indexed::entry> value_eval_indexed::parse_value(int64_t index, std::string_view text,
                                                                         bool is_float)
{
    entry e;
    e.index = index;
    if (is_float) {
        auto v = parse_double(text);
        if (!v)
            return std::nullopt;
        e.float_value = *v;
    } else {
        auto v = parse_int64(text);
        if (!v)
            return std::nullopt;
        e.int_value = *v;
    }
    return e;
}

bool value_eval_indexed::resolve_references(const document_services& services, const pugi::xml_node& xml,
                                            INode& owner, bool is_float)
{
    // A link that resolves wins over a constant; one that does not resolve still falls through to
    // ValueDefault.
    if (INode* node = services.find_node(get_child_text(xml, "pValueDefault"))) {
        default_.node = node;
        // The owner reads this node too, so it must hear of its changes.
        add_dependent(*node, owner);
    } else if (auto e = parse_value(-1, get_child_text(xml, "ValueDefault"), is_float)) {
        // The -1 is never compared, because the default is kept outside entries_; a listed entry
        // may itself use index -1.
        default_ = *e;
    } else {
        GENICAM_LOG_ERROR("{}. Invalid or no 'pValueDefault'/'ValueDefault' element.", describe_xml_node(xml));
        return false;
    }

    entries_.reserve(count_children(xml, "pValueIndexed") + count_children(xml, "ValueIndexed"));
    for (pugi::xml_node c = xml_child_lookup::find(xml, "pValueIndexed"); c; c = c.next_sibling("pValueIndexed")) {
        auto index = parse_int64(get_attribute_text(c, "Index"));
        if (!index) {
            GENICAM_LOG_ERROR("{}. Failed to parse 'Index' attribute of 'pValueIndexed' element.",
                              describe_xml_node(xml));
            // Only this element is dropped, so its index will select the default entry.
            continue;
        }
        INode* node = services.find_node(get_node_text(c));
        if (!node) {
            GENICAM_LOG_ERROR("{}. Failed to parse resolve contents of 'pValueIndexed' element.",
                              describe_xml_node(xml));
            continue;
        }
        add_dependent(*node, owner);
        entries_.push_back({*index, node, 0, 0.0});
    }
    // Constants go in after all links, so for a shared index the link wins whatever the document
    // order: with both kinds at Index 2, find_entry(2) returns the linked node's entry.
    for (pugi::xml_node c = xml_child_lookup::find(xml, "ValueIndexed"); c; c = c.next_sibling("ValueIndexed")) {
        auto index = parse_int64(get_attribute_text(c, "Index"));
        if (!index) {
            GENICAM_LOG_ERROR("{}. Failed to parse 'Index' attribute of 'ValueIndexed' element.",
                              describe_xml_node(xml));
            continue;
        }
        if (auto e = parse_value(*index, get_node_text(c), is_float))
            entries_.push_back(*e);
        else
            GENICAM_LOG_ERROR("{}. Failed to parse resolve contents of 'ValueIndexed' element.",
                              describe_xml_node(xml));
    }
    return true;
}

IInteger* value_eval_indexed::resolve_index(const document_services& services, const pugi::xml_node& xml)
{
    index_node_ = resolve_pIndex(services, xml);
    return index_node_;
}

expected<value_eval_indexed::entry*> value_eval_indexed::selected_entry(uint32_t flags)
{
    if (!index_node_)
        return make_unexpected(engine_error_code::not_implemented);
    auto index = index_node_->get_val(flags);
    if (!index)
        return make_unexpected(index.error());
    return &find_entry(*index);
}

INode* value_eval_indexed::selected_node(uint32_t flags)
{
    // The guard must outlive the index read below, so that a cycle back to the index node is
    // noticed.
    eval_depth_guard guard(index_node_);
    if (guard.too_deep())
        return nullptr;
    auto e = selected_entry(flags);
    return e ? (*e)->node : nullptr;
}

void value_eval_indexed::collect_value_sources(dependency_collector& collector) const
{
    // The index is not read here, since its value may later select another entry.
    for (const entry& e : entries_)
        if (e.node)
            collector.add(e.node->get_eval(), 0);
    if (default_.node)
        collector.add(default_.node->get_eval(), 0);
}

value_eval_indexed::entry& value_eval_indexed::find_entry(int64_t index)
{
    // With entries 0, 1 and 4, index 3 gives the default.
    for (entry& e : entries_)
        if (e.index == index)
            return e;
    return default_;
}

} // namespace GenICam::impl
