#pragma once
// GenICam::IGenICamDoc: a built GenICam document (node map) as its users see it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "genicam_parser/icategory.h"
#include "genicam_parser/inode.h"

namespace GenICam {

namespace impl {

// Attributes of the document's root element. Texts point into the document.
struct document_info {
    std::string_view model_name;
    std::string_view vendor_name;
    std::string_view tool_tip;
    StandardNameSpace_t standard_name_space = StandardNameSpace_t::None;
    uint64_t schema_major_version = 1;
    uint64_t schema_minor_version = 1;
    uint64_t schema_sub_minor_version = 0;
    uint64_t major_version = 0;
    uint64_t minor_version = 0;
    uint64_t sub_minor_version = 0;
    std::array<char, 36> product_guid{};
    std::array<char, 36> version_guid{};
};

} // namespace impl

class IGenICamDoc {
public:
    virtual ~IGenICamDoc() = default;

    // Null for an empty or unknown name; with duplicates the first node wins.
    virtual INode* find_node(std::string_view name) = 0;
    virtual INode* find_node_of_type(std::string_view name, NodeType_t kind) = 0;
    // Every node in build order, duplicates included.
    virtual void for_each_node(const std::function<void(INode&)>& fn) = 0;
    virtual impl::document_info get_document_info() = 0;
    virtual std::span<INode* const> get_streamable_nodes() = 0;
    virtual std::string get_source_text() = 0;
    // Hands a device event to the nodes registered under its id; false when none is.
    virtual bool deliver_event(uint64_t event_id, std::span<const std::byte> data) = 0;
    // The flattened feature list of the category named "Root".
    virtual std::vector<INode*> get_root_features() = 0;
    virtual ICategory* get_root() = 0;
    virtual bool has_polled_nodes() = 0;
    // Advances the polling timers; returns milliseconds until the next node is
    // due, or -1 when nothing is polled. The caller drives it; no thread of its own.
    virtual int64_t poll(uint64_t elapsed_ms) = 0;
    // Called when a node that blocks polling changes. Must not be replaced while
    // other threads write nodes.
    virtual void set_change_callback(std::function<void()> callback) = 0;
};

} // namespace GenICam
