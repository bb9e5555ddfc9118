#pragma once
// GenICam::impl::genicam_doc: one parsed GenICam description with its nodes.
// Users see it as IGenICamDoc, its nodes as document_services.

#include <cstdint>
#include <functional>
#include <memory_resource>
#include <new>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "genicam_parser/igenicam_doc.h"
#include "genicam_parser/impl/document_services.h"
#include "genicam_parser/impl/node_name_map.h"
#include "genicam_parser/impl/ieval.h"
#include "genicam_parser/impl/polling_scheduler.h"

namespace GenICam::impl {

class genicam_doc final : public IGenICamDoc, public document_services {
public:
    explicit genicam_doc(unsigned options);
    genicam_doc(pugi::xml_document&& tree, unsigned options);
    ~genicam_doc() override;
    genicam_doc(const genicam_doc&) = delete;
    genicam_doc& operator=(const genicam_doc&) = delete;

    // Loads the XML (copied) and builds the nodes; false when it does not parse.
    bool parse(std::span<const std::byte> xml);
    // Walks the feature elements below the root and runs the post-build pass.
    void build(const pugi::xml_node& root);

    // Constructs one node of class T in the arena and registers it.
    template <class T>
    T* add_node_object(const pugi::xml_node& xml)
    {
        void* mem = alloc_.allocate_bytes(sizeof(T), alignof(T) < 8 ? 8 : alignof(T));
        T* node;
        try {
            node = ::new (mem) T(*this, xml);
        } catch (...) {
            alloc_.deallocate_bytes(mem, sizeof(T), alignof(T) < 8 ? 8 : alignof(T));
            throw;
        }
        register_node(node, xml);
        return node;
    }

    // Walks the children of a root, Group or StructReg element.
    void walk_elements(const pugi::xml_node& parent);

    // ---- IGenICamDoc ----
    INode* find_node(std::string_view name) override;
    INode* find_node_of_type(std::string_view name, NodeType_t kind) override;
    void for_each_node(const std::function<void(INode&)>& fn) override;
    document_info get_document_info() override;
    std::span<INode* const> get_streamable_nodes() override { return streamable_; }
    std::string get_source_text() override { return {}; }
    bool deliver_event(uint64_t event_id, std::span<const std::byte> data) override;
    std::vector<INode*> get_root_features() override;
    ICategory* get_root() override;
    bool has_polled_nodes() override { return !polling_.empty(); }
    int64_t poll(uint64_t elapsed_ms) override { return polling_.poll(elapsed_ms); }
    void set_change_callback(std::function<void()> callback) override;

    // ---- document_services ----
    INode* find_node(std::string_view name) const override;
    void register_event_node(uint64_t event_id, IEval* node) override;
    std::pmr::polymorphic_allocator<std::byte>& get_memory_resource() const override { return alloc_; }
    void add_polled_node(IEval* node, uint64_t period_ms, INode* block_polling_node) override;
    void key_changed(IEval* node) override;
    bool no_caching_by_default() const override { return no_caching_by_default_ == 1; }

    pugi::xml_node document_element() const { return tree_.document_element(); }
    bool has_duplicate_names() const noexcept { return duplicate_names_; }
    std::span<INode* const> nodes() const noexcept { return nodes_; }

private:
    template <class T>
    void register_node(T* node, const pugi::xml_node& xml)
    {
        INode* inode = node;
        nodes_.push_back(inode);
        insert_name(node->node_base_data::get_name(), inode, xml);
    }
    void insert_name(std::string_view name, INode* node, const pugi::xml_node& xml);
    // The post-build pass: every node resolved, then the dependency lists.
    void resolve_nodes();
    void build_dependency_lists();

    std::pmr::monotonic_buffer_resource arena_;
    mutable std::pmr::polymorphic_allocator<std::byte> alloc_;
    pugi::xml_document tree_;
    std::vector<INode*> nodes_;
    node_name_map names_;
    std::vector<INode*> streamable_;
    std::unordered_map<uint64_t, std::vector<IEval*>> event_map_;
    std::unordered_map<IEval*, bool> block_polling_keys_;
    polling_scheduler polling_;
    std::function<void()> change_callback_;
    uint8_t options_low_ = 0; // stored, read by nothing
    uint8_t no_caching_by_default_ = 0;
    bool duplicate_names_ = false;
};

} // namespace GenICam::impl
