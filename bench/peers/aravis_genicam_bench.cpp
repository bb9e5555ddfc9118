// Aravis 0.8 as the peer of the engine, through its public API, on the same
// corpus descriptions as BM_BuildCorpusFile and BM_DumpCorpusFile (argument: 0
// the largest, 1 the next, 2 the third):
//
//   BM_AravisBuildCorpusFile    arv_gc_new of the description and its release
//   BM_AravisDumpCorpusFile     the build, then every feature node read as
//                               genicam-dump reads ours: sorted by name, its
//                               kind, access (implemented, available, mode) and
//                               value (with min, max and inc for numbers; the
//                               selected entry of an enumeration; the bytes of a
//                               register; the features of a category), written
//                               into one table, failed reads as ERR and their code
//   BM_AravisDumpCorpusFileCached  the same with Aravis's register cache on (it
//                               is off unless asked for; our engine caches what
//                               the description marks cachable)
//
// Both engines read through genicam-dump's memory space (every byte 0), and
// neither one's log messages are printed. The
// counters tell whether both visit the same nodes: "nodes" (without enum
// entries, as BM_BuildLargestCorpusFile counts ours) and "lines" (with them, as
// BM_DumpCorpusFile counts ours).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "../support/corpus_files.h"
#include "aravis_log.h"
#include "aravis_memory_device.h"

namespace {

// Every feature node below `node`, in document order (enum entries after
// their enumeration).
void collect_features(ArvDomNode* node, std::vector<ArvGcFeatureNode*>& out)
{
    // Recursion goes through children that are not features too, so a feature nested inside a
    // plain element is still found. Pushing a node before descending into it gives the document
    // order: an enumeration comes first, then its entries.
    for (ArvDomNode* child = arv_dom_node_get_first_child(node); child; child = arv_dom_node_get_next_sibling(child)) {
        if (ARV_IS_GC_FEATURE_NODE(child))
            out.push_back(ARV_GC_FEATURE_NODE(child));
        collect_features(child, out);
    }
}

// The pointers are borrowed from `gc` and hold no reference, so the list must not be used once
// `gc` is released. A document with no root element gives an empty list.
std::vector<ArvGcFeatureNode*> features_of(ArvGc* gc)
{
    std::vector<ArvGcFeatureNode*> features;
    if (ArvDomElement* root = arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(gc)))
        collect_features(ARV_DOM_NODE(root), features);
    return features;
}

