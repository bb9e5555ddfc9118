#pragma once
// GenICam::impl::node_base_data: what every node element has in common (name,
// visibility, imposed access mode, extensions, state links, invalidators, event
// id, change callback), the access check every read and write runs first, and
// the common half of the dependency machinery.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "genicam_parser/impl/document_services.h"
#include "genicam_parser/impl/ieval.h"
#include "genicam_parser/impl/unique_eval_list.h"
#include "genicam_parser/impl/value_eval.h"
#include "genicam_parser/impl/xml_parse_helper.h"
#include "genicam_parser/inode.h"

namespace GenICam::impl {

class node_base_data : public IEval {
public:
    node_base_data(document_services& services, const pugi::xml_node& xml);
    ~node_base_data() override = default;
    node_base_data(const node_base_data&) = delete;
    node_base_data& operator=(const node_base_data&) = delete;

    // ---- IEval: common forms ----
    void resolve_references() override;
    void invalidate_dependents() override;
    void build_dependents(dependency_walk_cache& cache) override;
    void notify_changed() override;
    void add_invalidator_dependent(INode& node) override;
    void add_selecting_node(INode* node) override;
    std::span<IEval* const> get_invalidator_dependents() override { return invalidator_dependents_.span(); }
    void on_polling_due() override {}
    void collect_related(dependency_collector& collector) override;
    std::span<INode* const> get_selected_nodes() override { return {}; }
    INode* get_value_source() override { return nullptr; }

    // ---- bodies of the INode operations (forwarded by implement_inode) ----
    std::string_view get_name() const noexcept { return name_; }
    std::string_view get_display_name() const;
    std::string_view get_description() const;
    std::string_view get_tooltip() const;
    NameSpace_t get_namespace() const noexcept { return namespace_; }
    MergePriority_t get_merge_priority() const noexcept { return merge_priority_; }
    std::optional<bool> get_expose_static() const noexcept;
    std::string_view get_docu_url() const;
    bool is_deprecated() const noexcept { return deprecated_; }
    bool is_streamable() const noexcept { return streamable_; }
    Access_t get_access_mode();
    Visibility_t get_visibility() const noexcept { return visibility_; }
    std::optional<uint64_t> get_event_id() const;
    INode* get_alias();
    INode* get_cast_alias();
    bool is_implemented();
    bool is_available();
    bool is_locked();
    bool is_polling_blocked();
    expected<bool> eval_is_implemented(uint32_t flags);
    expected<bool> eval_is_available(uint32_t flags);
    expected<bool> eval_is_locked(uint32_t flags);
    expected<bool> eval_is_polling_blocked(uint32_t flags);
    std::span<const extension_entry> get_extensions() const noexcept { return extensions_; }
    void set_callback(std::function<void(INode&)> callback) { callback_ = std::move(callback); }
    std::span<INode* const> get_selecting_nodes() const noexcept { return selecting_nodes_; }
    std::vector<INode*> get_dependent_nodes();
    INode* get_locked_node() const noexcept { return locked_node_; }

    // ---- helpers for node classes ----
    // "{} ('{}')": element name and Name attribute; the prefix of every message.
    std::string describe() const;
    // The mode a node class decides while it is built (register AccessMode,
    // formula nodes); an ImposedAccessMode keeps precedence.
    void set_actual_access_mode(Access_t mode);
    // First step of every get and set.
    std::error_code check_access(bool is_write, uint32_t flags);
    // Registers this node as a reader of source, so that a change of source
    // invalidates and notifies it. (Inside node classes the member add_dependent
    // hides the free function of the same name; use this instead.)
    void depend_on(INode& source);
    INode* resolve_node_contents(const pugi::xml_node& element);
    INode* resolve_optional_node(const xml_name& element_name);
    // Node named by the child's text; null without a message when absent or unknown.
    static INode* find_linked_node(document_services& services, const pugi::xml_node& xml,
                                   const xml_name& element_name);

    // Logs a refused write at warning level and hands the code back.
    template <class V>
    std::error_code range_check_failed(std::error_code ec, V value) const
    {
        GENICAM_LOG_WARNING("{}. Failed range check for parameter value={}. Err: {}.", describe(), value,
                            ec.message());
        return ec;
    }

    const pugi::xml_node& xml() const noexcept { return xml_; }
    document_services& services() const noexcept { return services_; }
    INode* get_block_polling_node() const noexcept { return block_polling_node_; }

protected:
    // Copies a walk's nodes into the document arena.
    std::span<IEval* const> store_in_arena(std::span<IEval* const> nodes);

    std::string_view name_;
    pugi::xml_node xml_;
    document_services& services_;
    INode* implemented_node_ = nullptr;
    INode* available_node_ = nullptr;
    INode* locked_node_ = nullptr;
    std::span<const extension_entry> extensions_;
    std::function<void(INode&)> callback_;
    unique_eval_list<1> invalidator_dependents_;
    std::span<IEval* const> event_dependents_;
    std::vector<INode*> selecting_nodes_;
    INode* block_polling_node_ = nullptr;

private:
    enum : uint8_t { mode_unset = 0, mode_ro = 1, mode_wo = 2, mode_rw = 3 };
    uint8_t access_mode_ = mode_unset;
    Visibility_t visibility_ = Visibility_t::Beginner;
    NameSpace_t namespace_ = NameSpace_t::Custom;
    MergePriority_t merge_priority_ = MergePriority_t::Zero;
    bool streamable_ = false;
    bool deprecated_ = false;
    uint8_t expose_static_ = 0; // 0 absent, 1 "No", 2 "Yes"
};

} // namespace GenICam::impl
