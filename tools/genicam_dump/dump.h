#pragma once
// genicam-dump's table: one line per node of a document, sorted by name, with
// seven TAB-separated columns: name, kind, access, value, min, max, inc. A read
// that fails prints ERR and the engine's error code ("ERR 0x80000111").
// Commands are never executed.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "genicam_parser/genicam_document.h"
#include "genicam_parser/genicam_error.h"

namespace genicam_dump {

// A register space in memory: every byte 0 until written.
class memory_space final : public GenICam::IDevicePort {
public:
    GenICam::expected<size_t> read(uint64_t address, void* buffer, size_t length, uint32_t flags) override;
    std::error_code write(uint64_t address, const void* data, size_t length, uint32_t flags) override;

private:
    std::mutex lock_;
    std::map<uint64_t, std::byte> bytes_;
};

// Binds every Port of the document to the space and returns the table.
std::string dump(GenICam::IGenICamDoc& doc, memory_space& space);

} // namespace genicam_dump