void put_decimal(std::string& out, int64_t v)
{
    // The longest int64_t, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code needs no check. to_chars writes no terminator, hence the
    // append by range.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void put_general9(std::string& out, double v)
{
    // Nine significant digits with trailing zeros dropped: 0.5 prints as 0.5, and 1234567890.0 as
    // 1.23456789e+09. Even with a sign and a three-digit exponent that is well under 32
    // characters.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    out.append(buf, r.ptr);
}

// A failed read prints ERR and its code; errors are dropped as ours drops them.
bool put_error(std::string& out, GError*& error)
{
    // Returns whether it wrote something, so the caller knows the field is already filled. The
    // code is printed before g_clear_error frees the error; clearing also sets the caller's
    // pointer back to null, which lets the same variable serve the next Aravis call.
    if (!error)
        return false;
    out += "ERR ";
    put_decimal(out, error->code);
    g_clear_error(&error);
    return true;
}

// Runs one read with a fresh error and fills one field: the value through `put` on success, the
// error text otherwise. `put` never sees the result of a failed read.
template <class Read, class Put>
void put_read(std::string& out, Read read, Put put)
{
    GError* error = nullptr;
    const auto value = read(&error);
    if (!put_error(out, error))
        put(out, value);
}

// Writes the four fields of a number, value, min, max and inc, with a tab between them and none at
// the end. Each is read with an error of its own, so a failing min puts ERR in its own column and
// the other three still print.
template <class Node, class T>
void put_value_and_limits(std::string& out, Node* node, T (*value)(Node*, GError**), T (*min)(Node*, GError**),
                          T (*max)(Node*, GError**), T (*inc)(Node*, GError**), void (*put)(std::string&, T))
{
    put_read(out, [&](GError** e) { return value(node, e); }, put);
    out += '\t';
    put_read(out, [&](GError** e) { return min(node, e); }, put);
    out += '\t';
    put_read(out, [&](GError** e) { return max(node, e); }, put);
    out += '\t';
    put_read(out, [&](GError** e) { return inc(node, e); }, put);
}

// Fills the min, max and inc columns of a kind that has none, so that each row keeps the same
// number of columns.
constexpr std::string_view no_limits = "\t-\t-\t-";

// The first match wins, so the order matters: a node may answer to several of these interfaces. An
// integer register is both an Integer and a Register, and an enumeration can also be read as an
// integer, so the specific kinds are asked first and Register last. The value overload of
// put_value_and_limits tests in the same order; change both together, or a row's kind and its
// value will disagree.
const char* kind_name(ArvGcFeatureNode* n)
{
    if (ARV_IS_GC_ENUMERATION(n))
        return "Enumeration";
    if (ARV_IS_GC_ENUM_ENTRY(n))
        return "EnumEntry";
    if (ARV_IS_GC_CATEGORY(n))
        return "Category";
    if (ARV_IS_GC_COMMAND(n))
        return "Command";
    if (ARV_IS_GC_PORT(n))
        return "Port";
    if (ARV_IS_GC_BOOLEAN(n))
        return "Boolean";
    if (ARV_IS_GC_INTEGER(n))
        return "Integer";
    if (ARV_IS_GC_FLOAT(n))
        return "Float";
    if (ARV_IS_GC_STRING(n))
        return "String";
    if (ARV_IS_GC_REGISTER(n))
        return "Register";
    return "?";
}

// Asks in steps and stops at the first "no": availability is not evaluated for a node that is not
// implemented, nor the mode for one that is not available. Errors are dropped here and only the
// returned value decides, so this column never shows ERR.
const char* access_text(ArvGcFeatureNode* n)
{
    GError* error = nullptr;
    const bool implemented = arv_gc_feature_node_is_implemented(n, &error);
    g_clear_error(&error);
    if (!implemented)
        return "NI";
    const bool available = arv_gc_feature_node_is_available(n, &error);
    g_clear_error(&error);
    if (!available)
        return "NA";
    switch (arv_gc_feature_node_get_actual_access_mode(n)) {
    case ARV_GC_ACCESS_MODE_RO: return "RO";
    case ARV_GC_ACCESS_MODE_WO: return "WO";
    // Every mode other than read-only and write-only lands here and prints as RW.
    default: return "RW";
    }
}

// Picks the reads by the node's kind. Whatever the branch, exactly four fields with three tabs
// between them are written, and dump adds the line end. A new branch must keep to that, with
// no_limits after a single value.
void put_value_and_limits(std::string& out, ArvGcFeatureNode* n)
{
    if (ARV_IS_GC_ENUMERATION(n)) {
        // A read that succeeds but returns a null string prints ERR without a code, which sets it
        // apart from a failed read.
        put_read(out, [&](GError** e) { return arv_gc_enumeration_get_string_value(ARV_GC_ENUMERATION(n), e); },
                 [](std::string& o, const char* v) { o += v ? v : "ERR"; });
        out += no_limits;
    } else if (ARV_IS_GC_ENUM_ENTRY(n)) {
        put_read(out, [&](GError** e) { return arv_gc_enum_entry_get_value(ARV_GC_ENUM_ENTRY(n), e); },
                 [](std::string& o, gint64 v) { put_decimal(o, v); });
        out += no_limits;
    } else if (ARV_IS_GC_CATEGORY(n)) {
        bool first = true;
        // The list holds the features' names, not their nodes, and stays the category's own, so
        // nothing is freed here. Two features print as "F0,F1", and a category without any leaves
        // the field empty.
        for (const GSList* f = arv_gc_category_get_features(ARV_GC_CATEGORY(n)); f; f = f->next) {
            if (!first)
                out += ',';
            first = false;
            out += static_cast<const char*>(f->data);
        }
        out += no_limits;
    } else if (ARV_IS_GC_COMMAND(n) || ARV_IS_GC_PORT(n)) {
        out += "-\t-\t-\t-";
    } else if (ARV_IS_GC_BOOLEAN(n)) {
        put_read(out, [&](GError** e) { return arv_gc_boolean_get_value(ARV_GC_BOOLEAN(n), e); },
                 [](std::string& o, gboolean b) { o += b ? '1' : '0'; });
        out += no_limits;
    } else if (ARV_IS_GC_INTEGER(n)) {
        put_value_and_limits<ArvGcInteger, gint64>(out, ARV_GC_INTEGER(n), arv_gc_integer_get_value,
                                                   arv_gc_integer_get_min, arv_gc_integer_get_max,
                                                   arv_gc_integer_get_inc, put_decimal);
    } else if (ARV_IS_GC_FLOAT(n)) {
        put_value_and_limits<ArvGcFloat, double>(out, ARV_GC_FLOAT(n), arv_gc_float_get_value, arv_gc_float_get_min,
                                                 arv_gc_float_get_max, arv_gc_float_get_inc, put_general9);
    } else if (ARV_IS_GC_STRING(n)) {
        put_read(out, [&](GError** e) { return arv_gc_string_get_value(ARV_GC_STRING(n), e); },
                 [](std::string& o, const char* v) {
                     // The quotes keep an empty string visible as "" in the table; a null one
                     // prints the same way.
                     o += '"';
                     o += v ? v : "";
                     o += '"';
                 });
        out += no_limits;
    } else if (ARV_IS_GC_REGISTER(n)) {
        ArvGcRegister* reg = ARV_GC_REGISTER(n);
        GError* error = nullptr;
        const guint64 length = arv_gc_register_get_length(reg, &error);
        if (!put_error(out, error)) {
            // Over 1 MiB (1048576 bytes) the register is not read and no buffer is allocated for
            // it; the field then holds ERR without a code.
            if (length > (1u << 20)) {
                out += "ERR";
            } else {
                // Aravis refuses an empty read; ours reads none of its bytes either.
                std::vector<unsigned char> bytes(length);
                if (length)
                    arv_gc_register_get(reg, bytes.data(), length, &error);
                // With a length of 0 the read above is skipped and `error` is still null from the
                // length query, so the field becomes "len=0:0x".
                if (!put_error(out, error)) {
                    static constexpr char hex[] = "0123456789ABCDEF";
                    out += "len=";
                    put_decimal(out, static_cast<int64_t>(length));
                    out += ":0x";
                    // High half first, two digits a byte: 0xAF gives "AF", and a register of two
                    // zero bytes prints as "len=2:0x0000".
                    for (unsigned char b : bytes) {
                        out += hex[b >> 4];
                        out += hex[b & 15];
                    }
                }
            }
        }
        out += no_limits;
    } else {
        out += "-\t-\t-\t-";
    }
}

// One table line: an enum entry sorts under its enumeration's name.
struct line {
    // Both names are views into strings held by the nodes, so a line is valid only while its ArvGc
    // is. `parent` is empty for everything but an enum entry.
    std::string_view parent;
    std::string_view name;
    ArvGcFeatureNode* node;
};

// Collects the nodes, sorts them by name and only then reads them, so the registers are read in
// table order rather than document order. `lines_out` receives the number of rows, enum entries
// included.
std::string dump(ArvGc* gc, size_t& lines_out)
{
    std::vector<line> lines;
    for (ArvGcFeatureNode* n : features_of(gc)) {
        const char* name = arv_gc_feature_node_get_name(n);
        line l{{}, name ? name : "", n};
        if (ARV_IS_GC_ENUM_ENTRY(n))
            if (ArvDomNode* parent = arv_dom_node_get_parent_node(ARV_DOM_NODE(n)); ARV_IS_GC_FEATURE_NODE(parent))
                if (const char* p = arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(parent)))
                    l.parent = p;
        lines.push_back(l);
    }
    // The key is the group, then the parent, then the name. Enumeration Sel has the key (Sel,
    // empty, Sel) and its entry A has (Sel, Sel, A); the empty parent sorts first, so the
    // enumeration comes directly before its entries. Comparing names alone would scatter the
    // entries over the table. Rows with equal keys stay in document order.
    std::stable_sort(lines.begin(), lines.end(), [](const line& a, const line& b) {
        const std::string_view ka = a.parent.empty() ? a.name : a.parent, kb = b.parent.empty() ? b.name : b.parent;
        return std::tie(ka, a.parent, a.name) < std::tie(kb, b.parent, b.name);
    });
    std::string out;
    for (const line& l : lines) {
        // An entry's first column is qualified, as in "Sel/A", since entries of different
        // enumerations may share a name.
        if (!l.parent.empty()) {
            out += l.parent;
            out += '/';
        }
        out += l.name;
        out += '\t';
        out += kind_name(l.node);
        out += '\t';
        out += access_text(l.node);
        out += '\t';
        put_value_and_limits(out, l.node);
        out += '\n';
    }
    lines_out = lines.size();
    return out;
}

