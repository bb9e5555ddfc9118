#pragma once
// Stepping an integer selector through the indices it offers, whatever range a
// producer reports: the tool's scans of the devices of an interface and of the
// models of a firmware package.

#include <cstdint>
#include <functional>
#include <optional>

#include <ovkcore.hpp>

namespace ovkctrl {

// No walk takes more steps than this.
constexpr int64_t kMaxSelectorSteps = 4096;

enum class SelectorVisit {
    found, // the walk ends at this index
    next,  // go on with the next index
    end,   // the walk ends without a result
};

// Visits first, then each following index in the selector's own increment,
// while the index is within the selector's maximum and int32, for at most
// kMaxSelectorSteps indices. An unreadable maximum or increment, or an increment
// that is not positive, ends the walk. Returns the index visit found. The
// limits are read with err, which is cleared before each read.
std::optional<int64_t> walk_selector(const ovk::PropInteger& selector, int64_t first,
                                     const std::function<SelectorVisit(int64_t)>& visit, ovk::Error& err);

} // namespace ovkctrl
