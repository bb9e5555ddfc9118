#pragma once

#include "gentl_consumer/gentl_error.h"
#include "gentl_consumer/gentl_port.h"

#include "genicam_parser/idevice_port.h"
#include "genicam_parser/igenicam_doc.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>

namespace GenTL::Consumer {

// A module's node map together with the device port its Port node is bound to:
// every register access of a feature becomes a read or write on the module's
// GenTL port. Destroying it destroys the document, so no node can reach a dead
// device port. Must go before the module whose handle its port uses is closed.
class gentl_genapi : public GenICam::IDevicePort {
public:
    // Fetches, parses and binds the port's document; nothing is left behind on failure.
    static GenTL::expected<std::unique_ptr<gentl_genapi>> loadDocument(gentl_port port);

    ~gentl_genapi() override;
    gentl_genapi(const gentl_genapi&) = delete;
    gentl_genapi& operator=(const gentl_genapi&) = delete;

    GenICam::expected<size_t> read(uint64_t address, void* buffer, size_t length, uint32_t flags) override;
    std::error_code write(uint64_t address, const void* data, size_t length, uint32_t flags) override;

    GenICam::IGenICamDoc* document() const noexcept { return document_.get(); }
    const gentl_port& port() const noexcept { return port_; }

    GenTL::expected<int64_t> integer(std::string_view name) const;
    GenTL::expected<int64_t> enumeration_value(std::string_view name) const;
    GenTL::Error execute_command(std::string_view name) const;

protected:
    gentl_genapi(gentl_port port, std::unique_ptr<GenICam::IGenICamDoc> document);

private:
    gentl_port port_;
    std::unique_ptr<GenICam::IGenICamDoc> document_;
};

} // namespace GenTL::Consumer
