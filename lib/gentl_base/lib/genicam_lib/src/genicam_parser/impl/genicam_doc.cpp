/*
 * Builds a node graph from a GenICam XML tree and answers lookups, events and polling for it.
 * Building has three stages in a fixed order: walk_elements creates the nodes, resolve_nodes links
 * them, and build_dependency_lists works out their dependents. Afterwards deliver_event and
 * key_changed carry changes into the graph. Nodes live in the document's arena, so pointers handed
 * out by the lookups are valid only as long as the document.
 */
#include "genicam_parser/impl/genicam_doc.h"

#include <cstring>

#include "genicam_parser/genicam_document.h"
#include "genicam_parser/impl/xml_child_lookup.h"
#include "genicam_parser/iport.h"
#include "genicam_parser/impl/dependency_walk_cache.h"
#include "genicam_parser/impl/eval_effects.h"
#include "genicam_parser/impl/node_build_table.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

// Splits the option word into two bytes: 0x0102 gives options_low_ 0x02 and no_caching_by_default_
// 0x01. Higher bits are ignored.
genicam_doc::genicam_doc(unsigned options)
    : alloc_(&arena_),
      options_low_(static_cast<uint8_t>(options & 0xff)),
      no_caching_by_default_(static_cast<uint8_t>((options >> 8) & 0xff))
{
}

genicam_doc::genicam_doc(pugi::xml_document&& tree, unsigned options) : genicam_doc(options)
{
    tree_.reset();
    tree_ = std::move(tree);
}

genicam_doc::~genicam_doc()
{
    // Nodes live in the arena: run their destructors, the memory goes with it.
    for (INode* node : nodes_)
        node->get_eval()->~IEval();
    // From here on a new document may get nodes at the same addresses, and earlier read results
    // must not be matched to them.
    note_state_change();
}

bool genicam_doc::parse(std::span<const std::byte> xml)
{
    // An element's leading text is kept in the element itself instead of a
    // child node of its own: child_value() reads it the same, with fewer nodes.
    pugi::xml_parse_result result = tree_.load_buffer(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_auto);
    if (!result) {
        GENICAM_LOG_ERROR("The XML document does contain errors : {} @ offset={}.", result.description(),
                          static_cast<int64_t>(result.offset));
        return false;
    }
    build(tree_.document_element());
    return true;
}

void genicam_doc::build(const pugi::xml_node& root)
{
    {
        // Children are asked for by name while nodes are made and resolved; the
        // lookup's tables go before the dependency walks need their memory.
        const xml_child_lookup lookup;
        if (nodes_.capacity() < 128)
            nodes_.reserve(128);
        names_.reserve(128);
        // The nodes have to exist before the first one is resolved, because a link may name an
        // element further down in the XML.
        walk_elements(root);
        resolve_nodes();
    }
    build_dependency_lists();
}

void genicam_doc::walk_elements(const pugi::xml_node& parent)
{
    // Group and StructReg elements nest without limit; an explicit stack of the
    // next sibling to visit keeps deep nesting off the thread's stack.
    const auto rows = node_build_rows();
    // Elements are visited in document order. For a Group holding X and Y, followed by B, the
    // stack goes from [Group] to [B, X], [B, Y], [B, end] and then [B].
    std::vector<pugi::xml_node> stack{parent.first_child()};
    while (!stack.empty()) {
        pugi::xml_node element = stack.back();
        if (!element) {
            stack.pop_back();
            continue;
        }
        // Advanced before the push below, so the walk resumes at the next sibling once the
        // children are done.
        stack.back() = element.next_sibling();
        if (element.type() != pugi::node_element)
            continue;
        std::string_view name = element.name();
        for (const node_build_row& row : rows) {
            // Rows are tried in table order and the first match ends the search, so a row with a
            // condition must come before an unconditional one for the same element.
            if (row.element != name || (row.condition && !row.condition(element)))
                continue;
            if (row.action == node_build_row::walk_children) {
                stack.push_back(element.first_child());
                break;
            }
            if (row.make)
                row.make(*this, element);
            // IntSwissKnife children get nodes of their own, made after the element that contains
            // them.
            if (row.embedded_swissknife) {
                if (node_maker make_formula = embedded_swissknife_maker())
                    for (pugi::xml_node f = xml_child_lookup::find(element, "IntSwissKnife"); f; f = f.next_sibling("IntSwissKnife"))
                        make_formula(*this, f);
            }
            break;
        }
    }
}

