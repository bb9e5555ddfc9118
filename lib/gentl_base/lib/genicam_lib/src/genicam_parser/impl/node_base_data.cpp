#include "genicam_parser/impl/node_base_data.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "genicam_parser/impl/dependency_collector.h"
#include "genicam_parser/impl/dependency_walk_cache.h"
#include "genicam_parser/impl/eval_effects.h"
#include "genicam_parser/impl/link_helpers.h"
#include "genicam_parser/impl/value_eval.h"
#include "genicam_parser/impl/xml_child_lookup.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

node_base_data::node_base_data(document_services& services, const pugi::xml_node& xml)
    : xml_(xml), services_(services)
{
    static constexpr xml_name attribute_names[] = {"Name", "NameSpace", "MergePriority", "ExposeStatic"};
    std::string_view attributes[std::size(attribute_names)];
    get_attribute_texts(xml, attribute_names, attributes);
    name_ = attributes[0];

    if (auto text = get_child_text(xml, "ImposedAccessMode"); !text.empty()) {
        if (auto mode = parse_Access(text))
            access_mode_ = *mode == Access_t::RO ? mode_ro : *mode == Access_t::WO ? mode_wo : mode_rw;
        else
            GENICAM_LOG_ERROR("{}. Failed to parse 'ImposedAccessMode' node contents: '{}'.", describe(), text);
    }

    if (pugi::xml_node ext = xml_child_lookup::find(xml, "Extension")) {
        std::size_t n = count_all_children(ext);
        if (n) {
            auto* pairs = services.get_memory_resource().allocate_object<extension_entry>(n);
            std::size_t used = 0;
            for (pugi::xml_node c = ext.first_child(); c && used < n; c = c.next_sibling()) {
                if (c.type() != pugi::node_element)
                    continue;
                new (&pairs[used++]) extension_entry(std::string_view(c.name()), get_node_text(c));
            }
            extensions_ = {pairs, used};
        }
    }

    if (auto text = get_child_text(xml, "Streamable"); !text.empty()) {
        if (text == "Yes")
            streamable_ = true;
        else if (text == "No")
            streamable_ = false;
        else
            GENICAM_LOG_ERROR("{}. Failed to parse 'Streamable' xml node contents '{}'.", describe(), text);
    }

    if (auto text = get_child_text(xml, "Visibility"); !text.empty()) {
        if (auto v = parse_Visibility(text))
            visibility_ = *v;
        else
            GENICAM_LOG_ERROR("{}. Failed to parse 'Visibility' xml node contents '{}'.", describe(), text);
    }

    namespace_ = parse_NameSpace(attributes[1]).value_or(NameSpace_t::Custom);
    merge_priority_ = parse_MergePriority(attributes[2]).value_or(MergePriority_t::Zero);
    deprecated_ = get_child_text(xml, "IsDeprecated") == "Yes";
    auto expose = attributes[3];
    expose_static_ = expose == "Yes" ? 2 : expose == "No" ? 1 : 0;
}

// ---- descriptive ----

std::string_view node_base_data::get_display_name() const
{
    return get_child_text(xml_, "DisplayName");
}

std::string_view node_base_data::get_description() const
{
    return get_child_text(xml_, "Description");
}

std::string_view node_base_data::get_tooltip() const
{
    return get_child_text(xml_, "ToolTip");
}

std::string_view node_base_data::get_docu_url() const
{
    return get_child_text(xml_, "DocuURL");
}

std::optional<bool> node_base_data::get_expose_static() const noexcept
{
    if (expose_static_ == 0)
        return std::nullopt;
    return expose_static_ == 2;
}

std::optional<uint64_t> node_base_data::get_event_id() const
{
    return parse_hex(get_child_text(xml_, "EventID"));
}

std::string node_base_data::describe() const
{
    return describe_xml_node(xml_);
}

// ---- access mode and checks ----

