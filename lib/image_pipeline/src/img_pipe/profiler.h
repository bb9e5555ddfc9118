#pragma once

// Per-thread timing of the pipeline's named operations. Nothing is recorded
// unless a program installs a context on the thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace img_pipe {

struct profiler_record {
  char name[128];
  uint64_t name_length;  // at most 127
  profiler_record* parent;
  int64_t total_us;
  int32_t count;
  profiler_record* children[32];
  int64_t start_us;
};

struct profiler_context {
  uint64_t record_count;
  profiler_record records[128];
  profiler_record* top_level[32];
  profiler_record* current;
};

struct profiler_entry {
  std::string name;
  int64_t total_us = 0;
  int64_t self_us = 0;
  int32_t count = 0;
  int32_t depth = 0;
};

profiler_context* get_profiler_context();
profiler_context* set_profiler_context(profiler_context* context);
bool has_profiler_context();
profiler_context* create_profiler_context();
void destroy_profiler_context(profiler_context* context);
void reset_profiler_context(profiler_context* context);
int64_t profiler_now_us();

// Opens a scope; null when it cannot be recorded (no free slot or record).
profiler_record* profiler_enter(profiler_context* context, size_t name_length, const char* name);
void profiler_leave(profiler_record* record);

std::vector<profiler_entry> flatten_profiler_record(const profiler_record* record, int depth);
std::vector<std::vector<profiler_entry>> profiler_report(const profiler_context* context);

// Scope guard of a named operation: one thread-local read when no context is installed.
class profiler_scope {
 public:
  explicit profiler_scope(std::string_view name) {
    if (profiler_context* ctx = get_profiler_context()) record_ = profiler_enter(ctx, name.size(), name.data());
  }
  ~profiler_scope() {
    if (record_ != nullptr) profiler_leave(record_);
  }
  profiler_scope(const profiler_scope&) = delete;
  profiler_scope& operator=(const profiler_scope&) = delete;

 private:
  profiler_record* record_ = nullptr;
};

}  // namespace img_pipe
