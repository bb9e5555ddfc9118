#include "gc_error.h"

namespace virtcam {

LastError& last_error() {
  thread_local LastError error;
  return error;
}

GenTL::GC_ERROR set_last_error(GenTL::GC_ERROR code, std::string text) {
  auto& e = last_error();
  e.code = code;
  e.text = std::move(text);
  return code;
}

}  // namespace virtcam
