/*
 * Holds a feature array whose storage comes from the document's arena, so there is no destructor
 * to free it. get_features is a cheap view of the direct entries, nested categories included;
 * get_feature_list builds a new vector on every call.
 */
#pragma once
// Category: a named list of features for browsing; it has no value.

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_readonly.h"

namespace GenICam::impl {

class category_type final : public node_base_impl_readonly, public implement_inode<category_type, ICategory> {
public:
    category_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector& collector) override;

    std::span<INode* const> get_features() override { return {features_, count_}; }
    std::vector<INode*> get_feature_list() override;

private:
    INode** features_ = nullptr;
    // Number of pFeature children at first, then the number that resolved.
    std::size_t count_ = 0;
};

} // namespace GenICam::impl
