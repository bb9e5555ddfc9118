/*
 * Computes a converter's value from another node: a read fetches that node's value and runs it
 * through formula_from_, a write runs the new value through formula_to_ and stores the result
 * there. resolve_converter_references has to come first, since it finds the node and compiles both
 * programs. Until then, or where it failed, the value calls answer not_implemented. Limits (except
 * for a Varying slope) and valid value sets start from the linked node's own figures, which pass
 * through convert_from one at a time.
 */
#include "genicam_parser/math_parser/converter_impl.h"

#include <limits>

#include "genicam_parser/iinteger.h"
#include "genicam_parser/impl/dependency_collector.h"
#include "genicam_parser/impl/document_services.h"
#include "genicam_parser/impl/value_eval.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl::converter {

using math_parser::tValue;

// Reports nothing to the caller: a failure is logged and shows later as an empty program or a null
// value_node_. The owner becomes a dependent before the formulas are looked at, so that link
// stands even when a formula is bad.
void converter_impl::resolve_converter_references(document_services& services, const pugi::xml_node& element,
                                                  INode& owner)
{
    const std::string_view name = get_attribute_text(element, "Name");
    value_node_ = services.find_node(get_child_text(element, "pValue"));
    if (!value_node_) {
        GENICAM_LOG_ERROR("Converter ('{}'). Failed due to missing pValue element.", name);
        return;
    }
    add_dependent(*value_node_, owner);

    const std::string_view from_text = get_child_text(element, "FormulaFrom");
    const std::string_view to_text = get_child_text(element, "FormulaTo");
    if (from_text.empty()) {
        GENICAM_LOG_ERROR("Converter '{}'. Failed due to empty FormulaFrom expression.", name);
        return;
    }
    if (to_text.empty()) {
        GENICAM_LOG_ERROR("Converter '{}'. Failed due to empty FormulaTo expression.", name);
        return;
    }

    // Both formulas compile against this one lookup, so it is set up before either of them.
    formula_name_lookup lookup;
    lookup.from_to_disabled = false;
    build_formula_name_lookup(lookup, services, element, variables_.integer_mode());
    variables_.resolve_converter_references(services, element, owner, lookup);

    auto from = compile_formula(from_text, lookup);
    if (!from) {
        GENICAM_LOG_ERROR("Converter ('{}'). failed to evaluate '{}'.", name, from_text);
        return;
    }
    // Stored before FormulaTo is compiled, so a FormulaTo that does not compile leaves a converter
    // that still reads and answers not_implemented on set. An empty FormulaTo has already ended
    // the work above, with neither program set.
    formula_from_ = std::move(*from);
    if (auto to = compile_formula(to_text, lookup))
        formula_to_ = std::move(*to);
    else
        GENICAM_LOG_ERROR("Converter ('{}'). failed to evaluate '{}'.", name, to_text);
}