void genicam_doc::insert_name(std::string_view name, INode* node, const pugi::xml_node& xml)
{
    if (names_.insert(name, node))
        return;
    GENICAM_LOG_ERROR(
        "Failed to insert element '{}' in lookup-map because an element with the same name is already registered.",
        describe_xml_node(xml));
    // From now on a name alone may not identify a node, so find_node_of_type scans nodes_ when
    // asked for a Port.
    duplicate_names_ = true;
}

void genicam_doc::resolve_nodes()
{
    for (INode* node : nodes_) {
        // Resolving must not add to nodes_: growth could invalidate the iterators of this loop.
        node->get_eval()->resolve_references();
        if (node->is_streamable())
            streamable_.push_back(node);
    }
}

void genicam_doc::build_dependency_lists()
{
    dependency_walk_cache cache;
    for (INode* node : nodes_)
        node->get_eval()->build_value_dependents(cache);
    for (auto& [id, list] : event_map_)
        for (IEval* node : list)
            node->build_dependents(cache);
}

// ---- lookups ----

INode* genicam_doc::find_node(std::string_view name) const
{
    if (name.empty())
        return nullptr;
    return names_.find(name);
}

INode* genicam_doc::find_node(std::string_view name)
{
    return static_cast<const genicam_doc&>(*this).find_node(name);
}

INode* genicam_doc::find_node_of_type(std::string_view name, NodeType_t kind)
{
    if (name.empty())
        return nullptr;
    // A Port may share its name with another element, which names_ cannot express. The scan
    // returns the first Port with that name; other kinds still go through names_ and give null
    // when the kind differs.
    if (duplicate_names_ && kind == NodeType_t::Port) {
        for (INode* node : nodes_)
            if (node->get_name() == name && node->get_node_type() == NodeType_t::Port)
                return node;
        return nullptr;
    }
    INode* node = find_node(name);
    return node && node->get_node_type() == kind ? node : nullptr;
}

void genicam_doc::for_each_node(const std::function<void(INode&)>& fn)
{
    for (INode* node : nodes_)
        fn(*node);
}

ICategory* genicam_doc::get_root()
{
    // The cast relies on the kind test in the lookup; null stays null.
    return static_cast<ICategory*>(find_node_of_type("Root", NodeType_t::Category));
}

std::vector<INode*> genicam_doc::get_root_features()
{
    ICategory* root = get_root();
    return root ? root->get_feature_list() : std::vector<INode*>{};
}

document_info genicam_doc::get_document_info()
{
    document_info info;
    pugi::xml_node root = tree_.document_element();
    info.model_name = get_attribute_text(root, "ModelName");
    info.vendor_name = get_attribute_text(root, "VendorName");
    info.tool_tip = get_attribute_text(root, "ToolTip");
    info.standard_name_space =
        parse_StandardNameSpace(get_attribute_text(root, "StandardNameSpace")).value_or(StandardNameSpace_t::None);
    // Missing or unreadable schema numbers become 1.1.0 and document version numbers 0.0.0, while
    // the GUIDs below keep the defaults of document_info.
    info.schema_major_version = parse_uint64(get_attribute_text(root, "SchemaMajorVersion")).value_or(1);
    info.schema_minor_version = parse_uint64(get_attribute_text(root, "SchemaMinorVersion")).value_or(1);
    info.schema_sub_minor_version = parse_uint64(get_attribute_text(root, "SchemaSubMinorVersion")).value_or(0);
    info.major_version = parse_uint64(get_attribute_text(root, "MajorVersion")).value_or(0);
    info.minor_version = parse_uint64(get_attribute_text(root, "MinorVersion")).value_or(0);
    info.sub_minor_version = parse_uint64(get_attribute_text(root, "SubMinorVersion")).value_or(0);
    if (auto g = parse_guid(get_attribute_text(root, "ProductGuid")))
        info.product_guid = *g;
    if (auto g = parse_guid(get_attribute_text(root, "VersionGuid")))
        info.version_guid = *g;
    return info;
}

