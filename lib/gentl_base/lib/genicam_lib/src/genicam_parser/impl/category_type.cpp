/*
 * Builds a Category's feature list in two steps: the constructor reserves one slot per pFeature
 * child, and do_resolve_references fills the slots with nodes found by name. Until that second
 * step the slots are null, so the list must not be walked earlier. Afterwards
 * collect_value_sources reports the direct features, and get_feature_list flattens nested
 * categories.
 */
#include "genicam_parser/impl/category_type.h"

#include <unordered_set>

#include "genicam_parser/impl/dependency_collector.h"
#include "genicam_parser/impl/xml_child_lookup.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

category_type::category_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_readonly(services, xml)
{
    count_ = count_children(xml, "pFeature");
    if (count_) {
        features_ = services.get_memory_resource().allocate_object<INode*>(count_);
        std::fill_n(features_, count_, nullptr);
    }
}

void category_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    std::size_t used = 0;
    for (pugi::xml_node c = xml_child_lookup::find(xml, "pFeature"); c && used < count_; c = c.next_sibling("pFeature")) {
        auto name = get_node_text(c);
        if (INode* node = services.find_node(name))
            features_[used++] = node;
        else
            GENICAM_LOG_WARNING("{}. Failed to resolve 'pFeature' name: {}.", describe(), name);
    }
    // Shrinks the list to the names that resolved, so it has no null gaps: three pFeature children
    // with the second unknown leave two entries.
    count_ = used;
}

void category_type::collect_value_sources(dependency_collector& collector)
{
    for (INode* f : get_features())
        collector.add(f->get_eval(), 0);
}

std::vector<INode*> category_type::get_feature_list()
{
    // Depth first in document order. Categories already entered are not entered
    // again, so a category that contains itself ends the walk there.
    std::vector<INode*> out;
    std::unordered_set<INode*> listed;
    std::unordered_set<INode*> entered{this};
    struct frame {
        std::span<INode* const> features;
        std::size_t next;
    };
    std::vector<frame> stack{{get_features(), 0}};
    while (!stack.empty()) {
        frame& top = stack.back();
        if (top.next == top.features.size()) {
            stack.pop_back();
            continue;
        }
        // Take the entry and advance before any push_back below: growing the stack may move the
        // frames and leave top dangling.
        INode* f = top.features[top.next++];
        if (f->get_node_type() == NodeType_t::Category) {
            // With this = {x, B, y} and B = {y, this}, the walk lists x, enters B, lists y, skips
            // this as already entered, then drops the second y: the result is x, y.
            if (entered.insert(f).second)
                stack.push_back({static_cast<ICategory*>(f)->get_features(), 0});
        } else if (listed.insert(f).second) {
            out.push_back(f);
        }
    }
    return out;
}

} // namespace GenICam::impl
