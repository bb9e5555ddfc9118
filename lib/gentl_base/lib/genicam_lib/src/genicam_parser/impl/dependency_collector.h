#pragma once
// The visited set of a dependency walk: nodes in first-seen order, each with one
// visited flag per direction (0: towards value sources, 1: towards readers).

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace GenICam::impl {

class IEval;

class dependency_collector {
public:
    // true when the node had not been visited in that direction yet.
    bool add(IEval* node, int direction);
    void add_range(std::span<IEval* const> nodes, int direction);

    void walk_dependents(IEval* node);
    void walk_sources(IEval* node);

    std::size_t size() const noexcept { return nodes_.size(); }
    IEval* operator[](std::size_t i) const noexcept { return nodes_[i].node; }

private:
    struct entry {
        IEval* node;
        uint8_t visited; // bit d: visited in direction d
    };
    std::ptrdiff_t find(IEval* node) const;

    std::vector<entry> nodes_;
    // Built once the list is long; short walks stay a linear scan.
    std::unordered_map<IEval*, std::size_t> index_;
};

} // namespace GenICam::impl
