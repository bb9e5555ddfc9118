#pragma once
// Reading and writing any numeric node whatever its kind, reading linked limits,
// the value checks that run before a write, link-or-constant element pairs and
// dependency registration.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "genicam_parser/ifloat.h"
#include "genicam_parser/iinteger.h"
#include "genicam_parser/inode.h"
#include "genicam_parser/impl/xml_child_lookup.h"
#include "genicam_parser/math_parser/tvalue.h"

namespace GenICam::impl {

class document_services;

// Reads any Integer, Float, Boolean or Enumeration node; other kinds give
// not_implemented (logged).
template <class T>
expected<T> get_eval_val(INode& node, uint32_t flags);
template <>
expected<bool> get_eval_val<bool>(INode& node, uint32_t flags);
template <>
expected<double> get_eval_val<double>(INode& node, uint32_t flags);
template <>
expected<long int> get_eval_val<long int>(INode& node, uint32_t flags);
template <>
expected<math_parser::tValue> get_eval_val<math_parser::tValue>(INode& node, uint32_t flags);
expected<uint64_t> get_eval_val_uint64(INode& node, uint32_t flags);

// Writes any Integer, Float, Boolean or Enumeration node.
std::error_code set_eval_val(INode& node, math_parser::tValue value, uint32_t flags);
std::error_code set_eval_val(INode& node, double value, uint32_t flags);
std::error_code set_eval_val(INode& node, int64_t value, uint32_t flags);

// Limits of a linked Integer or Float node; other kinds give not_implemented.
expected<double> get_linked_min_double(INode& linked, uint32_t flags);
expected<double> get_linked_max_double(INode& linked, uint32_t flags);
expected<double> get_linked_inc_double(INode& linked, uint32_t flags);
expected<int64_t> get_linked_min_int64(INode& linked, uint32_t flags);
expected<int64_t> get_linked_max_int64(INode& linked, uint32_t flags);
expected<int64_t> get_linked_inc_int64(INode& linked, uint32_t flags);
expected<math_parser::tValue> get_linked_min_value(INode& linked, uint32_t flags);
expected<math_parser::tValue> get_linked_max_value(INode& linked, uint32_t flags);
bool linked_has_valid_value_set(INode* linked);
// The linked node's set, keeping the values within self's [min, max].
expected<std::vector<double>> get_linked_valid_value_set_double(IFloat& self, INode* linked, uint32_t flags);
expected<std::vector<int64_t>> get_linked_valid_value_set_int64(IInteger& self, INode* linked, uint32_t flags);

// The checks a write runs before it touches anything; 0 when the value passes.
std::error_code check_integer_value(IInteger& node, int64_t value, uint32_t flags);
std::error_code check_float_value(IFloat& node, uint32_t flags, double value);

// A pX/X element pair: the linked node (value integer 0) or the parsed constant.
using link_or_value = std::optional<std::pair<INode*, math_parser::tValue>>;
link_or_value resolve_link_or_value_from_contents(const document_services& services,
                                                  const pugi::xml_node& element,
                                                  std::string_view constant_text,
                                                  std::string_view link_text);
link_or_value resolve_link_or_value(const document_services& services, const pugi::xml_node& element,
                                    const xml_name& constant_element, const xml_name& link_element);

// From now on a change of linked invalidates and notifies dependent.
void add_dependent(INode& linked, INode& dependent);

// Guards every step from one node into another (reading a link, asking a
// value source for its access mode). A description whose links form a cycle,
// or that would make one operation visit more nodes than any real description
// does, fails with invalid_document instead of recursing without end or for
// exponential time. Keyed by the node entered: entering a node that is already
// being evaluated on this thread is a cycle.
class eval_depth_guard {
public:
    explicit eval_depth_guard(const void* node = nullptr) noexcept;
    ~eval_depth_guard() noexcept;
    eval_depth_guard(const eval_depth_guard&) = delete;
    eval_depth_guard& operator=(const eval_depth_guard&) = delete;
    bool too_deep() const noexcept { return too_deep_; }

private:
    bool too_deep_;
};

// Starts a fresh evaluation context for code that runs in the middle of one but
// does not belong to it (change callbacks may read the node that is being written).
class eval_context_barrier {
public:
    eval_context_barrier() noexcept;
    ~eval_context_barrier() noexcept;
    eval_context_barrier(const eval_context_barrier&) = delete;
    eval_context_barrier& operator=(const eval_context_barrier&) = delete;

private:
    int depth_;
    long steps_;
    uint64_t epoch_;
    int max_depth_;
    uint64_t entered_;
    const void* nodes_[64];
    long entered_at_[64];
    uint64_t on_stack_[64];
};

} // namespace GenICam::impl
