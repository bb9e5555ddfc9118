#pragma once
// Shared behaviour of the Integer node classes: pSelected list, Min/Max/Inc,
// representation, unit and the ValidValueSet. A node class T supplies the
// fallbacks used when the element names no limit of its own (fallback_min,
// fallback_max, fallback_inc, fallback_has_valid_value_set,
// fallback_valid_value_set); the defaults here are those of a node that owns
// its value.

#include <algorithm>
#include <limits>
#include <span>

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_or_const.h"
#include "genicam_parser/impl/selected_nodes_container.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

// Sorted int64 values parsed from ValidValueSet; the storage is in the document arena.
struct valid_value_set_node {
    const int64_t* values = nullptr;
    std::size_t count = 0;

    std::span<const int64_t> span() const noexcept { return {values, count}; }
    void parse(document_services& services, const pugi::xml_node& xml);
};

template <class T>
class implement_inode_Integer_type : public implement_inode_IInteger<T> {
    T& self() noexcept { return static_cast<T&>(*this); }
    node_base_data& nb() noexcept { return static_cast<T&>(*this); }

public:
    expected<int64_t> get_min(uint32_t flags) override
    {
        return min_.present() ? min_.eval(flags) : self().fallback_min(flags);
    }
    expected<int64_t> get_max(uint32_t flags) override
    {
        return max_.present() ? max_.eval(flags) : self().fallback_max(flags);
    }
    expected<int64_t> get_inc(uint32_t flags) override
    {
        return inc_.present() ? inc_.eval(flags) : self().fallback_inc(flags);
    }
    IntRepresentation_t get_representation() override { return get_element_IntRepresentation(nb().xml()); }
    std::string_view get_unit() override { return get_element_Unit(nb().xml()); }
    std::span<INode* const> get_selected_nodes() override { return selected_.get(); }
    bool has_valid_value_set() override
    {
        return valid_set_.count != 0 || self().fallback_has_valid_value_set();
    }
    expected<std::vector<int64_t>> get_valid_value_set(uint32_t flags) override
    {
        if (valid_set_.count == 0)
            return self().fallback_valid_value_set(flags);
        return filtered_own_set(flags);
    }

    // Defaults for a node that owns its value.
    expected<int64_t> fallback_min(uint32_t) { return std::numeric_limits<int64_t>::min(); }
    expected<int64_t> fallback_max(uint32_t) { return std::numeric_limits<int64_t>::max(); }
    expected<int64_t> fallback_inc(uint32_t) { return int64_t{1}; }
    bool fallback_has_valid_value_set() { return false; }
    expected<std::vector<int64_t>> fallback_valid_value_set(uint32_t)
    {
        return make_unexpected(engine_error_code::not_implemented);
    }

protected:
    ~implement_inode_Integer_type() = default;

    // Constructor step: the ValidValueSet element.
    void parse_valid_value_set(document_services& services, const pugi::xml_node& xml)
    {
        valid_set_.parse(services, xml);
    }
    // Min/pMin, Max/pMax, Inc/pInc.
    void resolve_limits(document_services& services, const pugi::xml_node& xml)
    {
        INode& owner = self();
        min_.resolve(services, xml, "Min", "pMin", owner);
        max_.resolve(services, xml, "Max", "pMax", owner);
        inc_.resolve(services, xml, "Inc", "pInc", owner);
    }
    void resolve_selected(document_services& services, const pugi::xml_node& xml)
    {
        selected_.resolve(self(), services, xml);
    }

    expected<std::vector<int64_t>> filtered_own_set(uint32_t flags)
    {
        auto min = get_min(flags);
        if (!min)
            return make_unexpected(min.error());
        auto max = get_max(flags);
        if (!max)
            return make_unexpected(max.error());
        std::vector<int64_t> out;
        if (*min > *max)
            return out;
        auto set = valid_set_.span();
        auto first = std::lower_bound(set.begin(), set.end(), *min);
        auto last = std::upper_bound(first, set.end(), *max);
        out.assign(first, last);
        return out;
    }

    selected_nodes_container selected_;
    node_or_const<int64_t> min_;
    node_or_const<int64_t> max_;
    node_or_const<int64_t> inc_;
    valid_value_set_node valid_set_;
};

} // namespace GenICam::impl
