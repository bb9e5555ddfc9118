// Fuzz target for GenTL document URLs.
//
// The input is a producer's raw URL list. Every entry is parsed; an entry that
// parses is printed back in its own form and must parse again to the same
// record. Whatever the bytes, nothing may throw, crash or read past the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "gentl_consumer/gentl_url.h"

namespace {

using namespace GenTL::Consumer;

std::string schema_text(const std::optional<schema_version>& s, bool file)
{
    if (!s)
        return {};
    auto text = fmt::format("?SchemaVersion={}.{}.{}", s->major, s->minor, s->subminor);
    return file ? "[" + text + "]" : text;
}

std::string print(const url_info& info)
{
    if (auto* local = std::get_if<local_url>(&info))
        return fmt::format("local:{};{:x};{:x}{}", local->file_name, local->address, local->length,
                           schema_text(local->schema, false));
    const auto& file = std::get<file_url>(info);
    return fmt::format("file:///{}{}", file.path, schema_text(file.schema, true));
}

bool same(const schema_version& a, const schema_version& b)
{
    return a.major == b.major && a.minor == b.minor && a.subminor == b.subminor;
}

bool same(const url_info& a, const url_info& b)
{
    if (a.index() != b.index())
        return false;
    if (auto* l = std::get_if<local_url>(&a)) {
        const auto& r = std::get<local_url>(b);
        return l->file_name == r.file_name && l->address == r.address && l->length == r.length &&
               l->schema.has_value() && r.schema.has_value() && same(*l->schema, *r.schema);
    }
    const auto& l = std::get<file_url>(a);
    const auto& r = std::get<file_url>(b);
    return l.path == r.path && l.schema.has_value() && r.schema.has_value() && same(*l.schema, *r.schema);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the input's bytes, so that a read past the list is caught.
    std::string list(reinterpret_cast<const char*>(data), size);
    for (std::string_view entry : split_url_list(list)) {
        if (entry.empty() || entry.data() < list.data() || entry.data() + entry.size() > list.data() + list.size())
            std::abort();
        int32_t scheme = -1;
        url_info info;
        if (url_parse(entry, scheme, info).code != 0)
            continue;
        if (scheme != (std::holds_alternative<local_url>(info) ? url_scheme_local : url_scheme_file))
            std::abort();
        const std::string again = print(info);
        int32_t scheme2 = -1;
        url_info info2;
        // A record whose own form grows past the length cap cannot come back.
        if (url_parse(again, scheme2, info2).code != 0) {
            if (again.size() <= 2048)
                std::abort();
            continue;
        }
        if (scheme2 != scheme || !same(info, info2))
            std::abort();
    }
    return 0;
}
