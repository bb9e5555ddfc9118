#pragma once
// Readers for the elements, attributes and keyword texts of GenICam XML, and the
// text parsers behind them. Texts are views into the document's XML tree, taken
// untrimmed; none of these functions throws for bad input.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/genicam_types.h"
#include "genicam_parser/impl/xml_child_lookup.h"

namespace GenICam::impl {

// ---- XML access ----
std::string_view get_node_text(const pugi::xml_node& element);
std::string_view get_attribute_text(const pugi::xml_node& element, const char* attribute);
// texts[i] = get_attribute_text(element, names[i]) for every i, in one pass over
// the element's attributes (at most 32 names).
void get_attribute_texts(const pugi::xml_node& element, std::span<const xml_name> names,
                         std::span<std::string_view> texts);
// Inline: a build asks some fifty thousand times, mostly for children the
// element does not have.
inline std::string_view get_child_text(const pugi::xml_node& element, const xml_name& child)
{
    const pugi::xml_node c = xml_child_lookup::find(element, child);
    return xml_child_lookup::exists(c) ? get_node_text(c) : std::string_view();
}
std::size_t count_children(const pugi::xml_node& element, const xml_name& child);
std::size_t count_all_children(const pugi::xml_node& element);
std::string_view get_extension_text(const pugi::xml_node& element, const xml_name& name);
// "{} ('{}')" with the element name and its Name attribute; the prefix of every
// engine message about an element.
std::string describe_xml_node(const pugi::xml_node& element);
std::string_view get_element_Unit(const pugi::xml_node& element);
std::optional<uint64_t> get_element_PollingTime(const pugi::xml_node& element);

// ---- typed element readers: defaults on absence, logged defaults on bad texts ----
std::optional<Sign_t> get_element_Sign(const pugi::xml_node& element);
DisplayNotation_t get_element_DisplayNotation(const pugi::xml_node& element);
YesNo_t get_element_IsLinear(const pugi::xml_node& element);
Access_t get_element_ImposedAccessMode(const pugi::xml_node& element);
Access_t get_element_AccessMode(const pugi::xml_node& element);
Endianess_t get_element_Endianess(const pugi::xml_node& element);
FloatRepresentation_t get_element_FloatRepresentation(const pugi::xml_node& element);
IntRepresentation_t get_element_IntRepresentation(const pugi::xml_node& element);
int64_t get_element_DisplayPrecision(const pugi::xml_node& element);
Slope_t get_element_Slope(const pugi::xml_node& element);
std::optional<CachingMode_t> get_element_Cachable(const pugi::xml_node& element);

// ---- text parsers (never log) ----
std::optional<Access_t> parse_Access(std::string_view text);
std::optional<CachingMode_t> parse_CachingMode(std::string_view text);
std::optional<DisplayNotation_t> parse_DisplayNotation(std::string_view text);
std::optional<Endianess_t> parse_Endianess(std::string_view text);
std::optional<FloatRepresentation_t> parse_FloatRepresentation(std::string_view text);
std::optional<IntRepresentation_t> parse_IntRepresentation(std::string_view text);
std::optional<MergePriority_t> parse_MergePriority(std::string_view text);
std::optional<NameSpace_t> parse_NameSpace(std::string_view text);
std::optional<Sign_t> parse_Sign(std::string_view text);
std::optional<Slope_t> parse_Slope(std::string_view text);
std::optional<StandardNameSpace_t> parse_StandardNameSpace(std::string_view text);
std::optional<Visibility_t> parse_Visibility(std::string_view text);
std::optional<YesNo_t> parse_YesNo(std::string_view text);

std::optional<bool> parse_bool(std::string_view text);
std::optional<uint64_t> parse_uint64(std::string_view text);
std::optional<uint64_t> parse_nonzero_uint64(std::string_view text);
std::optional<int64_t> parse_int64(std::string_view text);
std::optional<uint64_t> parse_hex(std::string_view text);
std::optional<double> parse_double(std::string_view text);
std::optional<std::array<char, 36>> parse_guid(std::string_view text);
std::optional<std::string_view> parse_name(std::string_view text);
std::optional<std::string_view> parse_url(std::string_view text);
std::vector<int64_t> parse_int64_list(std::string_view text);

// Texts of the keyword values, for messages.
std::string_view to_string(Access_t value);

} // namespace GenICam::impl
