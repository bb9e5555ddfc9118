#pragma once
// Nodes by name: views into the XML tree, hashed eight bytes at a step, in one
// open-addressing table (no heap node per name). The first node of a name
// stays; a build asks for ten thousand names and more.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace GenICam {
class INode;
}

namespace GenICam::impl {

class node_name_map {
public:
    // Room for this many names before the table grows.
    void reserve(std::size_t names);
    // false (and the map unchanged) when the name is already there.
    bool insert(std::string_view name, INode* node);
    INode* find(std::string_view name) const noexcept;

    static uint64_t hash(std::string_view name) noexcept;
    // The n bytes at a and at b are the same.
    static bool same_text(const char* a, const char* b, std::size_t n) noexcept;

private:
    struct slot {
        uint64_t hash = 0;
        const char* data = nullptr;
        std::size_t size = 0;
        INode* node = nullptr; // null: the slot is free
    };
    std::size_t slot_of(uint64_t h) const noexcept { return static_cast<std::size_t>(h >> 20) & (slots_.size() - 1); }
    void rehash(std::size_t count);

    std::vector<slot> slots_;
    std::size_t used_ = 0;
};

} // namespace GenICam::impl
