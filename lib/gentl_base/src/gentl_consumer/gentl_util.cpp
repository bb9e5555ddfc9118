/*
 * Two independent helpers: one asks the dynamic loader which file holds this code, the other
 * splits narrow or wide text through a shared template.
 */
#include "gentl_consumer/gentl_util.h"

#include <dlfcn.h>

namespace GenTL::Util {

std::filesystem::path own_library_path()
{
    Dl_info info{};
    // The function's own address identifies the containing object; dladdr returns 0 when no object
    // matches.
    if (dladdr(reinterpret_cast<const void*>(&own_library_path), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return std::filesystem::path(info.dli_fname);
}

namespace {

template <typename Char>
std::vector<std::basic_string<Char>> split(std::basic_string_view<Char> text, Char separator)
{
    std::vector<std::basic_string<Char>> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // Adds the unterminated rest: "a,,b," gives a, an empty part and b, with nothing after the
    // last comma.
    if (start < text.size())
        parts.emplace_back(text.substr(start));
    return parts;
}

} // namespace

std::vector<std::string> split_string(std::string_view text, char separator)
{
    return split<char>(text, separator);
}

std::vector<std::wstring> split_string(std::wstring_view text, wchar_t separator)
{
    return split<wchar_t>(text, separator);
}

} // namespace GenTL::Util
