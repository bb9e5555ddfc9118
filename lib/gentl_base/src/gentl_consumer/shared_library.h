#pragma once

#include <filesystem>
#include <system_error>

namespace GenTL::Util {

// Owner of one dynamically loaded library. Symbols stay local to the library
// (no RTLD_GLOBAL), so two producers exporting the same names never clash.
class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { close(); }

    SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Any failure is ENOEXEC in the generic category: callers only need to know
    // the file could not be used, and the loader's text is per thread anyway.
    std::error_code open(const std::filesystem::path& path);
    int close();
    void* symbol(const char* name) const;

    bool is_open() const noexcept { return handle_ != nullptr; }
    void* native_handle() const noexcept { return handle_; }

private:
    void* handle_ = nullptr;
};

} // namespace GenTL::Util
