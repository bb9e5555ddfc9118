/*
 * Keeps one last error per thread in a mutex-guarded map keyed by thread id; a thread that has
 * recorded nothing reads a default LastError, which means success.
 */
#include "gc_error.h"

#include <mutex>
#include <thread>
#include <unordered_map>

namespace virtcam {

namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<std::thread::id, LastError> errors;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

void init_last_errors() { table(); }

LastError last_error() {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.errors.find(std::this_thread::get_id());
  return it == t.errors.end() ? LastError{} : it->second;
}

// Hands the code back so a caller can record and return it in one expression.
GenTL::GC_ERROR set_last_error(GenTL::GC_ERROR code, std::string text) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  auto& e = t.errors[std::this_thread::get_id()];
  e.code = code;
  e.text = std::move(text);
  return code;
}

}  // namespace virtcam
