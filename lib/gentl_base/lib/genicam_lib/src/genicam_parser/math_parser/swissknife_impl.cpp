/*
 * Binds a node's declared names and compiles its Formula against them. The lookup is local to the
 * call; the variables and the program stay in the object for evaluate.
 */
#include "genicam_parser/math_parser/swissknife_impl.h"

#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl::converter {

void swissknife_impl::resolve_converter_references(const document_services& services,
                                                   const pugi::xml_node& element, INode& owner)
{
    const std::string_view name = get_attribute_text(element, "Name");
    const std::string_view text = get_child_text(element, "Formula");
    if (text.empty()) {
        GENICAM_LOG_ERROR("SwissKnife ('{}'). Failed due to missing Formula member.", name);
        // Leaves before any variable is resolved, so the program stays empty.
        return;
    }
    formula_name_lookup lookup;
    lookup.from_to_disabled = true;
    build_formula_name_lookup(lookup, services, element, variables_.integer_mode());
    // Must precede compile_formula, which needs the variable names. Constants were entered earlier
    // and find returns the first match, so a Constant wins over a variable of the same name.
    variables_.resolve_converter_references(services, element, owner, lookup);
    if (auto program = compile_formula(text, lookup))
        formula_ = std::move(*program);
    else
        GENICAM_LOG_ERROR("SwissKnife ('{}'). failed to evaluate '{}'.", name, text);
}

} // namespace GenICam::impl::converter
