/*
 * Hands an answer to the caller by the two-call size protocol and applies scenario faults on the
 * way. Both public writers end in write_bytes, which bends the bytes first and then reports type,
 * size and content, so a size query and a read given the same fault work from the same bent
 * length.
 */
#include "info_value.h"

#include "gc_error.h"

namespace virtcam {

namespace {

void apply_content_fault(std::string& bytes, GenTL::INFO_DATATYPE type, const std::optional<Fault>& fault) {
  if (!fault) return;
  if (fault->kind == Fault::Kind::Unterminated && type == GenTL::INFO_DATATYPE_STRING) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    // push_back, not assigning "?": g++ 12 warns (-Wrestrict) on the inlined copy.
    if (bytes.empty()) bytes.push_back('?');
  } else if (fault->kind == Fault::Kind::SingleNul && type == GenTL::INFO_DATATYPE_STRING) {
    // One terminator where a list needs two.
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    bytes.push_back('\0');
  } else if (fault->kind == Fault::Kind::EmptyId) {
    // The length stays as it was, so only the content is wrong.
    bytes.assign(bytes.size(), '\0');
  } else if (fault->kind == Fault::Kind::ZeroSize) {
    bytes.clear();
  }
}

void write_bytes(std::string bytes, GenTL::INFO_DATATYPE type, GenTL::INFO_DATATYPE* piType, void* pBuffer,
                 size_t* piSize, const std::optional<Fault>& fault) {
  if (!piSize) fail(GenTL::GC_ERR_INVALID_PARAMETER, "piSize is NULL");
  apply_content_fault(bytes, type, fault);
  if (piType) {
    GenTL::INFO_DATATYPE reported = type;
    if (fault && fault->kind == Fault::Kind::WrongType)
      reported = fault->type >= 0 ? fault->type
                                  : (type == GenTL::INFO_DATATYPE_STRING ? GenTL::INFO_DATATYPE_UINT64
                                                                         : GenTL::INFO_DATATYPE_STRING);
    *piType = reported;
  }
  // The type has been stored by now, so a size query and a call with too small a buffer report it
  // too.
  const size_t required = bytes.size();
  if (!pBuffer) {
    *piSize = required;
    return;
  }
  if (*piSize < required) {
    *piSize = required;
    fail(GenTL::GC_ERR_BUFFER_TOO_SMALL, "Buffer too small, " + std::to_string(required) + " bytes required");
  }
  std::memcpy(pBuffer, bytes.data(), required);
  // SizeChange touches only the reported size: with 8 bytes and a delta of -1, all 8 are copied
  // and 7 is reported.
  size_t reported = required;
  if (fault && fault->kind == Fault::Kind::SizeChange)
    reported = static_cast<size_t>(static_cast<int64_t>(required) + fault->delta);
  *piSize = reported;
}

}  // namespace

void write_info(const InfoValue& value, GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize,
                const std::optional<Fault>& fault) {
  write_bytes(value.bytes, value.type, piType, pBuffer, piSize, fault);
}

// The terminator counts towards the size, so the id "cam0" needs 5 bytes.
void write_id(std::string_view id, char* pBuffer, size_t* piSize, const std::optional<Fault>& fault) {
  std::string bytes(id);
  bytes.push_back('\0');
  write_bytes(std::move(bytes), GenTL::INFO_DATATYPE_STRING, nullptr, pBuffer, piSize, fault);
}

}  // namespace virtcam
