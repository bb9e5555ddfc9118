#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace GenTL::Util {

// The file of the object holding this code, as the loader reports it (not made
// absolute, links not resolved); empty when the loader cannot tell.
std::filesystem::path own_library_path();

// Splits at every separator; empty parts between separators are kept, but a
// text ending in a separator has no empty last part.
std::vector<std::string> split_string(std::string_view text, char separator);
std::vector<std::wstring> split_string(std::wstring_view text, wchar_t separator);

} // namespace GenTL::Util
