/*
 * Loads a producer library, initialises it, resolves its entry points and shuts it down again.
 * load opens the file and runs the chosen initialisation before the object exists, so a failure
 * there never reaches the destructor's GCCloseLib call. The destructor closes the producer,
 * optionally counts leftovers, and only then lets the library unload. The information getters go
 * through gc_info, while last_error reads GCGetLastError directly.
 */
#include "gentl_consumer/gentl_dll.h"

#include "gentl_consumer/gentl_info_read.h"
#include "gentl_consumer/gentl_log.h"

namespace GenTL::Consumer {

namespace {

// GCGetInfo describes the producer as a whole, so no module handle is bound here.
auto gc_info(const gentl_dll& dll) { return detail::info_entry(dll, dll.GCGetInfo, "GCGetInfo"); }

using init_fn = GC_ERROR (*)();

// Looks the initialisation entry up by name and runs it; an error means the
// library must not be kept.
GenTL::Error run_init(const GenTL::Util::SharedLibrary& library, const std::filesystem::path& path,
                      const char* name)
{
    auto init = reinterpret_cast<init_fn>(library.symbol(name));
    if (init == nullptr)
        return GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "Function {} not found in {}", name, path.string());
    GC_ERROR rc = init();
    if (rc != GenTL::GC_ERR_SUCCESS) {
        // The producer's code is kept in the returned error, unlike a missing function, which is
        // reported as GC_ERR_ERROR.
        GENTL_LOG(spdlog::level::err, "{} on {} failed ({})", name, path.string(), rc);
        return GenTL::Error{rc, fmt::format("{} failed", name)};
    }
    return {};
}

// The cast is unchecked, so Fn must match the export's real signature. A missing export gives
// null.
template <typename Fn>
Fn resolve(const GenTL::Util::SharedLibrary& library, const char* name)
{
    return reinterpret_cast<Fn>(library.symbol(name));
}

} // namespace

GenTL::expected<std::shared_ptr<gentl_dll>> gentl_dll::load(const std::filesystem::path& path, init_mode mode,
                                                            bool debug_count_objects)
{
    GENTL_LOG(spdlog::level::trace, "Loading {}", path.string());

    GenTL::Util::SharedLibrary library;
    if (auto ec = library.open(path))
        return std::unexpected(GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "Failed to load library '{}'. Err: '{}'",
                                                  path.string(), ec.message()));

    // Mode 2 picks GCInitLib and closes later, mode 3 picks GCInitLibShared and does not close,
    // and mode 0 leaves init null and skips initialisation.
    const char* init = mode == 1 || mode == 2   ? "GCInitLib"
                       : mode == 3 || mode == 4 ? "GCInitLibShared"
                                                : nullptr;
    if (init != nullptr) {
        if (auto error = run_init(library, path, init); error.code != 0)
            return std::unexpected(std::move(error));
    }
    const bool close_lib = mode == 2 || mode == 4;

    // The constructor is protected, so make_shared has to go through enable_make.
    return std::make_shared<enable_make<gentl_dll>>(std::move(library), path, close_lib, debug_count_objects);
}

// The macro expands to one initialiser per entry, using the entry's name both as member and as
// export name. Members are initialised in declaration order, so the entries must stay declared
// before library_: they read the library parameter, which library_ then moves from.
gentl_dll::gentl_dll(GenTL::Util::SharedLibrary library, std::filesystem::path path, bool close_lib,
                     bool debug_count_objects)
    :
#define GENTL_RESOLVE_ENTRY(name) name(resolve<P##name>(library, #name)),
    GENTL_FOR_EACH_ENTRY_POINT(GENTL_RESOLVE_ENTRY)
#undef GENTL_RESOLVE_ENTRY
    library_(std::move(library)),
    path_(std::move(path)),
    close_lib_(close_lib),
    debug_count_objects_(debug_count_objects)
{
}

gentl_dll::~gentl_dll()
{
    // A producer loaded in mode 1 or 3 is left initialised, since close_lib_ is false. A failure
    // can only be logged, as a destructor has no result to return.
    if (close_lib_ && GCCloseLib != nullptr) {
        GC_ERROR rc = GCCloseLib();
        if (rc != GenTL::GC_ERR_SUCCESS)
            GENTL_LOG(spdlog::level::err, "GCCloseLib returned {}, expected {}", rc, 0);
    }
    // Counting follows GCCloseLib so that objects released by closing are not reported, and it
    // needs the library still loaded.
    if (debug_count_objects_)
        DebugCountObjects();
    // The library is unloaded last, by its own destructor.
}

