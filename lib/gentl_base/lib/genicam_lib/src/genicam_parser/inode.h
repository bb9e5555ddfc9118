#pragma once
// GenICam::INode: what every node of a document offers, whatever its kind.
//
// Nodes belong to their document; INode pointers, spans and texts stay valid as
// long as the document lives. Nodes are never destroyed through this interface.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/genicam_types.h"

namespace GenICam {

namespace impl {
class IEval;
}

// One child of a node's Extension element: (element name, text).
using extension_entry = std::pair<std::string_view, std::string_view>;

class INode {
public:
    virtual NodeType_t get_node_type() = 0;
    virtual std::string_view get_name() = 0;
    virtual std::string_view get_display_name() = 0;
    virtual std::string_view get_description() = 0;
    virtual std::string_view get_tooltip() = 0;
    virtual NameSpace_t get_namespace() = 0;
    virtual MergePriority_t get_merge_priority() = 0;
    virtual std::optional<bool> get_expose_static() = 0;
    virtual std::string_view get_docu_url() = 0;
    virtual bool is_deprecated() = 0;
    virtual bool is_streamable() = 0;
    virtual Access_t get_access_mode() = 0;
    virtual Visibility_t get_visibility() = 0;
    virtual std::optional<uint64_t> get_event_id() = 0;
    virtual INode* get_alias() = 0;
    virtual INode* get_cast_alias() = 0;
    // The four state questions read their link with flags 0; a failed read gives
    // the default (implemented, available, not locked, not blocked).
    virtual bool is_implemented() = 0;
    virtual bool is_available() = 0;
    virtual bool is_locked() = 0;
    virtual bool is_polling_blocked() = 0;
    // The same with the caller's flags, handing read errors to the caller.
    virtual expected<bool> eval_is_implemented(uint32_t flags) = 0;
    virtual expected<bool> eval_is_available(uint32_t flags) = 0;
    virtual expected<bool> eval_is_locked(uint32_t flags) = 0;
    virtual expected<bool> eval_is_polling_blocked(uint32_t flags) = 0;
    virtual std::span<const extension_entry> get_extensions() = 0;
    // Replaces the single change callback; an empty function removes it.
    virtual void set_callback(std::function<void(INode&)> callback) = 0;
    virtual impl::IEval* get_eval() = 0;
    virtual std::span<INode* const> get_selecting_nodes() = 0;
    // Every node that depends on this one, transitively.
    virtual std::vector<INode*> get_dependent_nodes() = 0;
    virtual INode* get_locked_node() = 0;

protected:
    ~INode() = default;
};

} // namespace GenICam
