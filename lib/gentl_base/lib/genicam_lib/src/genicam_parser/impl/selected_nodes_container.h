#pragma once
// The nodes a selector names with pSelected.

#include <span>

#include <pugixml.hpp>

#include "genicam_parser/inode.h"

namespace GenICam::impl {

class document_services;

class selected_nodes_container {
public:
    // Fills the span from the pSelected children and links both ways: each selected
    // node learns its selector, and a change of the selector invalidates it.
    void resolve(INode& owner, document_services& services, const pugi::xml_node& xml);
    std::span<INode* const> get() const noexcept { return nodes_; }

private:
    std::span<INode* const> nodes_;
};

} // namespace GenICam::impl
