#pragma once
// A set of IEval pointers in one open-addressing table: inserting takes no
// allocation per element (a Port's list of readers gets thousands of them
// while a document is built).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GenICam::impl {

class IEval;

class eval_pointer_set {
public:
    // false when the pointer is in the set already. Never null.
    bool insert(IEval* p)
    {
        if ((used_ + 1) * 2 > table_.size())
            grow();
        return place(table_, p);
    }

private:
    static std::size_t slot_of(const IEval* p, std::size_t mask)
    {
        uint64_t h = reinterpret_cast<uintptr_t>(p);
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 32;
        return static_cast<std::size_t>(h) & mask;
    }
    bool place(std::vector<IEval*>& table, IEval* p)
    {
        const std::size_t mask = table.size() - 1;
        for (std::size_t i = slot_of(p, mask);; i = (i + 1) & mask) {
            if (table[i] == p)
                return false;
            if (!table[i]) {
                table[i] = p;
                ++used_;
                return true;
            }
        }
    }
    void grow()
    {
        std::vector<IEval*> bigger(table_.empty() ? 128 : table_.size() * 2, nullptr);
        used_ = 0;
        for (IEval* p : table_)
            if (p)
                place(bigger, p);
        table_.swap(bigger);
    }

    std::vector<IEval*> table_;
    std::size_t used_ = 0;
};

} // namespace GenICam::impl
