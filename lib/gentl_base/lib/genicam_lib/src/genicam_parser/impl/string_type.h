/*
 * Implements the string interface without a register of its own. The constructor just hands the
 * XML to the base class; do_resolve_references later fills in the text or the link, and until then
 * the node holds an empty text and no link.
 */
#pragma once
// String: a text held in memory, or a forward to another string node (pValue).

#include <string>

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_value.h"

namespace GenICam::impl {

class string_type final : public node_base_impl_value, public implement_inode_IString<string_type> {
public:
    string_type(document_services& services, const pugi::xml_node& xml) : node_base_impl_value(services, xml) {}

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector& collector) override;
    INode* get_value_source() override { return value_node_; }

    expected<std::string> get_val(uint32_t flags) override;
    std::error_code set_val(std::string_view text, uint32_t flags) override;
    expected<int64_t> get_max_length(uint32_t flags) override;

private:
    // When set, reads, writes and the maximum length go to this node and value_ is not used.
    IString* value_node_ = nullptr;
    std::string value_;
};

} // namespace GenICam::impl
