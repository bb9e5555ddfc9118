/*
 * Loads the producer file, looks up its two entry points and forwards calls to them. A failed load
 * or lookup leaves a message in error_ and makes ok() false. The calls then still work: control()
 * returns GC_ERR_ERROR and buffer_counts() returns zeros for an entry point that is absent.
 */
#include "virtcam_link.h"

#include <dlfcn.h>

namespace soak {

VirtcamLink::VirtcamLink(const std::string& cti_path)
{
    handle_ = ::dlopen(cti_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = ::dlerror();
        return;
    }
    // dlsym gives null for a name it doesn't find, which ok() tests for.
    control_ = reinterpret_cast<GenTL::GC_ERROR (*)(const char*)>(::dlsym(handle_, "VirtcamControl"));
    counts_ = reinterpret_cast<GenTL::PBufferCounts>(::dlsym(handle_, "BufferCounts"));
    if (!ok())
        error_ = cti_path + " lacks VirtcamControl or BufferCounts";
}

VirtcamLink::~VirtcamLink()
{
    if (handle_ != nullptr)
        ::dlclose(handle_);
}

int VirtcamLink::control(const std::string& json_command) const
{
    return control_ != nullptr ? control_(json_command.c_str()) : GenTL::GC_ERR_ERROR;
}

GenTL::VIRTCAM_BUFFER_COUNTS VirtcamLink::buffer_counts() const
{
    GenTL::VIRTCAM_BUFFER_COUNTS c{};
    if (counts_ != nullptr)
        counts_(&c);
    return c;
}

} // namespace soak
