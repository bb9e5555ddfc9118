#pragma once
// Entry points of the GenICam engine: building a document from XML.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "genicam_parser/igenicam_doc.h"
#include "genicam_parser/node_interfaces.h"

namespace pugi {
class xml_document;
}

namespace GenICam::impl {

// The options word is 0 for ordinary use; bits 8 to 15 set to 1 make IntReg and
// FloatReg nodes without a Cachable element default to NoCache.
// An empty pointer means the XML did not parse (logged at error level).
std::unique_ptr<IGenICamDoc> create_document(std::span<const std::byte> xml, unsigned options = 0);
std::unique_ptr<IGenICamDoc> create_document_from_string(std::string_view xml, unsigned options = 0);
// Builds over an already parsed tree; never empty.
std::unique_ptr<IGenICamDoc> create_document_from_tree(pugi::xml_document&& tree, unsigned options = 0);

} // namespace GenICam::impl
