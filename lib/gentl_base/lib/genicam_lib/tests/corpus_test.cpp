// Every real camera description of the shared corpus builds, and every node's
// value, limits and texts can be read without a crash. The files stay outside
// the repository; the test skips when they are absent.

#include "genicam_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <cmath>
#include <map>

#include <pugixml.hpp>

#include "genicam_parser/math_parser/formula_compiler.h"
#include "genicam_parser/math_parser/formula_evaluator.h"
#include "genicam_parser/math_parser/formula_functions.h"
#include "genicam_parser/node_interfaces.h"
#include "memory_device_port.h"

using namespace genicam_test;
namespace fs = std::filesystem;

namespace {

fs::path corpus_dir()
{
    // An empty variable counts as unset; the fallback is a folder next to the source tree.
    if (const char* env = std::getenv("OVK_GENICAM_CORPUS"); env && *env)
        return env;
    return fs::path(OVK_SOURCE_DIR) / ".." / "shared" / "genicam-corpus";
}

std::vector<fs::path> corpus_files()
{
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code argument a missing folder gives an empty range instead of an exception,
    // and the tests then skip. Subfolders are not searched.
    for (const auto& e : fs::directory_iterator(corpus_dir(), ec))
        if (e.is_regular_file() && e.path().extension() == ".xml")
            files.push_back(e.path());
    // Directory order is unspecified; sorting makes runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_file(const fs::path& p)
{
    // Binary mode hands the parser the bytes as they are on disk, line ends included.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads everything a user can read of one node; returns a checksum so the
// compiler keeps every call.
std::size_t exercise(GenICam::INode& n)
{
    using namespace GenICam;
    std::size_t sum = n.get_name().size() + n.get_display_name().size() + n.get_description().size() +
                      n.get_tooltip().size() + n.get_docu_url().size();
    sum += static_cast<std::size_t>(n.get_access_mode()) + static_cast<std::size_t>(n.get_visibility());
    sum += n.is_implemented() + n.is_available() + n.is_locked() + n.is_polling_blocked();
    // An error is replaced by a default here and below: many reads may fail on a description
    // without its camera, and that is no test failure.
    sum += n.eval_is_available(0).value_or(false) + n.get_extensions().size() + n.get_selecting_nodes().size();
    sum += n.get_event_id().value_or(0) != 0;
    sum += n.get_alias() != nullptr;
    // The switch below runs once for each flag set, so the cache_only reads come after the plain
    // ones and may meet what those left behind.
    const uint32_t flag_sets[] = {0, eval_flags::cache_only};
    for (uint32_t flags : flag_sets) {
        switch (n.get_node_type()) {
        case NodeType_t::Integer: {
            auto& i = static_cast<IInteger&>(n);
            // Unsigned sums: the limits are often INT64_MIN and INT64_MAX.
            for (int64_t v : {i.get_val(flags).value_or(0), i.get_min(flags).value_or(0), i.get_max(flags).value_or(0),
                              i.get_inc(flags).value_or(0)})
                sum += static_cast<std::size_t>(v);
            sum += static_cast<std::size_t>(i.get_representation()) + i.get_unit().size();
            if (i.has_valid_value_set())
                sum += i.get_valid_value_set(flags).value_or(std::vector<int64_t>{}).size();
            sum += i.get_selected_nodes().size();
            break;
        }
        case NodeType_t::Float: {
            auto& f = static_cast<IFloat&>(n);
            double d = f.get_val(flags).value_or(0) + f.get_min(flags).value_or(0) + f.get_max(flags).value_or(0) +
                       f.get_inc(flags).value_or(0);
            // The sum may be infinite or NaN, and casting that to an integer would be undefined
            // behaviour, so only a comparison goes into the checksum.
            sum += d > 0;
            sum += static_cast<std::size_t>(f.get_display_precision()) + f.get_unit().size();
            sum += static_cast<std::size_t>(f.get_display_notation()) + static_cast<std::size_t>(f.get_representation());
            if (f.has_valid_value_set())
                sum += f.get_valid_value_set(flags).value_or(std::vector<double>{}).size();
            break;
        }
        case NodeType_t::Enumeration: {
            auto& e = static_cast<IEnumeration&>(n);
            sum += e.get_int_val(flags).value_or(0);
            auto sel = e.get_selected_entry(flags);
            // A read can succeed and still give a null entry, so the result and the pointer are
            // both tested.
            sum += sel && *sel ? (*sel)->get_symbolic().size() : 0;
            for (IEnumEntry* entry : e.get_entries()) {
                sum += entry->get_value() + entry->get_index() + entry->is_self_clearing() + entry->is_available();
                sum += entry->get_numeric_value().has_value() + entry->get_symbolic().size();
                sum += e.find_entry(entry->get_name()) != nullptr;
            }
            sum += e.find_entry_nearest(1.5) != nullptr;
            break;
        }
        case NodeType_t::Boolean: sum += static_cast<IBoolean&>(n).get_val(flags).value_or(false); break;
        case NodeType_t::Command: sum += static_cast<ICommand&>(n).is_done(flags).value_or(false); break;
        case NodeType_t::Category: sum += static_cast<ICategory&>(n).get_feature_list().size(); break;
        case NodeType_t::String: {
            auto& s = static_cast<IString&>(n);
            sum += s.get_val(flags).value_or(std::string{}).size() + s.get_max_length(flags).value_or(0);
            break;
        }
        case NodeType_t::Register: {
            auto& r = static_cast<IRegister&>(n);
            sum += static_cast<std::size_t>(r.get_address(flags).value_or(0)) +
                   static_cast<std::size_t>(r.get_length(flags).value_or(0));
            break;
        }
        case NodeType_t::Port: sum += static_cast<IPort&>(n).is_bound(); break;
        default: break;
        }
    }
    return sum;
}

TEST(GenICamCorpus, EveryDescriptionBuildsAndReads)
{
    auto files = corpus_files();
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << corpus_dir();
    // The sink drops each message, because real descriptions may log a lot and the messages are
    // not judged here. It is taken off again after the loop so that other tests do not inherit it.
    GenICam::impl::set_log_sink([](const std::source_location&, int, std::string) {}, 2);
    std::size_t total_nodes = 0;
    long total_reads = 0;
    std::size_t sum = 0;
    for (const auto& path : files) {
        // Adds the file's name to a failure reported anywhere in this round of the loop.
        SCOPED_TRACE(path.filename().string());
        std::string xml = read_file(path);
        auto doc = GenICam::impl::create_document_from_string(xml);
        ASSERT_NE(doc, nullptr);
        // Every Port reads zeros from an in-memory register space.
        memory_device_port device;
        // The ports are bound in a pass of their own before anything is read, because a register
        // may come earlier in the document than the port it reads through.
        doc->for_each_node([&](GenICam::INode& n) {
            if (n.get_node_type() == GenICam::NodeType_t::Port)
                static_cast<GenICam::IPort&>(n).bind(&device, 0);
        });
        std::size_t nodes = 0;
        doc->for_each_node([&](GenICam::INode& n) {
            ++nodes;
            sum += exercise(n);
        });
        EXPECT_GT(nodes, 0u);
        total_nodes += nodes;
        sum += doc->get_root_features().size();
        sum += doc->get_streamable_nodes().size();
        // A document without polled nodes answers -1. The cast makes that a huge unsigned number,
        // and the checksum may wrap without harm.
        sum += static_cast<std::size_t>(doc->poll(0) + doc->poll(100000));
        total_reads += device.reads;
        auto info = doc->get_document_info();
        sum += info.model_name.size();
    }
    GenICam::impl::set_log_sink(nullptr, nullptr);
    GenICam::impl::set_log_level(2);
    // The lower bounds keep the test from passing on descriptions that build almost empty or whose
    // registers never reach the device.
    EXPECT_GT(total_nodes, 1000u);
    EXPECT_GT(total_reads, 1000);
    RecordProperty("nodes", static_cast<int>(total_nodes));
    (void)sum;
}

// Recognises the operations by their function pointers, so it has to be given the integer program:
// the floating form has had its functions mapped to others.
bool divides_or_raises(const math_parser::compiled_formula_data& program)
{
    for (const math_parser::instruction& i : program)
        if (i.kind == math_parser::instruction_kind::binary_function &&
            (i.payload.binary == &math_parser::functions::divide || i.payload.binary == &math_parser::functions::power))
            return true;
    return false;
}

// Two failures are the same when their error codes match. Values are compared as doubles, so an
// integer 4 equals 4.0, and two NaN results count as equal although NaN == NaN is false.
bool same_value(const GenICam::expected<math_parser::tValue>& a, const GenICam::expected<math_parser::tValue>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return a.error() == b.error();
    const double x = a->to_double();
    const double y = b->to_double();
    return x == y || (std::isnan(x) && std::isnan(y));
}

// The floating-point nodes compute "+ - * / **" in double precision. Over every
// SwissKnife and Converter formula of the corpus, with the doubles their
// variables are in these nodes, a value differs from integer arithmetic only
// where the formula divides or raises to a power.
TEST(GenICamCorpus, FloatingArithmeticChangesOnlyDividingFormulas)
{
    const auto files = corpus_files();
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << corpus_dir();
    GenICam::impl::set_log_sink([](const std::source_location&, int, std::string) {}, 2);
    int formulas = 0;
    int changed = 0;
    for (const fs::path& file : files) {
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_string(read_file(file).c_str())) << file;
        // The names must match in full, so IntSwissKnife and IntConverter elements are not
        // selected.
        for (const pugi::xpath_node& node : xml.select_nodes("//SwissKnife | //Converter")) {
            for (const pugi::xml_node& child : node.node().children()) {
                const std::string_view tag = child.name();
                // Other children, such as pVariable, hold node names or settings and would not
                // compile as formulas.
                if (tag != "Formula" && tag != "FormulaTo" && tag != "FormulaFrom" && tag != "Expression")
                    continue;
                // Every name is a variable, each with a value of its own.
                std::map<std::string, uint64_t, std::less<>> ids;
                const math_parser::lookup_variable_id lookup = [&ids](std::string_view name) {
                    // The size is taken before the insertion, so new names get 1000, 1001 and so
                    // on, while a repeated name keeps the id it has.
                    auto it = ids.try_emplace(std::string(name), 1000 + ids.size()).first;
                    return std::optional<math_parser::identifier_binding>(math_parser::identifier_binding{it->second, nullptr, {}});
                };
                auto integer = math_parser::compile_formula(child.child_value(), lookup);
                // A text that does not compile, or compiles to nothing, leaves nothing to compare
                // and is not counted.
                if (!integer || integer->empty())
                    continue;
                // The mapping changes the program in place, so it works on a copy; the integer
                // form is still needed for the comparison and for divides_or_raises.
                math_parser::compiled_formula_data floating = *integer;
                floating.map_binary_functions(&math_parser::functions::floating_form);
                const auto value_of = [](uint64_t id) -> GenICam::expected<math_parser::tValue> {
                    // Id 1000 gives 6 * 250 + 3 = 1503, id 1001 gives 3 and id 1002 gives 253. The
                    // doubles are whole, so rounding them would lose nothing, and at least 3, so
                    // no variable is a zero divisor by itself.
                    return math_parser::tValue(static_cast<double>(id % 7) * 250.0 + 3.0);
                };
                ++formulas;
                if (same_value(math_parser::evaluate(*integer, value_of), math_parser::evaluate(floating, value_of)))
                    continue;
                ++changed;
                // The rule holds in one direction: a changed result needs a division or a power,
                // but a formula with a division may still agree, as 6 / 3 does in both forms.
                EXPECT_TRUE(divides_or_raises(*integer)) << file.filename() << ": " << child.child_value();
            }
        }
    }
    GenICam::impl::set_log_sink(nullptr, nullptr);
    EXPECT_GT(formulas, 100);
    // Without a changed formula the expectation inside the loop would not have run at all.
    EXPECT_GT(changed, 0) << "the corpus has formulas that divide integer constants";
    RecordProperty("formulas", formulas);
    RecordProperty("changed", changed);
}

} // namespace
