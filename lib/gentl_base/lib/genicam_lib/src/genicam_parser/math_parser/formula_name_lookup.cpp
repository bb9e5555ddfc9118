/*
 * Gives formula names their meaning from the XML description and compiles formulas against them.
 * build_formula_name_lookup records the arithmetic mode and adds entries for Constant children and
 * for pVariable children that name an enumeration entry. compile_formula then hands bind to the
 * formula compiler, which asks it for each name. The lookup must be filled before a formula is
 * compiled, because both the names and the choice of floating-point operators are read from it.
 */
#include "genicam_parser/math_parser/formula_name_lookup.h"

#include "genicam_parser/ienumeration.h"
#include "genicam_parser/impl/xml_child_lookup.h"
#include "genicam_parser/math_parser/formula_functions.h"
#include "genicam_parser/impl/document_services.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl::converter {

using math_parser::tValue;

// Scans in order, so the first of several entries with the same name wins. The result points into
// entries, and null means the name is unknown.
const formula_name_entry* formula_name_lookup::find(std::string_view name) const noexcept
{
    for (const auto& e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

std::optional<math_parser::identifier_binding> formula_name_lookup::bind(std::string_view name) const
{
    // Tested before the entries, so while this is enabled an entry called TO or FROM is hidden by
    // the conversion input.
    if (!from_to_disabled && (name == "TO" || name == "FROM"))
        return math_parser::identifier_binding{conversion_input_id, nullptr, {}};
    const formula_name_entry* e = find(name);
    if (!e)
        return std::nullopt;
    // The order matters: a non-zero id makes the binding a variable, then a non-null expression
    // makes it an expression, and what remains is a constant. A constant of 0 is therefore still a
    // valid binding.
    if (e->variable_id != 0)
        return math_parser::identifier_binding{e->variable_id, nullptr, {}};
    if (e->expression)
        return math_parser::identifier_binding{0, e->expression, {}};
    return math_parser::identifier_binding{0, nullptr, e->constant};
}

namespace {

// The constant an ".Entry" name stands for; none (logged) when the text names
// no enumeration or the enumeration has no such entry.
std::optional<tValue> entry_constant(const document_services& services, const pugi::xml_node& child,
                                     std::string_view name, bool integer_mode)
{
    constexpr std::string_view tag = ".Entry";
    // The caller has already found ".Entry" in the name, so the position is valid.
    const std::size_t at = name.find(tag);
    // The cast gives null both for a missing node and for a node that is not an enumeration, so
    // one test covers the two cases.
    auto* enumeration = dynamic_cast<IEnumeration*>(services.find_node(get_node_text(child)));
    if (!enumeration) {
        GENICAM_LOG_ERROR("{}, did not find enumeration for pVariable with '.Entry' specifier.",
                          "build_formula_name_lookup");
        return std::nullopt;
    }
    // The entry name follows ".Entry" and one separator; a name that ends at
    // ".Entry" (or right after the separator) names no entry.
    const std::size_t entry_at = at + tag.size() + 1;
    // For "Gain.Entry.High" the tag starts at 4 and is 6 long, so the entry name starts at 4 + 6 +
    // 1 = 11 and is "High". The length test also keeps substr from throwing when the name ends at
    // ".Entry".
    IEnumEntry* entry = entry_at < name.size() ? enumeration->find_entry(name.substr(entry_at)) : nullptr;
    if (!entry) {
        GENICAM_LOG_ERROR("{}, did not find entry in enumeration for pVariable with '.Entry' specifier.",
                          "build_formula_name_lookup");
        return std::nullopt;
    }
    // A numeric value on the entry takes precedence over its integer value. In integer mode it is
    // truncated; otherwise the result is a double in either case, so the constant matches the mode
    // of the formula.
    if (const std::optional<double> numeric = entry->get_numeric_value())
        return integer_mode ? tValue(math_parser::truncate_to_int64(*numeric)) : tValue(*numeric);
    const int64_t value = entry->get_value();
    return integer_mode ? tValue(value) : tValue(static_cast<double>(value));
}

} // namespace

void build_formula_name_lookup(formula_name_lookup& lookup, const document_services& services,
                               const pugi::xml_node& element, bool integer_mode)
{
    // compile_formula reads this flag later to decide whether operators are mapped to their
    // floating forms.
    lookup.floating_arithmetic = !integer_mode;
    // The counts only reserve room. The loops below add nothing for Expression children.
    const std::size_t expressions = count_children(element, "Expression");
    (void)lookup.entries.reserve(count_children(element, "Constant") + count_children(element, "pVariable") +
                                 expressions + 2);
    lookup.expressions.reserve(expressions);

    for (pugi::xml_node c = xml_child_lookup::find(element, "Constant"); c; c = c.next_sibling("Constant")) {
        const std::string_view name = get_attribute_text(c, "Name");
        const std::string_view text = get_node_text(c);
        if (name.empty()) {
            GENICAM_LOG_ERROR("{}, failed to parse Constant xml-node,because it has no 'Name' attribute content='{}'.",
                              "build_formula_name_lookup", text);
            // A faulty Constant is logged and skipped, and the remaining ones are still read.
            continue;
        }
        std::optional<tValue> value;
        // The mode decides the type as well as the parser: an integer constant keeps 64-bit
        // precision, while in floating mode even a whole number is stored as a double.
        if (integer_mode) {
            if (auto v = parse_int64(text))
                value = tValue(*v);
        } else if (auto v = parse_double(text)) {
            value = tValue(*v);
        }
        if (!value) {
            GENICAM_LOG_ERROR("{}, failed to parse Constant named='{}' content='{}'.", "build_formula_name_lookup",
                              name, text);
            continue;
        }
        // The zero id and null expression are what make bind treat this entry as a constant.
        lookup.add({name, 0, nullptr, *value});
    }

    for (pugi::xml_node v = xml_child_lookup::find(element, "pVariable"); v; v = v.next_sibling("pVariable")) {
        const std::string_view name = get_attribute_text(v, "Name");
        if (name.empty()) {
            GENICAM_LOG_ERROR("{}, failed to parse pVariable xml-node, because it has no 'Name' attribute.",
                              "build_formula_name_lookup");
            continue;
        }
        if (name.find(".Entry") == std::string_view::npos)
            continue; // a node variable: resolve_converter_references
        // The entry is resolved once, here, and its value is fixed into the lookup. On failure the
        // reason has been logged and no entry is added, so the name stays unknown unless something
        // else supplies it.
        if (auto value = entry_constant(services, v, name, integer_mode))
            lookup.add({name, 0, nullptr, *value});
    }
}

GenICam::expected<math_parser::compiled_formula_data> compile_formula(std::string_view text,
                                                                      const formula_name_lookup& lookup)
{
    // Captures the lookup by reference, which is enough because the function object lives only for
    // this call.
    const math_parser::lookup_variable_id bind = [&lookup](std::string_view name) { return lookup.bind(name); };
    GenICam::expected<math_parser::compiled_formula_data> program = math_parser::compile_formula(text, bind);
    // Real cameras write FROM*(625/10) and 1/10 in their floating-point nodes
    // and mean the exact quotient. Spliced expressions are already mapped; the
    // mapping leaves floating forms as they are.
    if (program && lookup.floating_arithmetic)
        program->map_binary_functions(&math_parser::functions::floating_form);
    // A failed compilation passes through with its error. In floating mode a successful 625/10 now
    // computes 62.5, where the integer operator would give 62.
    return program;
}

} // namespace GenICam::impl::converter