uint64_t gentl_dll::DebugCountObjects() const
{
    // A producer without the counter counts as 1000 left over.
    auto remaining = [&](const char* entry, const char* what) -> uint64_t {
        // Both counters share one signature, so the same function type serves for either name.
        auto count = resolve<PObjectTrackerCount>(library_, entry);
        if (count == nullptr) {
            GENTL_LOG(spdlog::level::err, "Failed to find {} function in producer", entry);
            return 1000;
        }
        uint64_t n = count();
        if (n != 0)
            GENTL_LOG(spdlog::level::err, "{} reported {} remaining {}", entry, n, what);
        return n;
    };
    // Three objects and no handles give 3; a producer lacking both counters gives 2000. Zero
    // therefore means both counters exist and read zero.
    uint64_t total = remaining("ObjectTrackerCount", "objects");
    total += remaining("HandleMapCount", "handles");
    return total;
}

// Asks for the text length with a null buffer, then calls again to fetch the text. Failures of
// GCGetLastError itself are returned as GC_ERR_ERROR with the code in the message, which avoids
// asking for the last error again.
GenTL::Error gentl_dll::last_error() const
{
    if (GCGetLastError == nullptr)
        return GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "GCGetLastError failed ({})",
                                  static_cast<int32_t>(GenTL::GC_ERR_NOT_IMPLEMENTED));
    GC_ERROR code = 0;
    size_t size = 0;
    if (GC_ERROR rc = GCGetLastError(&code, nullptr, &size); rc != GenTL::GC_ERR_SUCCESS)
        return GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "GCGetLastError failed ({})", rc);
    // Checked before the allocation, so an absurd length from the producer cannot demand a huge
    // string. A length equal to the limit is accepted.
    if (size > max_info_size)
        return GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "GCGetLastError failed ({})",
                                  static_cast<int32_t>(GenTL::GC_ERR_INVALID_VALUE));
    std::string text(size, '\0');
    if (GC_ERROR rc = GCGetLastError(&code, text.data(), &size); rc != GenTL::GC_ERR_SUCCESS)
        return GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "GCGetLastError failed ({})", rc);
    // The reported length includes the terminator: "hello" arrives as 6 bytes and is cut to 5.
    detail::strip_trailing_zeros(text);
    return GenTL::Error{code, std::move(text)};
}

GenTL::expected<std::string> gentl_dll::id() const { return gc_info(*this).string(GenTL::TL_INFO_ID); }
GenTL::expected<std::string> gentl_dll::vendor() const { return gc_info(*this).string(GenTL::TL_INFO_VENDOR); }
GenTL::expected<std::string> gentl_dll::model() const { return gc_info(*this).string(GenTL::TL_INFO_MODEL); }
GenTL::expected<std::string> gentl_dll::version() const { return gc_info(*this).string(GenTL::TL_INFO_VERSION); }
GenTL::expected<std::string> gentl_dll::tl_type() const { return gc_info(*this).string(GenTL::TL_INFO_TLTYPE); }
GenTL::expected<std::string> gentl_dll::name() const { return gc_info(*this).string(GenTL::TL_INFO_NAME); }
// The path as the producer reports it, whereas file_path() returns the one given to load.
GenTL::expected<std::string> gentl_dll::path_name() const
{
    return gc_info(*this).string(GenTL::TL_INFO_PATHNAME);
}
GenTL::expected<std::string> gentl_dll::display_name() const
{
    return gc_info(*this).string(GenTL::TL_INFO_DISPLAYNAME);
}
// The encoding is handed back as the producer's plain number, without mapping or a range check.
GenTL::expected<int32_t> gentl_dll::char_encoding() const
{
    return gc_info(*this).value<int32_t>(GenTL::TL_INFO_CHAR_ENCODING, GenTL::INFO_DATATYPE_INT32);
}
// Major and minor are separate reads, and either can fail on its own, so check both before
// comparing versions.
GenTL::expected<uint32_t> gentl_dll::gentl_version_major() const
{
    return gc_info(*this).value<uint32_t>(GenTL::TL_INFO_GENTL_VER_MAJOR, GenTL::INFO_DATATYPE_UINT32);
}
GenTL::expected<uint32_t> gentl_dll::gentl_version_minor() const
{
    return gc_info(*this).value<uint32_t>(GenTL::TL_INFO_GENTL_VER_MINOR, GenTL::INFO_DATATYPE_UINT32);
}

} // namespace GenTL::Consumer