// ---- events and polling ----

bool genicam_doc::deliver_event(uint64_t event_id, std::span<const std::byte> data)
{
    auto it = event_map_.find(event_id);
    if (it == event_map_.end())
        return false;
    for (IEval* node : it->second) {
        INode* inode = node->get_inode();
        // Only Port nodes take the event's bytes; for other nodes the dependents are invalidated.
        // bind_copy is passed because data is a view whose memory belongs to the caller.
        if (inode->get_node_type() == NodeType_t::Port)
            static_cast<IPort*>(inode)->bind_readonly(data, IPort::bind_invalidate_dependents | IPort::bind_copy);
        else
            node->invalidate_dependents();
    }
    return true;
}

void genicam_doc::register_event_node(uint64_t event_id, IEval* node)
{
    event_map_[event_id].push_back(node);
}

void genicam_doc::add_polled_node(IEval* node, uint64_t period_ms, INode* block_polling_node)
{
    polling_.add(node, period_ms);
    // Keyed by the blocking node rather than the polled one, so key_changed can look up the
    // pointer it is given.
    if (block_polling_node)
        block_polling_keys_[block_polling_node->get_eval()] = true;
}

void genicam_doc::key_changed(IEval* node)
{
    if (block_polling_keys_.empty())
        return;
    auto it = block_polling_keys_.find(node);
    if (it == block_polling_keys_.end() || !it->second)
        return;
    // The blocked state is refreshed before the callback runs, so the callback finds polling
    // already adjusted.
    polling_.refresh_blocked();
    if (change_callback_)
        change_callback_();
}

void genicam_doc::set_change_callback(std::function<void()> callback)
{
    change_callback_ = std::move(callback);
    polling_.restart();
}

// ---- creation ----

namespace {
std::unique_ptr<IGenICamDoc> create_guarded(std::span<const std::byte> xml, unsigned options)
{
    // Running out of memory gives null, as a parse error does; other exceptions reach the caller.
    // A half-built document is destroyed by its unique_ptr.
    try {
        auto doc = std::make_unique<genicam_doc>(options);
        if (!doc->parse(xml))
            return nullptr;
        return doc;
    } catch (const std::bad_alloc&) {
        GENICAM_LOG_ERROR("Out of memory while building the GenICam document.");
        return nullptr;
    }
}
} // namespace

std::unique_ptr<IGenICamDoc> create_document(std::span<const std::byte> xml, unsigned options)
{
    return create_guarded(xml, options);
}

std::unique_ptr<IGenICamDoc> create_document_from_string(std::string_view xml, unsigned options)
{
    return create_guarded(std::as_bytes(std::span(xml.data(), xml.size())), options);
}

std::unique_ptr<IGenICamDoc> create_document_from_tree(pugi::xml_document&& tree, unsigned options)
{
    try {
        // The tree is moved in, so the caller gives it up even when building fails later. It is
        // parsed already, so build runs without parse.
        auto doc = std::make_unique<genicam_doc>(std::move(tree), options);
        doc->build(doc->document_element());
        return doc;
    } catch (const std::bad_alloc&) {
        GENICAM_LOG_ERROR("Out of memory while building the GenICam document.");
        return nullptr;
    }
}

} // namespace GenICam::impl
