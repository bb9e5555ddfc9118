#pragma once
// The table that decides which node class a feature element becomes.

#include <cstdint>
#include <span>
#include <string_view>

#include <pugixml.hpp>

namespace GenICam::impl {

class genicam_doc;

using node_maker = void (*)(genicam_doc& doc, const pugi::xml_node& xml);
using node_condition = bool (*)(const pugi::xml_node& xml);

struct node_build_row {
    std::string_view element;
    node_condition condition; // null: always
    node_maker make;          // null: the row's class is not part of the engine yet
    enum action_kind : uint8_t { make_node, walk_children } action = make_node;
    // After the node: every IntSwissKnife child becomes a node of its own.
    bool embedded_swissknife = false;
};

// The rows in order; the first row whose element name matches and whose
// condition holds wins. Elements without a row are skipped.
std::span<const node_build_row> node_build_rows();
// Maker of embedded IntSwissKnife formulas (null while the class is missing).
node_maker embedded_swissknife_maker();

} // namespace GenICam::impl
