#pragma once
// The owner of one GenICam document under a property map.

#include <cstdint>
#include <memory>
#include <string_view>

#include "genicam_parser/igenicam_doc.h"
#include "mervandl/internal_error.h"

namespace ovk::impl {

class GenICamBackend {
public:
    virtual ~GenICamBackend() = default;

    // The same document for the backend's whole life; never null.
    virtual GenICam::IGenICamDoc* document() = 0;

    // Value access by node name, without property objects.
    result<int64_t> integer(std::string_view name);
    result<int64_t> enumeration_value(std::string_view name);
    InternalError execute_command(std::string_view name);
};

// A backend that owns a document built in memory (encoder settings, tests).
class DocumentBackend final : public GenICamBackend {
public:
    explicit DocumentBackend(std::unique_ptr<GenICam::IGenICamDoc> document) : document_(std::move(document)) {}
    GenICam::IGenICamDoc* document() override { return document_.get(); }

private:
    std::unique_ptr<GenICam::IGenICamDoc> document_;
};

} // namespace ovk::impl