GenICam::expected<tValue> converter_impl::get(uint32_t flags) const
{
    if (formula_from_.empty() || !value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    const GenICam::expected<tValue> raw = get_eval_val<tValue>(*value_node_, flags);
    if (!raw)
        return raw;
    return variables_.exec_formula(formula_from_, flags, variables_.in_kind(*raw));
}

std::error_code converter_impl::set(tValue value, uint32_t flags) const
{
    if (formula_to_.empty() || !value_node_)
        return make_error_code(engine_error_code::not_implemented);
    // Converted before anything is written, so a formula that fails leaves the value node as it
    // was.
    const GenICam::expected<tValue> converted = variables_.exec_formula(formula_to_, flags, value);
    if (!converted)
        return converted.error();
    // The value node applies its own checks; the change reaches this node
    // through its dependency on the value node.
    return set_eval_val(*value_node_, *converted, flags);
}

GenICam::expected<tValue> converter_impl::convert_from(tValue value, uint32_t flags) const
{
    if (formula_from_.empty() || !value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    // Only readability counts here; the value read plays no part.
    if (const GenICam::expected<tValue> current = get_eval_val<tValue>(*value_node_, flags); !current)
        return current;
    return variables_.exec_formula(formula_from_, flags, variables_.in_kind(value));
}

// The lambdas are named after the value node's limit they convert, not after the limit they yield.
// With a FormulaFrom that computes 10 - x and a value node range of 0 to 4, from_min gives 10 and
// from_max gives 6. Decreasing therefore takes from_min for the maximum, while Automatic converts
// both ends and picks the larger, also 10.
GenICam::expected<tValue> converter_impl::limit(bool maximum, Slope_t slope, uint32_t flags) const
{
    if (slope == Slope_t::Varying) {
        if (variables_.integer_mode())
            return maximum ? tValue(std::numeric_limits<int64_t>::max()) : tValue(std::numeric_limits<int64_t>::min());
        // lowest() is the most negative double; min() would be the smallest positive normal one.
        return maximum ? tValue(std::numeric_limits<double>::max()) : tValue(std::numeric_limits<double>::lowest());
    }
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);

    const auto from_min = [&]() -> GenICam::expected<tValue> {
        const GenICam::expected<tValue> m = get_linked_min_value(*value_node_, flags);
        return m ? convert_from(*m, flags) : m;
    };
    const auto from_max = [&]() -> GenICam::expected<tValue> {
        const GenICam::expected<tValue> m = get_linked_max_value(*value_node_, flags);
        return m ? convert_from(*m, flags) : m;
    };

    switch (slope) {
    case Slope_t::Increasing: return maximum ? from_max() : from_min();
    case Slope_t::Decreasing: return maximum ? from_min() : from_max();
    default: break; // Automatic
    }
    const GenICam::expected<tValue> a = from_min();
    if (!a)
        return a;
    const GenICam::expected<tValue> b = from_max();
    if (!b)
        return b;
    // Two integers are compared as integers because a double cannot tell neighbours above 2^53
    // apart: 9007199254740993 and 9007199254740992 would look equal.
    const bool a_below = a->is_integer && b->is_integer ? a->int_value < b->int_value : a->to_double() < b->to_double();
    const bool a_above = a->is_integer && b->is_integer ? a->int_value > b->int_value : a->to_double() > b->to_double();
    // On a tie (and with NaN) the converted maximum is the answer.
    if (maximum)
        return a_above ? a : b;
    return a_below ? a : b;
}

GenICam::expected<tValue> converter_impl::get_min(Slope_t slope, uint32_t flags) const
{
    return limit(false, slope, flags);
}

GenICam::expected<tValue> converter_impl::get_max(Slope_t slope, uint32_t flags) const
{
    return limit(true, slope, flags);
}

void converter_impl::collect_value_sources(dependency_collector& collector) const
{
    if (value_node_)
        collector.add(value_node_->get_eval(), 0);
}

bool converter_impl::has_valid_value_set() const
{
    return linked_has_valid_value_set(value_node_);
}

template <class T>
GenICam::expected<std::vector<T>> converter_impl::get_valid_value_set(uint32_t flags) const
{
    // The cast to IInteger below relies on this type check.
    if (!value_node_ || value_node_->get_node_type() != NodeType_t::Integer)
        return make_unexpected(engine_error_code::not_implemented);
    auto& linked = static_cast<IInteger&>(*value_node_);
    if (!linked.has_valid_value_set())
        return make_unexpected(engine_error_code::not_implemented);
    const GenICam::expected<std::vector<int64_t>> set = linked.get_valid_value_set(flags);
    if (!set)
        return make_unexpected(set.error());
    std::vector<T> out;
    out.reserve(set->size());
    // Order and duplicates carry over from the linked set: 1, 2, 4 through a doubling formula
    // gives 2, 4, 8.
    for (const int64_t v : *set)
        if (const GenICam::expected<tValue> c = convert_from(tValue(v), flags))
            out.push_back(value_as<T>(*c));
    return out;
}

// The template body lives in this source file, so other files can link only against these two
// instantiations.
template GenICam::expected<std::vector<int64_t>> converter_impl::get_valid_value_set<int64_t>(uint32_t) const;
template GenICam::expected<std::vector<double>> converter_impl::get_valid_value_set<double>(uint32_t) const;

} // namespace GenICam::impl::converter
