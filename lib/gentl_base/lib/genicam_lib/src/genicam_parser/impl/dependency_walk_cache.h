#pragma once
// What the dependency walks of one document build share. The links between
// nodes are fixed once they are resolved, so the breadth-first list of what a
// node's value is made from is the same every time a walk asks for it: it is
// computed once per node and kept here, together with the walk stack, for as
// long as the build runs.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GenICam::impl {

class IEval;

class dependency_walk_cache {
public:
    dependency_walk_cache();
    dependency_walk_cache(const dependency_walk_cache&) = delete;
    dependency_walk_cache& operator=(const dependency_walk_cache&) = delete;

    // Where the node's source list lies in source(): [first, first + count).
    // The positions stay valid while the pool grows; pointers into it do not.
    struct range {
        uint32_t first;
        uint32_t count;
    };
    range sources_of(IEval* node);
    IEval* source(std::size_t i) const noexcept { return pool_[i]; }

    // One step of a walk on the explicit stack (see dependency_collector.cpp).
    // Dependents frames hold the list they go through (the node's lists do not
    // change while the walks run); sources frames hold their range of the pool.
    struct frame {
        enum kind_t : uint8_t { dependents_invalidators, dependents_readers, sources_self, sources_list } kind;
        uint32_t next;
        uint32_t count;
        IEval* node;
        union {
            IEval* const* items;
            uint32_t first;
        };
    };
    // The stack of the walk that runs; walks never nest.
    std::vector<frame>& stack() noexcept { return stack_; }

private:
    std::vector<IEval*> pool_;
    std::vector<frame> stack_;
    uint64_t id_;
};

} // namespace GenICam::impl
