// Failures inside the producer travel as exceptions up to the C entry point,
// which turns them into the thread's last error and the returned code.
#pragma once

#include <stdexcept>
#include <string>

#include "gentl/gentl_api.h"

namespace virtcam {

class GCError : public std::exception {
 public:
  GCError(GenTL::GC_ERROR code, std::string text) : code_(code), text_(std::move(text)) {}
  GenTL::GC_ERROR code() const noexcept { return code_; }
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  GenTL::GC_ERROR code_;
  std::string text_;
};

[[noreturn]] inline void fail(GenTL::GC_ERROR code, std::string text) { throw GCError(code, std::move(text)); }

// Per-thread last error, as GCGetLastError reports it. Kept in a table by thread
// id rather than in thread-local storage: thread-local objects of a library that
// is loaded and unloaded repeatedly are fragile (destructors pin the library,
// and some runtimes reuse stale blocks after an unload).
struct LastError {
  GenTL::GC_ERROR code = GenTL::GC_ERR_SUCCESS;
  std::string text;
};
LastError last_error();
GenTL::GC_ERROR set_last_error(GenTL::GC_ERROR code, std::string text);
void init_last_errors();

}  // namespace virtcam