// Walks the whole tree again, so it belongs outside the timed loop.
void count_nodes(ArvGc* gc, benchmark::State& state)
{
    const auto features = features_of(gc);
    const auto entries = std::count_if(features.begin(), features.end(),
                                       [](ArvGcFeatureNode* n) { return ARV_IS_GC_ENUM_ENTRY(n); });
    state.counters["nodes"] = static_cast<double>(features.size() - static_cast<size_t>(entries));
}

void BM_AravisBuildCorpusFile(benchmark::State& state)
{
    ovk_bench::quiet_aravis_log();
    const auto* file = ovk_bench::corpus_file_of(state);
    if (!file)
        return;
    const std::string xml = ovk_bench::read_whole_file(*file);
    genicam_dump::memory_space space;
    // The device keeps a pointer to `space`, which is therefore declared first and outlives it.
    // One device serves all the iterations, so that its creation is not timed.
    ArvDevice* device = ovk_bench::new_aravis_memory_device(space);
    for (auto _ : state) {
        ArvGc* gc = arv_gc_new(device, xml.data(), xml.size());
        benchmark::DoNotOptimize(gc);
        g_object_unref(gc);
    }
    // One more build after the loop, just for counting: the timed ones are already released, and
    // the count must not add to their time.
    ArvGc* gc = arv_gc_new(device, xml.data(), xml.size());
    count_nodes(gc, state);
    g_object_unref(gc);
    g_object_unref(device);
}
BENCHMARK(BM_AravisBuildCorpusFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void aravis_dump(benchmark::State& state, ArvRegisterCachePolicy cache)
{
    ovk_bench::quiet_aravis_log();
    const auto* file = ovk_bench::corpus_file_of(state);
    if (!file)
        return;
    const std::string xml = ovk_bench::read_whole_file(*file);
    size_t lines = 0;
    for (auto _ : state) {
        // Space, device and description are all made anew in each iteration, so no register cached
        // by one dump can speed up the next. Their creation and release are part of the measured
        // time.
        genicam_dump::memory_space space;
        ArvDevice* device = ovk_bench::new_aravis_memory_device(space);
        ArvGc* gc = arv_gc_new(device, xml.data(), xml.size());
        // Must come before the dump, whose reads are what the policy affects.
        arv_gc_set_register_cache_policy(gc, cache);
        const std::string table = dump(gc, lines);
        benchmark::DoNotOptimize(table.data());
        g_object_unref(gc);
        g_object_unref(device);
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void BM_AravisDumpCorpusFile(benchmark::State& state) { aravis_dump(state, ARV_REGISTER_CACHE_POLICY_DEFAULT); }
BENCHMARK(BM_AravisDumpCorpusFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_AravisDumpCorpusFileCached(benchmark::State& state) { aravis_dump(state, ARV_REGISTER_CACHE_POLICY_ENABLE); }
BENCHMARK(BM_AravisDumpCorpusFileCached)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
