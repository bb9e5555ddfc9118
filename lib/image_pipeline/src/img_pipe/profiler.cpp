#include "img_pipe/profiler.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace img_pipe {
namespace {

thread_local profiler_context* thread_context = nullptr;

constexpr size_t max_records = 128;
constexpr size_t max_slots = 32;
constexpr size_t max_name = 127;

}  // namespace

profiler_context* get_profiler_context() { return thread_context; }

profiler_context* set_profiler_context(profiler_context* context) {
  profiler_context* previous = thread_context;
  thread_context = context;
  return previous;
}

bool has_profiler_context() { return thread_context != nullptr; }

profiler_context* create_profiler_context() {
  auto* ctx = new profiler_context;
  std::memset(static_cast<void*>(ctx), 0, sizeof(*ctx));
  return ctx;
}

void destroy_profiler_context(profiler_context* context) { delete context; }

void reset_profiler_context(profiler_context* context) {
  if (context == nullptr) return;
  for (auto& r : context->records) {
    std::fill(std::begin(r.children), std::end(r.children), nullptr);
    r.count = 0;
    r.total_us = 0;
  }
  context->record_count = 0;
  std::fill(std::begin(context->top_level), std::end(context->top_level), nullptr);
}

int64_t profiler_now_us() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec) / 1000;
}

profiler_record* profiler_enter(profiler_context* context, size_t name_length, const char* name) {
  if (context == nullptr) return nullptr;
  const int64_t now = profiler_now_us();
  profiler_record* const parent = context->current;
  profiler_record** slots = parent != nullptr ? parent->children : context->top_level;
  for (size_t i = 0; i < max_slots; ++i) {
    profiler_record* r = slots[i];
    if (r != nullptr) {
      if (r->name_length == name_length && std::memcmp(r->name, name, name_length) == 0) {
        r->start_us = now;
        context->current = r;
        return r;
      }
      continue;
    }
    // All records in use: the scope is not recorded (rather than writing past them).
    if (context->record_count >= max_records) return nullptr;
    profiler_record* fresh = &context->records[context->record_count++];
    const size_t n = std::min(name_length, max_name);
    std::memcpy(fresh->name, name, n);
    fresh->name_length = n;
    fresh->parent = parent;
    fresh->start_us = now;
    fresh->total_us = 0;
    fresh->count = 0;
    std::fill(std::begin(fresh->children), std::end(fresh->children), nullptr);
    slots[i] = fresh;
    context->current = fresh;
    return fresh;
  }
  return nullptr;
}

void profiler_leave(profiler_record* record) {
  profiler_context* ctx = thread_context;
  if (ctx == nullptr || record == nullptr) return;
  const int64_t now = profiler_now_us();
  record->count += 1;
  record->total_us += now - record->start_us;
  ctx->current = record->parent;
}

std::vector<profiler_entry> flatten_profiler_record(const profiler_record* record, int depth) {
  std::vector<profiler_entry> list;
  if (record == nullptr) return list;
  list.push_back({std::string(record->name, record->name_length), record->total_us, 0, record->count, depth});
  int64_t children_total = 0;
  for (const profiler_record* child : record->children) {
    if (child == nullptr) break;
    auto sub = flatten_profiler_record(child, depth + 1);
    list.insert(list.end(), std::make_move_iterator(sub.begin()), std::make_move_iterator(sub.end()));
    children_total += child->total_us;
  }
  list.front().self_us = record->total_us - children_total;
  return list;
}

std::vector<std::vector<profiler_entry>> profiler_report(const profiler_context* context) {
  std::vector<std::vector<profiler_entry>> report;
  if (context == nullptr) return report;
  for (const profiler_record* r : context->top_level) {
    if (r == nullptr) break;
    report.push_back(flatten_profiler_record(r, 0));
  }
  return report;
}

}  // namespace img_pipe
