#pragma once
// The visited set of a breadth-first search over what nodes report of their
// links (collect_related): nodes in first-seen order, each with one visited
// flag per direction (0: towards value sources, 1: towards readers).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace GenICam::impl {

class IEval;

class dependency_collector {
public:
    dependency_collector();
    dependency_collector(const dependency_collector&) = delete;
    dependency_collector& operator=(const dependency_collector&) = delete;

    // true when the node had not been visited in that direction yet.
    bool add(IEval* node, int direction);
    void add_range(std::span<IEval* const> nodes, int direction);

    std::size_t size() const noexcept { return nodes_.size(); }
    IEval* operator[](std::size_t i) const noexcept { return nodes_[i]; }
    std::span<IEval* const> nodes() const noexcept { return nodes_; }

    // A number no other collector or walk has had.
    static uint64_t next_walk_id();

private:
    // Membership lives in the nodes' walk marks; searches never nest.
    std::vector<IEval*> nodes_;
    uint64_t id_;
};

} // namespace GenICam::impl
