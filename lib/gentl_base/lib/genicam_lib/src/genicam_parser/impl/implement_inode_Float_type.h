#pragma once
// Shared behaviour of the Float node classes: Min/Max/Inc, representation, unit,
// display notation and precision. A node class T supplies the fallbacks used
// when the element names no limit of its own (fallback_min, fallback_max,
// fallback_inc, fallback_has_valid_value_set, fallback_valid_value_set).

#include <limits>

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_or_const.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

template <class T>
class implement_inode_Float_type : public implement_inode_IFloat<T> {
    T& self() noexcept { return static_cast<T&>(*this); }
    node_base_data& nb() noexcept { return static_cast<T&>(*this); }

public:
    expected<double> get_min(uint32_t flags) override
    {
        return min_.present() ? min_.eval(flags) : self().fallback_min(flags);
    }
    expected<double> get_max(uint32_t flags) override
    {
        return max_.present() ? max_.eval(flags) : self().fallback_max(flags);
    }
    expected<double> get_inc(uint32_t flags) override
    {
        return inc_.present() ? inc_.eval(flags) : self().fallback_inc(flags);
    }
    FloatRepresentation_t get_representation() override { return get_element_FloatRepresentation(nb().xml()); }
    std::string_view get_unit() override { return get_element_Unit(nb().xml()); }
    DisplayNotation_t get_display_notation() override { return get_element_DisplayNotation(nb().xml()); }
    int64_t get_display_precision() override { return get_element_DisplayPrecision(nb().xml()); }
    bool has_valid_value_set() override { return self().fallback_has_valid_value_set(); }
    expected<std::vector<double>> get_valid_value_set(uint32_t flags) override
    {
        return self().fallback_valid_value_set(flags);
    }

    // Defaults for a node that owns its value: the largest finite doubles, no increment.
    expected<double> fallback_min(uint32_t) { return std::numeric_limits<double>::lowest(); }
    expected<double> fallback_max(uint32_t) { return std::numeric_limits<double>::max(); }
    expected<double> fallback_inc(uint32_t) { return make_unexpected(engine_error_code::not_implemented); }
    bool fallback_has_valid_value_set() { return false; }
    expected<std::vector<double>> fallback_valid_value_set(uint32_t)
    {
        return make_unexpected(engine_error_code::not_implemented);
    }

protected:
    ~implement_inode_Float_type() = default;

    void resolve_limits(document_services& services, const pugi::xml_node& xml)
    {
        INode& owner = self();
        min_.resolve(services, xml, "Min", "pMin", owner);
        max_.resolve(services, xml, "Max", "pMax", owner);
        inc_.resolve(services, xml, "Inc", "pInc", owner);
    }

    node_or_const<double> min_;
    node_or_const<double> max_;
    node_or_const<double> inc_;
};

} // namespace GenICam::impl
