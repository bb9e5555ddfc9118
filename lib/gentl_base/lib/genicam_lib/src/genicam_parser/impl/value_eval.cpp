#include "genicam_parser/impl/value_eval.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "genicam_parser/iboolean.h"
#include "genicam_parser/ienumeration.h"
#include "genicam_parser/impl/document_services.h"
#include "genicam_parser/impl/eval_effects.h"
#include "genicam_parser/impl/ieval.h"
#include "genicam_parser/impl/xml_parse_helper.h"
#include "genicam_parser/math_parser/number_reader.h"

namespace GenICam::impl {
namespace {

using math_parser::tValue;

constexpr int max_eval_depth = 64;
constexpr long max_eval_steps = 1'000'000;

// What an equal numeric read made earlier on this thread answered, and what
// reading it cost the evaluation context: a repeat is answered from here when
// reading again would do exactly the same, so that values, errors and every
// limit of the context come out as they would.
struct repeat_entry {
    const void* node = nullptr;
    uint64_t epoch = 0;    // the outermost evaluation it was read in
    uint64_t generation = 0;
    uint64_t growth = 0;
    uint64_t entered = 0;  // bit set of the nodes the read entered
    long done = 0;         // step count when the read ended
    uint64_t bits = 0;     // the value: int64, double or bool by the node's kind
    const std::error_category* category = nullptr; // the error's, null for a value
    int code = 0;
    uint32_t flags = 0;
    uint32_t steps = 0;    // guarded steps inside the read
    int depth = 0;         // how much deeper than itself the read went
};
constexpr std::size_t repeat_slots = 256;
static_assert(std::has_single_bit(repeat_slots));

struct eval_stack {
    int depth = 0;
    long steps = 0;
    const void* nodes[max_eval_depth] = {};
    // Step at which each frame was entered.
    long entered_at[max_eval_depth] = {};
    // Bit set of the nodes of each frame and the frames below it: the cycle
    // check looks through the stack only when the node's bit is in it.
    uint64_t on_stack[max_eval_depth] = {};
    // Outermost evaluation under way (a fresh number each time depth 0 is left):
    // frames of the same one entered before a recorded read are known not to
    // be nodes it entered.
    uint64_t epoch = 0;
    uint64_t last_epoch = 0;
    // Tracking for the read being recorded innermost: deepest depth reached and
    // the bit set of the nodes entered.
    int max_depth = 0;
    uint64_t entered = 0;
    uint64_t refusals = 0;
    uint64_t side_effects = 0;
    repeat_entry* repeats = nullptr;
    bool repeats_gone = false;
};
thread_local eval_stack g_eval_stack;

std::atomic<uint64_t> g_state_generation{0};
std::atomic<uint64_t> g_cache_growth{0};

uint64_t node_bit(const void* node) noexcept
{
    return uint64_t{1} << ((reinterpret_cast<uintptr_t>(node) * 0x9E3779B97F4A7C15ull) >> 58);
}

// Frees the calling thread's repeat table when the thread ends.
struct repeat_table_owner {
    repeat_entry* table = nullptr;
    ~repeat_table_owner()
    {
        delete[] table;
        g_eval_stack.repeats = nullptr;
        g_eval_stack.repeats_gone = true;
    }
};

repeat_entry* repeat_table(eval_stack& st) noexcept
{
    if (st.repeats || st.repeats_gone)
        return st.repeats;
    thread_local repeat_table_owner owner;
    owner.table = new (std::nothrow) repeat_entry[repeat_slots];
    st.repeats = owner.table;
    if (!st.repeats)
        st.repeats_gone = true; // no memory: read everything again, as always
    return st.repeats;
}

std::unexpected<std::error_code> futile_get(const char* function, INode& node)
{
    GENICAM_LOG_ERROR("{}, Get value on a ({}) node_type seems to be futile ...", function,
                      static_cast<uint32_t>(node.get_node_type()));
    return make_unexpected(engine_error_code::not_implemented);
}

std::error_code futile_set(INode& node)
{
    GENICAM_LOG_ERROR("{}, Set value on a ({}) node_type seems to be futile ...", "set_eval_val",
                      static_cast<uint32_t>(node.get_node_type()));
    return make_error_code(engine_error_code::not_implemented);
}

std::unexpected<std::error_code> too_deep()
{
    return make_unexpected(engine_error_code::invalid_document);
}

} // namespace

void note_state_change() noexcept
{
    g_state_generation.fetch_add(1, std::memory_order_acq_rel);
}

void note_cache_growth() noexcept
{
    g_cache_growth.fetch_add(1, std::memory_order_acq_rel);
}

void note_side_effect() noexcept
{
    ++g_eval_stack.side_effects;
}

eval_depth_guard::eval_depth_guard(const void* node) noexcept
{
    eval_stack& st = g_eval_stack;
    if (st.depth == 0) {
        st.steps = 0;
        st.epoch = ++st.last_epoch;
    }
    bool refused = st.depth >= max_eval_depth || ++st.steps > max_eval_steps;
    const uint64_t bit = node ? node_bit(node) : 0;
    const uint64_t below = st.depth > 0 ? st.on_stack[std::min(st.depth, max_eval_depth) - 1] : 0;
    if (!refused && (below & bit))
        for (int i = 0; i < st.depth; ++i)
            if (st.nodes[i] == node) {
                refused = true;
                break;
            }
    too_deep_ = refused;
    st.refusals += refused;
    // Refused entries still count, so the destructor can always pop.
    const int slot = st.depth < max_eval_depth ? st.depth : max_eval_depth - 1;
    st.nodes[slot] = node;
    st.entered_at[slot] = st.steps;
    st.on_stack[slot] = below | bit;
    ++st.depth;
    if (st.depth > st.max_depth)
        st.max_depth = st.depth;
    st.entered |= bit;
}

eval_depth_guard::~eval_depth_guard() noexcept
{
    --g_eval_stack.depth;
}

eval_context_barrier::eval_context_barrier() noexcept
{
    static_assert(sizeof(nodes_) / sizeof(nodes_[0]) == max_eval_depth);
    eval_stack& st = g_eval_stack;
    depth_ = st.depth;
    steps_ = st.steps;
    epoch_ = st.epoch;
    max_depth_ = st.max_depth;
    entered_ = st.entered;
    const int n = std::min(st.depth, max_eval_depth);
    std::copy(st.nodes, st.nodes + n, nodes_);
    std::copy(st.entered_at, st.entered_at + n, entered_at_);
    std::copy(st.on_stack, st.on_stack + n, on_stack_);
    st.depth = 0;
}

eval_context_barrier::~eval_context_barrier() noexcept
{
    eval_stack& st = g_eval_stack;
    const int n = std::min(depth_, max_eval_depth);
    std::copy(nodes_, nodes_ + n, st.nodes);
    std::copy(entered_at_, entered_at_ + n, st.entered_at);
    std::copy(on_stack_, on_stack_ + n, st.on_stack);
    st.depth = depth_;
    st.steps = steps_;
    st.epoch = epoch_;
    st.max_depth = std::max(max_depth_, st.max_depth);
    st.entered |= entered_;
}

// ---- get_eval_val ----

namespace {

// How each kind's value reads as T; Enumerations read as their integer value.
template <class T>
struct read_as;

template <>
struct read_as<bool> {
    static bool from(int64_t v) { return v != 0; }
    static bool from(double v) { return v != 0.0; }
    static bool from(bool v) { return v; }
};

template <>
struct read_as<double> {
    static double from(int64_t v) { return static_cast<double>(v); }
    static double from(double v) { return v; }
    static double from(bool v) { return v ? 1.0 : 0.0; }
};

template <>
struct read_as<long int> {
    static long int from(int64_t v) { return v; }
    static long int from(double v) { return math_parser::round_to_int64(v); }
    static long int from(bool v) { return v ? 1 : 0; }
};

template <>
struct read_as<tValue> {
    static tValue from(int64_t v) { return tValue(v); }
    static tValue from(double v) { return tValue(v); }
    static tValue from(bool v) { return tValue(int64_t{v ? 1 : 0}); }
};

// A numeric node's own reading, before it is converted to what the caller asked for.
struct raw_read {
    uint64_t bits = 0;
    std::error_code error;
};

template <class V>
raw_read to_raw(const expected<V>& r) noexcept
{
    raw_read out;
    if (r)
        std::memcpy(&out.bits, &*r, sizeof(V));
    else
        out.error = r.error();
    return out;
}

raw_read read_raw(INode& node, NodeType_t kind, uint32_t flags)
{
    switch (kind) {
    case NodeType_t::Integer: return to_raw(static_cast<IInteger&>(node).get_val(flags));
    case NodeType_t::Float: return to_raw(static_cast<IFloat&>(node).get_val(flags));
    case NodeType_t::Boolean: return to_raw(static_cast<IBoolean&>(node).get_val(flags));
    default: return to_raw(static_cast<IEnumeration&>(node).get_int_val(flags));
    }
}

std::size_t repeat_slot(const void* node, uint32_t flags) noexcept
{
    constexpr int shift = 64 - std::countr_zero(repeat_slots);
    return static_cast<std::size_t>(((reinterpret_cast<uintptr_t>(node) ^ flags) * 0x9E3779B97F4A7C15ull) >> shift);
}

// Reading again from the top of the context would go exactly as the recorded
// read went: its steps and its depth fit, and no frame entered after it ended
// is a node it entered (the cycle check would refuse that one). Frames of the
// same outermost evaluation entered before it began were on the stack while it
// ran, so they cannot be.
bool repeatable_here(const eval_stack& st, const repeat_entry& e) noexcept
{
    if (st.steps + static_cast<long>(e.steps) > max_eval_steps || st.depth + e.depth > max_eval_depth)
        return false;
    const bool same_epoch = e.epoch == st.epoch;
    for (int i = st.depth - 2; i >= 0 && (!same_epoch || st.entered_at[i] > e.done); --i)
        if (st.nodes[i] && (e.entered & node_bit(st.nodes[i])))
            return false;
    return true;
}

// Restores the recording of an enclosing read whatever happens inside.
struct recording_scope {
    eval_stack& st;
    int outer_max_depth;
    uint64_t outer_entered;
    explicit recording_scope(eval_stack& s) noexcept : st(s), outer_max_depth(s.max_depth), outer_entered(s.entered)
    {
        st.max_depth = st.depth;
        st.entered = 0;
    }
    ~recording_scope()
    {
        st.max_depth = std::max(outer_max_depth, st.max_depth);
        st.entered |= outer_entered;
    }
};

// Whether anything the read could see changed since: the state generation,
// and for reads that ask the register cache alone, its growth too.
bool unchanged(const repeat_entry& e, uint32_t flags, uint64_t generation, uint64_t growth) noexcept
{
    return e.generation == generation && (!(flags & eval_flags::cache_only) || e.growth == growth);
}

// The node's reading, answered from an equal read made earlier on this thread
// when nothing has changed since and reading again would take the same steps;
// the steps it took are counted again.
raw_read read_repeatable(INode& node, NodeType_t kind, uint32_t flags)
{
    eval_stack& st = g_eval_stack;
    repeat_entry* table = repeat_table(st);
    if (!table)
        return read_raw(node, kind, flags);
    repeat_entry& e = table[repeat_slot(&node, flags)];
    const uint64_t generation = g_state_generation.load(std::memory_order_acquire);
    const uint64_t growth = g_cache_growth.load(std::memory_order_acquire);
    if (e.node == &node && e.flags == flags && unchanged(e, flags, generation, growth) && repeatable_here(st, e)) {
        st.steps += e.steps;
        st.entered |= e.entered;
        st.max_depth = std::max(st.max_depth, st.depth + e.depth);
        raw_read r;
        r.bits = e.bits;
        if (e.category)
            r.error = std::error_code(e.code, *e.category);
        return r;
    }

    const long start = st.steps;
    const uint64_t refusals = st.refusals;
    const uint64_t side_effects = st.side_effects;
    raw_read r;
    int depth_below;
    uint64_t entered;
    {
        recording_scope scope(st);
        r = read_raw(node, kind, flags);
        depth_below = st.max_depth - st.depth;
        entered = st.entered;
    }
    if (st.refusals != refusals || st.side_effects != side_effects ||
        g_state_generation.load(std::memory_order_acquire) != generation ||
        g_cache_growth.load(std::memory_order_acquire) != growth)
        return r;
    e.node = &node;
    e.flags = flags;
    e.epoch = st.epoch;
    e.generation = generation;
    e.growth = growth;
    e.entered = entered;
    e.done = st.steps;
    e.steps = static_cast<uint32_t>(st.steps - start);
    e.depth = depth_below;
    e.bits = r.bits;
    e.category = r.error ? &r.error.category() : nullptr;
    e.code = r.error.value();
    return r;
}

template <class T>
expected<T> read_eval_val(INode& node, uint32_t flags, const char* function)
{
    eval_depth_guard guard(&node);
    if (guard.too_deep())
        return too_deep();
    const NodeType_t kind = node.get_node_type();
    if (kind != NodeType_t::Integer && kind != NodeType_t::Float && kind != NodeType_t::Boolean &&
        kind != NodeType_t::Enumeration)
        return futile_get(function, node);
    const raw_read r = read_repeatable(node, kind, flags);
    if (r.error)
        return make_unexpected(r.error);
    switch (kind) {
    case NodeType_t::Float: {
        double v;
        std::memcpy(&v, &r.bits, sizeof v);
        return read_as<T>::from(v);
    }
    case NodeType_t::Boolean: {
        bool v;
        std::memcpy(&v, &r.bits, sizeof v);
        return read_as<T>::from(v);
    }
    default: {
        int64_t v;
        std::memcpy(&v, &r.bits, sizeof v);
        return read_as<T>::from(v);
    }
    }
}

} // namespace

template <>
expected<bool> get_eval_val<bool>(INode& node, uint32_t flags)
{
    return read_eval_val<bool>(node, flags, "get_eval_val<bool>");
}

template <>
expected<double> get_eval_val<double>(INode& node, uint32_t flags)
{
    return read_eval_val<double>(node, flags, "get_eval_val<double>");
}

template <>
expected<long int> get_eval_val<long int>(INode& node, uint32_t flags)
{
    return read_eval_val<long int>(node, flags, "get_eval_val<long int>");
}

template <>
expected<tValue> get_eval_val<tValue>(INode& node, uint32_t flags)
{
    return read_eval_val<tValue>(node, flags, "get_eval_val<math_parser::tValue>");
}

expected<uint64_t> get_eval_val_uint64(INode& node, uint32_t flags)
{
    return transform_expected(get_eval_val<long int>(node, flags), [](long int v) { return static_cast<uint64_t>(v); });
}

// ---- set_eval_val ----

std::error_code set_eval_val(INode& node, tValue value, uint32_t flags)
{
    eval_depth_guard guard(&node);
    if (guard.too_deep())
        return make_error_code(engine_error_code::invalid_document);
    switch (node.get_node_type()) {
    case NodeType_t::Integer: return static_cast<IInteger&>(node).set_val(value.to_int64(), flags);
    case NodeType_t::Float: return static_cast<IFloat&>(node).set_val(value.to_double(), flags);
    case NodeType_t::Boolean: return static_cast<IBoolean&>(node).set_val(value.is_true(), flags);
    case NodeType_t::Enumeration: {
        auto& e = static_cast<IEnumeration&>(node);
        IEnumEntry* entry = value.is_integer ? e.find_entry_by_value(value.int_value)
                                             : e.find_entry_nearest(value.double_value);
        return e.set_selected_entry(entry, flags);
    }
    default: return futile_set(node);
    }
}

std::error_code set_eval_val(INode& node, double value, uint32_t flags)
{
    eval_depth_guard guard(&node);
    if (guard.too_deep())
        return make_error_code(engine_error_code::invalid_document);
    switch (node.get_node_type()) {
    case NodeType_t::Integer:
        return static_cast<IInteger&>(node).set_val(math_parser::truncate_to_int64(value), flags);
    case NodeType_t::Float: return static_cast<IFloat&>(node).set_val(value, flags);
    case NodeType_t::Boolean: return static_cast<IBoolean&>(node).set_val(value != 0.0, flags);
    case NodeType_t::Enumeration: {
        auto& e = static_cast<IEnumeration&>(node);
        return e.set_selected_entry(e.find_entry_nearest(value), flags);
    }
    default: return futile_set(node);
    }
}

std::error_code set_eval_val(INode& node, int64_t value, uint32_t flags)
{
    return set_eval_val(node, tValue(value), flags);
}

// ---- linked limits ----

namespace {

enum class limit { min, max, inc };

// IInteger and IFloat name their limits alike.
template <class Numeric>
auto numeric_limit(Numeric& n, limit which, uint32_t flags)
{
    switch (which) {
    case limit::min: return n.get_min(flags);
    case limit::max: return n.get_max(flags);
    default: return n.get_inc(flags);
    }
}

expected<tValue> linked_limit(INode& linked, limit which, uint32_t flags)
{
    eval_depth_guard guard(&linked);
    if (guard.too_deep())
        return too_deep();
    switch (linked.get_node_type()) {
    case NodeType_t::Integer:
        return transform_expected(numeric_limit(static_cast<IInteger&>(linked), which, flags), [](int64_t v) { return tValue(v); });
    case NodeType_t::Float:
        return transform_expected(numeric_limit(static_cast<IFloat&>(linked), which, flags), [](double v) { return tValue(v); });
    default: return make_unexpected(engine_error_code::not_implemented);
    }
}

expected<double> as_double(expected<tValue>&& v)
{
    return transform_expected(v, [](tValue t) { return t.to_double(); });
}

expected<int64_t> as_int64(expected<tValue>&& v)
{
    return transform_expected(v, [](tValue t) { return t.to_int64(); });
}

} // namespace

expected<double> get_linked_min_double(INode& linked, uint32_t flags)
{
    return as_double(linked_limit(linked, limit::min, flags));
}
expected<double> get_linked_max_double(INode& linked, uint32_t flags)
{
    return as_double(linked_limit(linked, limit::max, flags));
}
expected<double> get_linked_inc_double(INode& linked, uint32_t flags)
{
    return as_double(linked_limit(linked, limit::inc, flags));
}
expected<int64_t> get_linked_min_int64(INode& linked, uint32_t flags)
{
    return as_int64(linked_limit(linked, limit::min, flags));
}
expected<int64_t> get_linked_max_int64(INode& linked, uint32_t flags)
{
    return as_int64(linked_limit(linked, limit::max, flags));
}
expected<int64_t> get_linked_inc_int64(INode& linked, uint32_t flags)
{
    return as_int64(linked_limit(linked, limit::inc, flags));
}
expected<tValue> get_linked_min_value(INode& linked, uint32_t flags)
{
    return linked_limit(linked, limit::min, flags);
}
expected<tValue> get_linked_max_value(INode& linked, uint32_t flags)
{
    return linked_limit(linked, limit::max, flags);
}

bool linked_has_valid_value_set(INode* linked)
{
    if (!linked)
        return false;
    eval_depth_guard guard(linked);
    if (guard.too_deep())
        return false;
    switch (linked->get_node_type()) {
    case NodeType_t::Integer: return static_cast<IInteger*>(linked)->has_valid_value_set();
    case NodeType_t::Float: return static_cast<IFloat*>(linked)->has_valid_value_set();
    default: return false;
    }
}

namespace {

template <class Numeric>
expected<std::vector<tValue>> valid_set_values(Numeric& node, uint32_t flags)
{
    auto set = node.get_valid_value_set(flags);
    if (!set)
        return make_unexpected(set.error());
    return std::vector<tValue>(set->begin(), set->end());
}

// The linked node's valid value set as tValues, in its own order.
expected<std::vector<tValue>> linked_valid_set(INode* linked, uint32_t flags)
{
    if (!linked)
        return make_unexpected(engine_error_code::not_implemented);
    eval_depth_guard guard(linked);
    if (guard.too_deep())
        return too_deep();
    switch (linked->get_node_type()) {
    case NodeType_t::Integer: return valid_set_values(*static_cast<IInteger*>(linked), flags);
    case NodeType_t::Float: return valid_set_values(*static_cast<IFloat*>(linked), flags);
    default: return make_unexpected(engine_error_code::not_implemented);
    }
}

template <class T>
T value_as(tValue v)
{
    if constexpr (std::is_same_v<T, double>)
        return v.to_double();
    else
        return v.to_int64();
}

// The linked set, keeping the values within self's [min, max].
template <class T, class Numeric>
expected<std::vector<T>> linked_valid_set_within(Numeric& self, INode* linked, uint32_t flags)
{
    auto set = linked_valid_set(linked, flags);
    if (!set)
        return make_unexpected(set.error());
    auto min = self.get_min(flags);
    if (!min)
        return make_unexpected(min.error());
    auto max = self.get_max(flags);
    if (!max)
        return make_unexpected(max.error());
    std::vector<T> out;
    for (tValue v : *set) {
        T x = value_as<T>(v);
        if (*min <= x && x <= *max)
            out.push_back(x);
    }
    return out;
}

} // namespace

expected<std::vector<double>> get_linked_valid_value_set_double(IFloat& self, INode* linked, uint32_t flags)
{
    return linked_valid_set_within<double>(self, linked, flags);
}

expected<std::vector<int64_t>> get_linked_valid_value_set_int64(IInteger& self, INode* linked, uint32_t flags)
{
    return linked_valid_set_within<int64_t>(self, linked, flags);
}

// ---- value checks ----

std::error_code check_integer_value(IInteger& node, int64_t value, uint32_t flags)
{
    if (flags & eval_flags::no_value_checks)
        return {};
    if (auto set = node.get_valid_value_set(flags)) {
        if (std::find(set->begin(), set->end(), value) == set->end())
            return make_error_code(engine_error_code::value_not_in_set);
    }
    auto min = node.get_min(flags);
    if (min && value < *min)
        return make_error_code(engine_error_code::value_out_of_range);
    auto max = node.get_max(flags);
    if (max && value > *max)
        return make_error_code(engine_error_code::value_out_of_range);
    auto inc = node.get_inc(flags);
    if (inc && *inc != 0) {
        // The steps start at the minimum. INT64_MIN stands for "no lower limit",
        // where the steps start at zero. Unsigned arithmetic keeps every
        // difference and magnitude defined.
        const uint64_t step = *inc < 0 ? 0 - static_cast<uint64_t>(*inc) : static_cast<uint64_t>(*inc);
        uint64_t distance;
        if (min && *min != INT64_MIN)
            distance = static_cast<uint64_t>(value) - static_cast<uint64_t>(*min);
        else
            distance = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        if (distance % step != 0)
            return make_error_code(engine_error_code::value_not_increment_multiple);
    }
    return {};
}

std::error_code check_float_value(IFloat& node, uint32_t flags, double value)
{
    if (flags & eval_flags::no_value_checks)
        return {};
    // NaN compares false with everything; it must not slip through as "in range".
    if (std::isnan(value))
        return make_error_code(engine_error_code::value_out_of_range);
    constexpr double tolerance = 1e-5;
    auto min = node.get_min(flags);
    if (min && value < *min && std::fabs(value - *min) >= tolerance)
        return make_error_code(engine_error_code::value_out_of_range);
    auto max = node.get_max(flags);
    if (max && value > *max && std::fabs(value - *max) >= tolerance)
        return make_error_code(engine_error_code::value_out_of_range);
    return {};
}

// ---- link or constant ----

link_or_value resolve_link_or_value_from_contents(const document_services& services,
                                                  const pugi::xml_node& element,
                                                  std::string_view constant_text,
                                                  std::string_view link_text)
{
    if (!link_text.empty()) {
        if (!constant_text.empty())
            GENICAM_LOG_ERROR("{}. XML element contains link and constant value nodes.", describe_xml_node(element));
        if (INode* node = services.find_node(link_text))
            return std::pair{node, tValue(int64_t{0})};
        GENICAM_LOG_ERROR("{}. Failed to resolve link to '{}'.", describe_xml_node(element), link_text);
        return std::nullopt;
    }
    if (constant_text.empty())
        return std::nullopt;
    if (auto v = parse_tValue(constant_text))
        return std::pair{static_cast<INode*>(nullptr), *v};
    GENICAM_LOG_ERROR("{}. Failed to parse '{}' as tValue.", describe_xml_node(element), constant_text);
    return std::nullopt;
}

link_or_value resolve_link_or_value(const document_services& services, const pugi::xml_node& element,
                                    const xml_name& constant_element, const xml_name& link_element)
{
    return resolve_link_or_value_from_contents(services, element, get_child_text(element, constant_element),
                                               get_child_text(element, link_element));
}

void add_dependent(INode& linked, INode& dependent)
{
    linked.get_eval()->add_dependent(dependent);
}

} // namespace GenICam::impl
