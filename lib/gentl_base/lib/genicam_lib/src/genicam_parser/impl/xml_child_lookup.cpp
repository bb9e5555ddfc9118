#include "genicam_parser/impl/xml_child_lookup.h"

#include <algorithm>

namespace GenICam::impl {
namespace {
// The children's keys are loaded in place; they agree with xml_name's on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little);
} // namespace

constinit thread_local xml_child_lookup* xml_child_lookup::t_scope = nullptr;

// A scope within a scope (another document built meanwhile) has tables of its
// own; the outer scope's stay valid, as its tree does not change.
xml_child_lookup::xml_child_lookup() : tables_(64 * 1024), outer_(t_scope)
{
    t_scope = this;
}

xml_child_lookup::~xml_child_lookup()
{
    t_scope = outer_;
}

pugi::xml_node xml_child_lookup::find_elsewhere(const pugi::xml_node& element, const xml_name& name)
{
    xml_child_lookup* const s = t_scope;
    pugi::xml_node_struct* const self = std::bit_cast<pugi::xml_node_struct*>(element);
    if (!s || !self || !name.length)
        return element.child(name.text);
    s->select(element, self);
    return s->answer(name);
}

std::size_t xml_child_lookup::slot_of(const pugi::xml_node_struct* element) const
{
    const auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(element)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 32) & (index_.size() - 1);
}

void xml_child_lookup::grow_index()
{
    std::vector<element_table> old(std::max<std::size_t>(index_.size() * 2, 1024));
    old.swap(index_);
    for (const element_table& t : old)
        if (t.element) {
            std::size_t i = slot_of(t.element);
            while (index_[i].element)
                i = (i + 1) & (index_.size() - 1);
            index_[i] = t;
        }
}

// Every node element is asked about twice (when its node is made and when its
// links are resolved), with other elements in between: each element's
// children are read from the tree once per scope.
void xml_child_lookup::select(const pugi::xml_node& element, pugi::xml_node_struct* self)
{
    if (4 * (indexed_ + 1) > 3 * index_.size())
        grow_index();
    std::size_t i = slot_of(self);
    for (; index_[i].element; i = (i + 1) & (index_.size() - 1))
        if (index_[i].element == self) {
            current_ = index_[i];
            return;
        }
    element_table t{self, nullptr, 0, 0};
    scratch_.clear();
    for (pugi::xml_node c = element.first_child(); exists(c); c = c.next_sibling()) {
        const char* n = c.name();
        if (!*n)
            continue;
        const std::size_t length = std::strlen(n);
        uint64_t head;
        if (length >= sizeof head)
            std::memcpy(&head, n, sizeof head);
        else
            head = xml_name::head_of(n, length);
        scratch_.push_back({head, length, n, std::bit_cast<pugi::xml_node_struct*>(c)});
        t.present |= bit_of(head, length);
    }
    if (!scratch_.empty()) {
        auto* kept = static_cast<named_child*>(tables_.allocate(scratch_.size() * sizeof(named_child), alignof(named_child)));
        std::copy(scratch_.begin(), scratch_.end(), kept);
        t.first = kept;
        t.count = scratch_.size();
    }
    index_[i] = t;
    ++indexed_;
    current_ = t;
}

} // namespace GenICam::impl
