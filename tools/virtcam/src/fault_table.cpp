/*
 * Keeps a scenario's list of faults and decides which of them, if any, strikes a given call. load
 * replaces the list, match picks the first applicable fault and advances its counters, and check
 * also acts on it by sleeping or throwing. The list and its counters are guarded by mutex_, while
 * the atomic armed_ lets calls skip the lock when no faults are set.
 */
#include "fault_table.h"

#include <chrono>
#include <thread>

#include "gc_error.h"

namespace virtcam {

namespace {

Fault::Kind parse_kind(const std::string& s) {
  if (s == "fail") return Fault::Kind::Fail;
  if (s == "wrong_type") return Fault::Kind::WrongType;
  if (s == "unterminated") return Fault::Kind::Unterminated;
  if (s == "single_nul") return Fault::Kind::SingleNul;
  if (s == "size_change") return Fault::Kind::SizeChange;
  if (s == "empty_id") return Fault::Kind::EmptyId;
  if (s == "zero_size") return Fault::Kind::ZeroSize;
  if (s == "delay") return Fault::Kind::Delay;
  fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown fault kind '" + s + "'");
}

}  // namespace

void FaultTable::load(const nlohmann::json& list) {
  // Built aside, so an entry that fails to parse throws before the current table is touched.
  std::vector<Fault> faults;
  for (const auto& j : list) {
    Fault f;
    f.entry = j.at("entry").get<std::string>();
    if (j.contains("command")) f.command = j.at("command").get<int64_t>();
    f.module = j.value("module", std::string{});
    f.kind = parse_kind(j.value("kind", std::string{"fail"}));
    f.code = j.value("code", int32_t{GenTL::GC_ERR_ERROR});
    f.text = j.value("text", std::string{});
    f.type = j.value("type", int32_t{-1});
    f.delta = j.value("delta", int64_t{-1});
    f.delay_ms = j.value("delay_ms", int64_t{0});
    f.skip = j.value("skip", int64_t{0});
    f.count = j.value("count", int64_t{-1});
    faults.push_back(std::move(f));
  }
  std::lock_guard lock(mutex_);
  faults_ = std::move(faults);
  armed_.store(!faults_.empty(), std::memory_order_release);
}

void FaultTable::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  armed_.store(false, std::memory_order_release);
}

std::optional<Fault> FaultTable::match(std::string_view entry, int64_t command, std::string_view module,
                                       bool counts) {
  if (!armed_.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (auto& f : faults_) {
    if (f.entry != entry) continue;
    if (f.command && *f.command != command) continue;
    if (!f.module.empty() && f.module != module) continue;
    // A negative count means no limit. A spent fault is passed over, giving later entries their
    // turn.
    if (f.count >= 0 && f.struck >= f.count) continue;
    // A failing call and a wrong data type end the read at once; the other
    // kinds show only in the answer that carries the data.
    const bool counted = counts || f.kind == Fault::Kind::Fail || f.kind == Fault::Kind::WrongType;
    // With skip 2 and count 1, two counted calls pass, the third is struck and later ones pass
    // again.
    if (f.seen < f.skip) {
      if (counted) ++f.seen;
      continue;
    }
    if (counted) ++f.struck;
    return f;
  }
  return std::nullopt;
}

void FaultTable::check(std::string_view entry, int64_t command, std::string_view module) {
  if (!armed_.load(std::memory_order_acquire)) return;
  auto f = match(entry, command, module);
  // match has released the lock by now, so the sleep does not hold up other threads.
  if (f && f->kind == Fault::Kind::Delay) std::this_thread::sleep_for(std::chrono::milliseconds(f->delay_ms));
  if (f && f->kind == Fault::Kind::Fail) fail(f->code, f->text);
}

}  // namespace virtcam
