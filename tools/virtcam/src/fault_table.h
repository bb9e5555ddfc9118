// Injected faults of a scenario: an entry point that fails N times with a chosen
// code and text, or answers an information query in a broken way.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gentl/gentl_api.h"

namespace virtcam {

struct Fault {
  enum class Kind { Fail, WrongType, Unterminated, SingleNul, SizeChange, EmptyId, ZeroSize, Delay };

  std::string entry;                // entry point name, e.g. "DSQueueBuffer"
  std::optional<int64_t> command;   // information command (or index) the fault is limited to
  std::string module;               // module id the fault is limited to (empty: any)
  Kind kind = Kind::Fail;
  GenTL::GC_ERROR code = GenTL::GC_ERR_ERROR;
  std::string text;
  int32_t type = -1;                // reported data type for WrongType (-1: a mismatching one)
  int64_t delta = -1;               // size change of the second answer for SizeChange
  int64_t delay_ms = 0;             // how long a Delay fault holds the call before it goes on
  int64_t skip = 0;                 // matching calls that pass before the fault strikes
  int64_t count = -1;               // strikes, -1 for ever

  int64_t seen = 0;
  int64_t struck = 0;
};

class FaultTable {
 public:
  void load(const nlohmann::json& list);
  void clear();

  // The fault that applies to this call, counted as struck. `counts` is false for
  // the size query of a two-call read, so that a fault of the read covers both calls.
  std::optional<Fault> match(std::string_view entry, int64_t command, std::string_view module, bool counts = true);

  // Raise a Fail fault of this entry point, if one applies; a Delay fault sleeps instead.
  void check(std::string_view entry, int64_t command = -1, std::string_view module = {});
  // Whether any fault is set: without one, check and match find nothing.
  bool armed() const { return armed_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::vector<Fault> faults_;
  std::atomic<bool> armed_{false};
};

}  // namespace virtcam
