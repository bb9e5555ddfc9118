/*
 * Links the pVariable and Expression children of a formula element to names that formulas can use,
 * and runs compiled formulas with the linked nodes' live values. For each variable a reader
 * function is chosen once and stored next to its node; the position in that list gives the id the
 * lookup hands to the compiler. A run turns the id back into the position and calls the stored
 * reader. The list must therefore keep its order for as long as programs compiled against it are
 * run.
 */
#include "genicam_parser/math_parser/variable_map_impl.h"

#include "genicam_parser/ifloat.h"
#include "genicam_parser/iinteger.h"
#include "genicam_parser/impl/dependency_collector.h"
#include "genicam_parser/impl/document_services.h"
#include "genicam_parser/impl/ieval.h"
#include "genicam_parser/impl/value_eval.h"
#include "genicam_parser/impl/xml_child_lookup.h"
#include "genicam_parser/impl/xml_parse_helper.h"
#include "genicam_parser/math_parser/formula_evaluator.h"

namespace GenICam::impl::converter {

using math_parser::tValue;

namespace {

// Passes an error on unchanged and wraps a good result as tValue, which gives integer and float
// limits the one signature that variable_reader needs.
template <class T>
GenICam::expected<tValue> as_value(GenICam::expected<T> r)
{
    if (!r)
        return make_unexpected(r.error());
    return tValue(*r);
}

GenICam::expected<tValue> read_value(INode& n, uint32_t flags) { return get_eval_val<tValue>(n, flags); }
// The limit readers cast the node without a check. create_resulting_entry hands them out after
// testing the node type, and they must not be used without that test.
GenICam::expected<tValue> read_int_min(INode& n, uint32_t f) { return as_value(static_cast<IInteger&>(n).get_min(f)); }
GenICam::expected<tValue> read_int_max(INode& n, uint32_t f) { return as_value(static_cast<IInteger&>(n).get_max(f)); }
GenICam::expected<tValue> read_int_inc(INode& n, uint32_t f) { return as_value(static_cast<IInteger&>(n).get_inc(f)); }
GenICam::expected<tValue> read_float_min(INode& n, uint32_t f) { return as_value(static_cast<IFloat&>(n).get_min(f)); }
GenICam::expected<tValue> read_float_max(INode& n, uint32_t f) { return as_value(static_cast<IFloat&>(n).get_max(f)); }
GenICam::expected<tValue> read_float_inc(INode& n, uint32_t f) { return as_value(static_cast<IFloat&>(n).get_inc(f)); }

bool ends_with(std::string_view s, std::string_view tail)
{
    // The size test comes first because the subtraction is unsigned and would wrap for a string
    // shorter than the tail.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

} // namespace

// The specifier comes from the variable's name, not from the node's: "Gain.Max" gives
// read_float_max on a Float node, but an error log and no reader on a Boolean one.
std::optional<variable_reader> create_resulting_entry(INode& node, std::string_view name)
{
    const NodeType_t kind = node.get_node_type();
    const bool is_int = kind == NodeType_t::Integer;
    const bool is_float = kind == NodeType_t::Float;
    // Less than four characters cannot hold a specifier such as ".Min".
    if (name.size() < 4)
        return &read_value;
    if (ends_with(name, ".Min")) {
        if (is_int || is_float)
            return is_int ? &read_int_min : &read_float_min;
        GENICAM_LOG_ERROR("{}, invalid node type for pVariable with '.Min' specifier.", "create_resulting_entry");
        return std::nullopt;
    }
    if (ends_with(name, ".Max")) {
        if (is_int || is_float)
            return is_int ? &read_int_max : &read_float_max;
        GENICAM_LOG_ERROR("{}, invalid node type for pVariable with '.Max' specifier.", "create_resulting_entry");
        return std::nullopt;
    }
    if (ends_with(name, ".Inc")) {
        if (is_int || is_float)
            return is_int ? &read_int_inc : &read_float_inc;
        GENICAM_LOG_ERROR("{}, invalid node type for pVariable with '.Inc' specifier.", "create_resulting_entry");
        return std::nullopt;
    }
    // Searched anywhere in the name, and after the limits, so a name with ".Entry" that ends in
    // ".Min" is still treated as a limit.
    if (name.find(".Entry") != std::string_view::npos)
        return std::nullopt; // a constant of build_formula_name_lookup
    return &read_value;
}

// Works in two passes, variables first, so that an expression can use each variable that was
// linked. A child that cannot be used is skipped and the rest still count.
void variable_map_impl::resolve_converter_references(const document_services& services,
                                                     const pugi::xml_node& element, INode& owner,
                                                     formula_name_lookup& lookup)
{
    (void)variables_.reserve(count_children(element, "pVariable"));

    for (pugi::xml_node v = xml_child_lookup::find(element, "pVariable"); v; v = v.next_sibling("pVariable")) {
        const std::string_view name = get_attribute_text(v, "Name");
        if (name.empty()) {
            GENICAM_LOG_ERROR("{}, failed to parse pVariable xml-node, because it has no 'Name' attribute.",
                              "resolve_converter_references");
            continue;
        }
        // The first holder of a name keeps it. The test comes before a slot is taken, so a
        // duplicate uses up no id.
        if (lookup.find(name))
            continue;
        INode* node = services.find_node(get_node_text(v));
        if (!node)
            continue; // formulas using the name fail to compile and say so
        const std::optional<variable_reader> reader = create_resulting_entry(*node, name);
        if (!reader)
            continue;
        // The variable is stored before it is announced: if this fails, neither the dependency nor
        // the name exists, and no id points past the list.
        if (!variables_.push_back({node, *reader}))
            continue;
        add_dependent(*node, owner);
        // The size already includes the new entry, hence the minus one: the first variable gets id
        // 1000, the third 1002.
        lookup.add({name, first_variable_id + (variables_.size() - 1), nullptr, {}});
    }

    for (pugi::xml_node x = xml_child_lookup::find(element, "Expression"); x; x = x.next_sibling("Expression")) {
        const std::string_view name = get_attribute_text(x, "Name");
        const std::string_view text = get_node_text(x);
        if (name.empty()) {
            GENICAM_LOG_ERROR("{}, failed to parse Expression xml-node, because it has no 'Name' attribute.",
                              "resolve_converter_references");
            continue;
        }
        // Variables and expressions share one set of names, so an Expression named like an earlier
        // pVariable is ignored too.
        if (lookup.find(name))
            continue;
        // Compiled against the names declared so far: an expression may use
        // the ones before it, never itself or later ones.
        auto program = compile_formula(text, lookup);
        if (!program) {
            GENICAM_LOG_ERROR("{}, failed to compile Expression named='{}' content='{}'.",
                              "resolve_converter_references", name, text);
            continue;
        }
        if (lookup.expressions.size() == lookup.expressions.capacity())
            continue; // cannot happen: reserved for every Expression child
        // The lookup keeps a pointer to the stored program. Growing the vector would move its
        // elements and leave such pointers dangling, which is why the capacity is tested first.
        lookup.expressions.push_back(std::move(*program));
        lookup.add({name, 0, &lookup.expressions.back(), {}});
    }
}

GenICam::expected<tValue> variable_map_impl::exec_formula(const math_parser::compiled_formula_data& program,
                                                          uint32_t flags, tValue input) const
{
    // Formulas whose variables lead back to themselves must end in an error.
    eval_depth_guard guard;
    // The guard lives until the return, so a formula reached again through one of the readers
    // finds this run still open.
    if (guard.too_deep())
        return make_unexpected(engine_error_code::invalid_document);

    const auto get = [this, flags, &input](uint64_t id) -> GenICam::expected<tValue> {
        // The input goes in as the caller gave it, without the in_kind conversion that variables
        // get.
        if (id == conversion_input_id)
            return input;
        // With two variables, ids 1000 and 1001 pass and 1002 ends in formula_parse_error. The
        // lower bound is tested first so that the subtraction cannot wrap.
        if (id < first_variable_id || id - first_variable_id >= variables_.size())
            return make_unexpected(engine_error_code::formula_parse_error);
        const variable_entry& v = variables_[id - first_variable_id];
        const GenICam::expected<tValue> r = v.reader(*v.node, flags);
        if (!r)
            return r;
        // Limits are converted as well: a float node's ".Max" arrives as an integer when the map
        // is in integer mode.
        return in_kind(*r);
    };
    return math_parser::evaluate_with(program, get);
}

// Repeats are not filtered here: a node behind both "X" and "X.Max" is handed over twice.
void variable_map_impl::collect_value_sources(dependency_collector& collector) const
{
    for (const auto& v : variables_)
        collector.add(v.node->get_eval(), 0);
}

} // namespace GenICam::impl::converter
