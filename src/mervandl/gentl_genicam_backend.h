#pragma once
// The GenICam document of a GenTL module (transport layer, interface, device
// module or remote device) as a property map's backend.

#include <memory>

#include "common/genicam_backend.h"
#include "gentl_consumer/gentl_genapi.h"

namespace ovk::impl {

class GenTLGenICamBackend final : public GenICamBackend {
public:
    explicit GenTLGenICamBackend(std::unique_ptr<GenTL::Consumer::gentl_genapi> genapi) : genapi_(std::move(genapi)) {}

    GenICam::IGenICamDoc* document() override { return genapi_->document(); }
    GenTL::Consumer::gentl_genapi& genapi() const noexcept { return *genapi_; }

private:
    std::unique_ptr<GenTL::Consumer::gentl_genapi> genapi_;
};

} // namespace ovk::impl
