#pragma once

#include "gentl_consumer/gentl_error.h"
#include "gentl_consumer/shared_library.h"

#include <gentl/gentl_api.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace GenTL::Consumer {

// Lets std::make_shared reach a non-public constructor of T.
template <typename T>
struct enable_make : T {
    template <typename... Args>
    explicit enable_make(Args&&... args) : T(std::forward<Args>(args)...)
    {
    }
};

// One loaded GenTL producer with its entry-point table. Every module wrapper keeps
// a plain pointer to it and must not outlive it. The table is written once, in the
// constructor, and only read afterwards, so any thread may call through it.
class gentl_dll {
public:
    // 1 and 2 call GCInitLib, 3 and 4 GCInitLibShared; 2 and 4 also call
    // GCCloseLib on destruction; any other value initialises nothing.
    using init_mode = int;

    static GenTL::expected<std::shared_ptr<gentl_dll>> load(const std::filesystem::path& path, init_mode mode,
                                                             bool debug_count_objects);

    ~gentl_dll();
    gentl_dll(const gentl_dll&) = delete;
    gentl_dll& operator=(const gentl_dll&) = delete;

    // The calling thread's last producer error.
    GenTL::Error last_error() const;

    GenTL::expected<std::string> id() const;
    GenTL::expected<std::string> vendor() const;
    GenTL::expected<std::string> model() const;
    GenTL::expected<std::string> version() const;
    GenTL::expected<std::string> tl_type() const;
    GenTL::expected<std::string> name() const;
    GenTL::expected<std::string> path_name() const;
    GenTL::expected<std::string> display_name() const;
    GenTL::expected<int32_t> char_encoding() const;
    GenTL::expected<uint32_t> gentl_version_major() const;
    GenTL::expected<uint32_t> gentl_version_minor() const;

    uint64_t DebugCountObjects() const;

    const std::filesystem::path& file_path() const noexcept { return path_; }
    bool closes_lib() const noexcept { return close_lib_; }

    // One entry per producer export, in table order; null when not exported.
#define GENTL_DECLARE_ENTRY(name) const P##name name = nullptr;
    GENTL_FOR_EACH_ENTRY_POINT(GENTL_DECLARE_ENTRY)
#undef GENTL_DECLARE_ENTRY

protected:
    gentl_dll(GenTL::Util::SharedLibrary library, std::filesystem::path path, bool close_lib,
              bool debug_count_objects);

private:
    GenTL::Util::SharedLibrary library_;
    std::filesystem::path path_;
    bool close_lib_ = false;
    bool debug_count_objects_ = false;
};

} // namespace GenTL::Consumer
