#pragma once
// The visited set of a dependency walk: nodes in first-seen order, each with one
// visited flag per direction (0: towards value sources, 1: towards readers).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace GenICam::impl {

class IEval;
class dependency_walk_cache;

class dependency_collector {
public:
    dependency_collector() : dependency_collector(0) {}
    dependency_collector(const dependency_collector&) = delete;
    dependency_collector& operator=(const dependency_collector&) = delete;

    // true when the node had not been visited in that direction yet.
    bool add(IEval* node, int direction);
    void add_range(std::span<IEval* const> nodes, int direction);

    void walk_dependents(IEval* node, dependency_walk_cache& cache);
    void walk_sources(IEval* node, dependency_walk_cache& cache);

    std::size_t size() const noexcept { return nodes_.size(); }
    IEval* operator[](std::size_t i) const noexcept { return nodes_[i]; }

private:
    // Membership lives in the nodes' walk marks, in one of two slots: slot 0 for
    // a walk's own collector, slot 1 for the breadth-first search inside
    // walk_sources, which never nests with another search while it runs.
    explicit dependency_collector(int slot);
    friend class dependency_walk_cache;
    void run(IEval* node, bool from_sources, dependency_walk_cache& cache);

    std::vector<IEval*> nodes_;
    uint64_t id_;
    int slot_;
};

} // namespace GenICam::impl