Access_t node_base_data::get_access_mode()
{
    switch (access_mode_) {
    case mode_ro: return Access_t::RO;
    case mode_wo: return Access_t::WO;
    case mode_rw: return Access_t::RW;
    default: break;
    }
    if (INode* source = get_value_source()) {
        // A description whose value links form a cycle ends up here again.
        eval_depth_guard guard(source);
        if (!guard.too_deep())
            return source->get_access_mode();
    }
    return Access_t::RW;
}

void node_base_data::set_actual_access_mode(Access_t mode)
{
    uint8_t wanted = mode == Access_t::RO ? mode_ro : mode == Access_t::WO ? mode_wo : mode_rw;
    if (access_mode_ != mode_unset) {
        if (access_mode_ != wanted) {
            Access_t current = access_mode_ == mode_ro ? Access_t::RO
                               : access_mode_ == mode_wo ? Access_t::WO
                                                         : Access_t::RW;
            GENICAM_LOG_ERROR("{}. Tried to change access mode from ImposedAccessMode of '{}' to '{}'.", describe(),
                              to_string(current), to_string(mode));
        }
        return;
    }
    access_mode_ = wanted;
}

std::error_code node_base_data::check_access(bool is_write, uint32_t flags)
{
    if (flags & eval_flags::no_state_checks)
        return {};
    if (implemented_node_) {
        auto v = get_eval_val<bool>(*implemented_node_, flags);
        if (v && !*v)
            return make_error_code(engine_error_code::node_not_implemented);
    }
    if (available_node_) {
        auto v = get_eval_val<bool>(*available_node_, flags);
        if (v && !*v)
            return make_error_code(engine_error_code::node_not_available);
    }
    // A locked node refuses writes whatever its access mode says.
    if (is_write && locked_node_ && !(flags & eval_flags::ignore_lock)) {
        auto v = get_eval_val<bool>(*locked_node_, flags);
        if (v && *v)
            return make_error_code(engine_error_code::node_locked);
    }
    Access_t mode = get_access_mode();
    if (mode == Access_t::RW)
        return {};
    if (is_write && mode == Access_t::RO)
        return make_error_code(engine_error_code::access_denied);
    if (!is_write && mode == Access_t::WO)
        return make_error_code(engine_error_code::access_denied);
    return {};
}

// ---- state links ----

namespace {
bool read_state(INode* link, bool fallback)
{
    if (!link)
        return fallback;
    return get_eval_val<bool>(*link, 0).value_or(fallback);
}

expected<bool> eval_state(INode* link, bool fallback, uint32_t flags)
{
    if (!link)
        return fallback;
    return get_eval_val<bool>(*link, flags);
}
} // namespace

bool node_base_data::is_implemented() { return read_state(implemented_node_, true); }
bool node_base_data::is_available() { return read_state(available_node_, true); }
bool node_base_data::is_locked() { return read_state(locked_node_, false); }
bool node_base_data::is_polling_blocked() { return read_state(block_polling_node_, false); }

expected<bool> node_base_data::eval_is_implemented(uint32_t flags) { return eval_state(implemented_node_, true, flags); }
expected<bool> node_base_data::eval_is_available(uint32_t flags) { return eval_state(available_node_, true, flags); }
expected<bool> node_base_data::eval_is_locked(uint32_t flags) { return eval_state(locked_node_, false, flags); }
expected<bool> node_base_data::eval_is_polling_blocked(uint32_t flags)
{
    return eval_state(block_polling_node_, false, flags);
}

INode* node_base_data::get_alias() { return resolve_optional_node("pAlias"); }
INode* node_base_data::get_cast_alias() { return resolve_optional_node("pCastAlias"); }

// ---- link resolution ----

INode* node_base_data::resolve_node_contents(const pugi::xml_node& element)
{
    auto text = get_node_text(element);
    if (text.empty())
        return nullptr;
    INode* node = services_.find_node(text);
    if (!node)
        GENICAM_LOG_ERROR("{}. Failed to resolve xml_node '{}' contents '{}' due no node with that name.", describe(),
                          std::string_view(element.name()), text);
    return node;
}

