/*
 * Wraps dlopen, dlsym and dlclose around one handle, with null meaning closed; open and move
 * assignment release the old library first.
 */
#include "gentl_consumer/shared_library.h"

#include <dlfcn.h>

#include <cerrno>

namespace GenTL::Util {

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

std::error_code SharedLibrary::open(const std::filesystem::path& path)
{
    close();
    // Discards an older loader message, so a later dlerror() reports this dlopen.
    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW);
    if (handle_ == nullptr)
        return std::make_error_code(std::errc::executable_format_error);
    return {};
}

int SharedLibrary::close()
{
    if (handle_ == nullptr)
        return 0;
    int rc = dlclose(handle_);
    // Cleared even if dlclose fails, so a second close does nothing.
    handle_ = nullptr;
    return rc;
}

void* SharedLibrary::symbol(const char* name) const
{
    dlerror();
    return dlsym(handle_, name);
}

} // namespace GenTL::Util
