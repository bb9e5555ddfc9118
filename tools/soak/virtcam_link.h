#pragma once
// The virtual camera's own side: its run-time control and its buffer
// bookkeeping, reached through the producer file the library loads too.

#include <string>

#include <gentl/gentl_api.h>

namespace soak {

class VirtcamLink {
public:
    explicit VirtcamLink(const std::string& cti_path);
    ~VirtcamLink();
    VirtcamLink(const VirtcamLink&) = delete;
    VirtcamLink& operator=(const VirtcamLink&) = delete;

    bool ok() const { return control_ != nullptr && counts_ != nullptr; }
    const std::string& error() const { return error_; }

    // GC_ERR_SUCCESS or the producer's code.
    int control(const std::string& json_command) const;
    GenTL::VIRTCAM_BUFFER_COUNTS buffer_counts() const;

private:
    void* handle_ = nullptr;
    GenTL::GC_ERROR (*control_)(const char*) = nullptr;
    GenTL::PBufferCounts counts_ = nullptr;
    std::string error_;
};

} // namespace soak