INode* node_base_data::resolve_optional_node(const xml_name& element_name)
{
    auto text = get_child_text(xml_, element_name);
    if (text.empty())
        return nullptr;
    INode* node = services_.find_node(text);
    if (!node)
        GENICAM_LOG_ERROR("{}. Failed to resolve '{}' xml node contents '{}'.", describe(), element_name.text, text);
    return node;
}

INode* node_base_data::find_linked_node(document_services& services, const pugi::xml_node& xml,
                                        const xml_name& element_name)
{
    auto text = get_child_text(xml, element_name);
    if (text.empty())
        return nullptr;
    return services.find_node(text);
}

void node_base_data::resolve_references()
{
    INode& self = *get_inode();
    implemented_node_ = resolve_xml_node_element_target(services_, xml_, "pIsImplemented");
    if (implemented_node_)
        depend_on(*implemented_node_);
    available_node_ = resolve_xml_node_element_target(services_, xml_, "pIsAvailable");
    if (available_node_)
        depend_on(*available_node_);
    locked_node_ = resolve_xml_node_element_target(services_, xml_, "pIsLocked");
    if (locked_node_)
        depend_on(*locked_node_);

    xml_child_lookup::for_each_named(xml_, "pInvalidator", [&](const pugi::xml_node& c) {
        if (INode* node = resolve_node_contents(c))
            node->get_eval()->add_invalidator_dependent(self);
    });

    if (auto id = get_event_id())
        services_.register_event_node(*id, this);

    block_polling_node_ = resolve_optional_node("pBlockPolling");

    do_resolve_references(services_, xml_);
}

// ---- dependency lists and notification ----

void node_base_data::depend_on(INode& source)
{
    source.get_eval()->add_dependent(*get_inode());
}

void node_base_data::add_invalidator_dependent(INode& node)
{
    invalidator_dependents_.add(node.get_eval());
}

void node_base_data::add_selecting_node(INode* node)
{
    selecting_nodes_.push_back(node);
}

void node_base_data::collect_related(dependency_collector& collector)
{
    collector.add_range(invalidator_dependents_.span(), 0);
    collect_value_sources(collector);
}

std::span<IEval* const> node_base_data::store_in_arena(std::span<IEval* const> nodes)
{
    IEval** list = services_.get_memory_resource().allocate_object<IEval*>(nodes.size());
    std::copy(nodes.begin(), nodes.end(), list);
    return {list, nodes.size()};
}

void node_base_data::build_dependents(dependency_walk_cache& cache)
{
    event_dependents_ = store_in_arena(cache.walk_sources(this));
}

void node_base_data::invalidate_dependents()
{
    note_state_change();
    for (IEval* n : event_dependents_)
        n->invalidate();
    for (IEval* n : event_dependents_)
        n->notify_changed();
}

void node_base_data::notify_changed()
{
    // Callbacks and the document's change handler are the user's code: they may
    // read any node, the one being written included.
    eval_context_barrier barrier;
    if (callback_)
        callback_(*get_inode());
    services_.key_changed(this);
}

std::vector<INode*> node_base_data::get_dependent_nodes()
{
    std::vector<INode*> out;
    std::unordered_set<IEval*> seen{this};
    std::deque<IEval*> queue{this};
    while (!queue.empty()) {
        IEval* n = queue.front();
        queue.pop_front();
        auto visit = [&](IEval* m) {
            if (seen.insert(m).second) {
                out.push_back(m->get_inode());
                queue.push_back(m);
            }
        };
        for (IEval* m : n->get_dependents())
            visit(m);
        for (IEval* m : n->get_invalidator_dependents())
            visit(m);
    }
    return out;
}

} // namespace GenICam::impl
