#pragma once
// The dependency walks of one document build. The links between nodes are
// fixed once they are resolved, so each node's lists (invalidator dependents,
// readers, and the breadth-first list of what its value is made from) are read
// once, on the first visit, into compact arrays of node numbers; every later
// walk runs over those arrays with its visited marks beside them instead of
// calling into the nodes again.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

namespace GenICam::impl {

class IEval;

class dependency_walk_cache {
public:
    dependency_walk_cache();
    dependency_walk_cache(const dependency_walk_cache&) = delete;
    dependency_walk_cache& operator=(const dependency_walk_cache&) = delete;

    // The node, then every node whose value a change of it reaches (readers,
    // nodes it invalidates and what their values are made from), each once in
    // first-seen order. walk_sources starts from what the node's value is made
    // from. Valid until the next walk.
    std::span<IEval* const> walk_dependents(IEval* node) { return walk(node, false); }
    std::span<IEval* const> walk_sources(IEval* node) { return walk(node, true); }

private:
    // A list of node numbers; lists live in the cache's arena and never move,
    // so a walk frame holds where it stands in its list.
    struct list {
        const uint32_t* first = nullptr;
        const uint32_t* end = nullptr;
    };
    struct entry {
        IEval* node;
        list invalidated; // get_invalidator_dependents
        list readers;     // get_dependents
        list sources;     // breadth first over collect_related
        uint8_t known = 0; // links_known | sources_known
    };
    static constexpr uint8_t links_known = 1, sources_known = 2;

    struct frame {
        const uint32_t* next;
        const uint32_t* end;
        uint32_t node;
        enum kind_t : uint8_t { dependents_invalidators, dependents_readers, sources_list } kind;
    };

    std::span<IEval* const> walk(IEval* start, bool from_sources);
    uint32_t number_of(IEval* node);
    list store(std::span<IEval* const> nodes);
    void read_links(uint32_t n);
    void read_sources(uint32_t n);
    bool resume(uint32_t& n, bool& sources_first);

    // The walk number in reached[d] tells that n was reached in direction d in
    // this walk: a rejected entry costs one compare.
    struct stamps {
        uint32_t reached[2];
    };
    // true when n had not been reached in direction d in this walk yet; a node
    // reached for the first time in either direction joins the result.
    template <int d>
    bool add(uint32_t n)
    {
        stamps& s = stamps_[n];
        if (s.reached[d] == walk_)
            return false;
        s.reached[d] = walk_;
        if (s.reached[1 - d] != walk_)
            result_.push_back(entries_[n].node);
        return true;
    }
    // The first entry of [p, end) that add<d> accepts, or end.
    template <int d>
    const uint32_t* scan(const uint32_t* p, const uint32_t* end)
    {
        const uint32_t w = walk_;
        for (; p != end; ++p)
            if (stamps_[*p].reached[d] != w) {
                add<d>(*p);
                return p;
            }
        return end;
    }

    std::pmr::monotonic_buffer_resource lists_;
    std::vector<entry> entries_;
    std::vector<stamps> stamps_;
    std::vector<frame> stack_;
    std::vector<IEval*> result_;
    uint32_t walk_ = 0;
    uint64_t id_;
};

} // namespace GenICam::impl
