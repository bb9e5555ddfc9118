#pragma once
// implement_inode<T, I>: offers interface I (derived from INode) for node class T
// by forwarding every INode operation to T's node base. T derives from one of the
// node bases and from this adapter (or a family layer built on it).

#include "genicam_parser/impl/node_base_data.h"
#include "genicam_parser/node_interfaces.h"

namespace GenICam::impl {

// T is the class being defined, as in integer_constant_value_type, which passes itself through its
// Integer layer. It has to inherit both this adapter and node_base_data, because neither base
// knows the other and T is the only link between them.
template <class T, class I>
class implement_inode : public I {
    // Goes down to T, then implicitly up to its node_base_data base. The cast is unchecked at run
    // time, so naming a different class as T would compile in some cases and then read the wrong
    // memory.
    node_base_data& nb() noexcept { return static_cast<T&>(*this); }

public:
    std::string_view get_name() override { return nb().get_name(); }
    std::string_view get_display_name() override { return nb().get_display_name(); }
    std::string_view get_description() override { return nb().get_description(); }
    std::string_view get_tooltip() override { return nb().get_tooltip(); }
    NameSpace_t get_namespace() override { return nb().get_namespace(); }
    MergePriority_t get_merge_priority() override { return nb().get_merge_priority(); }
    std::optional<bool> get_expose_static() override { return nb().get_expose_static(); }
    std::string_view get_docu_url() override { return nb().get_docu_url(); }
    bool is_deprecated() override { return nb().is_deprecated(); }
    bool is_streamable() override { return nb().is_streamable(); }
    Access_t get_access_mode() override { return nb().get_access_mode(); }
    Visibility_t get_visibility() override { return nb().get_visibility(); }
    std::optional<uint64_t> get_event_id() override { return nb().get_event_id(); }
    INode* get_alias() override { return nb().get_alias(); }
    INode* get_cast_alias() override { return nb().get_cast_alias(); }
    bool is_implemented() override { return nb().is_implemented(); }
    bool is_available() override { return nb().is_available(); }
    bool is_locked() override { return nb().is_locked(); }
    bool is_polling_blocked() override { return nb().is_polling_blocked(); }
    expected<bool> eval_is_implemented(uint32_t flags) override { return nb().eval_is_implemented(flags); }
    expected<bool> eval_is_available(uint32_t flags) override { return nb().eval_is_available(flags); }
    expected<bool> eval_is_locked(uint32_t flags) override { return nb().eval_is_locked(flags); }
    expected<bool> eval_is_polling_blocked(uint32_t flags) override { return nb().eval_is_polling_blocked(flags); }
    std::span<const extension_entry> get_extensions() override { return nb().get_extensions(); }
    void set_callback(std::function<void(INode&)> callback) override { nb().set_callback(std::move(callback)); }
    // The conversion selects the IEval base inside node_base_data, a different subobject from this
    // INode. Code holding one side must cross with get_eval or IEval::get_inode, not with a
    // reinterpreting cast.
    IEval* get_eval() override { return &nb(); }
    std::span<INode* const> get_selecting_nodes() override { return nb().get_selecting_nodes(); }
    std::vector<INode*> get_dependent_nodes() override { return nb().get_dependent_nodes(); }
    INode* get_locked_node() override { return nb().get_locked_node(); }

protected:
    // Protected, so outside code cannot delete a node through a pointer to the adapter.
    ~implement_inode() = default;
};

// Thin family layers: the typed interface over the adapter. The Integer and
// Enumeration layers also carry a virtual destructor.
template <class T>
class implement_inode_IInteger : public implement_inode<T, IInteger> {
public:
    // Virtual and public, so destroying through this layer reaches the node class. Nodes made by
    // genicam_doc::add_node_object sit in arena memory, so they may be destroyed in place but not
    // passed to delete.
    virtual ~implement_inode_IInteger() = default;
};

template <class T>
class implement_inode_IFloat : public implement_inode<T, IFloat> {
protected:
    ~implement_inode_IFloat() = default;
};

template <class T>
class implement_inode_IEnumeration : public implement_inode<T, IEnumeration> {
public:
    virtual ~implement_inode_IEnumeration() = default;
};

template <class T>
class implement_inode_boolean : public implement_inode<T, IBoolean> {
protected:
    ~implement_inode_boolean() = default;
};

template <class T>
class implement_inode_command : public implement_inode<T, ICommand> {
protected:
    ~implement_inode_command() = default;
};

template <class T>
class implement_inode_IString : public implement_inode<T, IString> {
protected:
    ~implement_inode_IString() = default;
};

template <class T>
class implement_inode_IRegister : public implement_inode<T, IRegister> {
protected:
    ~implement_inode_IRegister() = default;
};

} // namespace GenICam::impl
