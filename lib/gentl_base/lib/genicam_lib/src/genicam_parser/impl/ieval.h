#pragma once
// GenICam::impl::IEval: the implementation side of a node, as its document and the
// other nodes of the engine see it. INode::get_eval returns it.

#include <cstdint>
#include <span>

#include <pugixml.hpp>

#include "genicam_parser/inode.h"

namespace GenICam::impl {

class document_services;
class dependency_collector;
class dependency_walk_cache;

class IEval {
public:
    virtual ~IEval() = default;

    // Scratch marks of the dependency walks that run while a document is built
    // (one thread per document): membership tests and node numbers without
    // hashing keep those walks linear. Only dependency_collector and
    // dependency_walk_cache touch them.
    struct walk_marks {
        uint64_t owner = 0; // id of the collector that set the flags
        uint64_t number_owner = 0; // id of the walk cache that numbered the node
        uint32_t number = 0;
        uint8_t visited = 0;
    };
    walk_marks marks;

    virtual INode* get_inode() = 0;
    // Common links, then do_resolve_references; run once after every node exists.
    virtual void resolve_references() = 0;
    // Invalidates, then notifies, every node of the event dependents list.
    virtual void invalidate_dependents() = 0;
    virtual void build_dependents(dependency_walk_cache& cache) = 0;
    // Drops whatever the node cached of values computed elsewhere.
    virtual void invalidate() = 0;
    // Runs the change callback, then the document's key_changed.
    virtual void notify_changed() = 0;
    virtual void add_invalidator_dependent(INode& node) = 0;
    // Records a node that reads this one (each once).
    virtual void add_dependent(INode& node) = 0;
    virtual void build_value_dependents(dependency_walk_cache& cache) = 0;
    virtual std::span<IEval* const> get_dependents() = 0;
    virtual void add_selecting_node(INode* node) = 0;
    virtual std::span<IEval* const> get_invalidator_dependents() = 0;
    virtual void on_polling_due() = 0;
    virtual void collect_related(dependency_collector& collector) = 0;
    // The class's own links.
    virtual void do_resolve_references(document_services& services, const pugi::xml_node& xml) = 0;
    // Adds the nodes this node's value is made from (direction 0).
    virtual void collect_value_sources(dependency_collector& collector) = 0;
    virtual std::span<INode* const> get_selected_nodes() = 0;
    // The node whose access mode a node without a mode of its own reports.
    virtual INode* get_value_source() = 0;
};

} // namespace GenICam::impl
