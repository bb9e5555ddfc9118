#pragma once
// Output helpers shared by every report of the tool: all text goes to
// standard output through fmt, indented by four blanks per level.

#include <fmt/core.h>

#include <string_view>
#include <utility>

namespace ovkctrl {

template <typename... Args>
void print_indented(int level, fmt::format_string<Args...> format, Args&&... args)
{
    for (int i = 0; i < level; ++i)
        fmt::print("    ");
    fmt::print(format, std::forward<Args>(args)...);
}

inline void print_text(std::string_view text) { fmt::print("{}", text); }

} // namespace ovkctrl
