/*
 * Creates, links, searches and destroys the entries of an Enumeration. build places them in the
 * document's arena, and resolve must follow before their references are used. The searches are
 * linear in document order, so the first of several equal entries wins. test_entry is the gate a
 * setter passes before it selects an entry.
 */
#include "genicam_parser/impl/enumeration_entries.h"

#include <cmath>
#include <limits>

#include "genicam_parser/impl/enum_entry_type.h"
#include "genicam_parser/impl/xml_child_lookup.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

enumeration_entries::~enumeration_entries()
{
    // Runs the destructors alone; the memory belongs to the arena and is not released here.
    for (IEnumEntry* e : get())
        e->get_eval()->~IEval();
}

void enumeration_entries::build(document_services& services, const pugi::xml_node& xml)
{
    std::size_t n = count_children(xml, "EnumEntry");
    if (n == 0)
        return;
    auto& alloc = services.get_memory_resource();
    entries_ = alloc.allocate_object<IEnumEntry*>(n);
    std::fill_n(entries_, n, nullptr);
    unsigned int i = 0;
    for (pugi::xml_node c = xml_child_lookup::find(xml, "EnumEntry"); c && i < n; c = c.next_sibling("EnumEntry"), ++i) {
        void* mem = alloc.allocate_bytes(sizeof(enum_entry_type), alignof(enum_entry_type));
        try {
            entries_[i] = ::new (mem) enum_entry_type(services, c, i);
        } catch (...) {
            // The constructor threw, so there is no object to destroy, just its storage to hand
            // back.
            alloc.deallocate_bytes(mem, sizeof(enum_entry_type), alignof(enum_entry_type));
            throw;
        }
        // Raised after each finished entry, so if a later one throws, count_ covers just the
        // entries that were constructed.
        count_ = i + 1;
    }
}

void enumeration_entries::resolve(node_base_data& owner)
{
    for (IEnumEntry* e : get())
        e->get_eval()->resolve_references();
    // Makes the owner a dependent of its entries, so that a change in an entry can reach the
    // Enumeration.
    for (IEnumEntry* e : get())
        owner.depend_on(*e);
}

IEnumEntry* enumeration_entries::find_entry(std::string_view name) const
{
    for (IEnumEntry* e : get())
        if (e->get_name() == name)
            return e;
    return nullptr;
}

IEnumEntry* enumeration_entries::find_entry_by_value(int64_t value) const
{
    for (IEnumEntry* e : get())
        if (e->get_value() == value)
            return e;
    return nullptr;
}

IEnumEntry* enumeration_entries::find_entry_nearest(double value) const
{
    IEnumEntry* best = nullptr;
    double best_distance = std::numeric_limits<double>::max();
    for (IEnumEntry* e : get()) {
        double number = e->get_numeric_value().value_or(static_cast<double>(e->get_value()));
        double distance = std::fabs(number - value);
        // Strict comparison keeps the earlier entry on a tie: for 3 among 1, 2 and 4 the distances
        // are 2, 1 and 1, and 2 is returned. A NaN or infinite value passes for no finite entry,
        // so the result is null.
        if (distance < best_distance) {
            best = e;
            best_distance = distance;
        }
    }
    return best;
}

std::error_code enumeration_entries::test_entry(node_base_data& owner, IEnumEntry& entry, uint32_t flags)
{
    if (auto ec = owner.check_access(true, flags))
        return ec;
    // The flag skips the entry's own state below; the owner's access check above has already run
    // with the same flags.
    if (flags & eval_flags::no_state_checks)
        return {};
    if (!entry.is_implemented())
        return make_error_code(engine_error_code::node_not_implemented);
    if (!entry.is_available())
        return make_error_code(engine_error_code::node_not_available);
    return {};
}

} // namespace GenICam::impl
