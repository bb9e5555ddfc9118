#pragma once
// GenICam::ICategory: a named list of features.

#include "genicam_parser/inode.h"

namespace GenICam {

class ICategory : public INode {
public:
    NodeType_t get_node_type() override { return NodeType_t::Category; }

    // The resolved pFeature nodes, sub-categories included.
    virtual std::span<INode* const> get_features() = 0;
    // Every non-category node reachable through nested categories, each once,
    // in depth-first document order.
    virtual std::vector<INode*> get_feature_list() = 0;

protected:
    ~ICategory() = default;
};

} // namespace GenICam
