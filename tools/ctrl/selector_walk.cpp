/*
 * Steps an index through a selector, asking the visitor at each one and reading both limits afresh
 * on every pass.
 */
#include "selector_walk.h"

namespace ovkctrl {

std::optional<int64_t> walk_selector(const ovk::PropInteger& selector, int64_t first,
                                     const std::function<SelectorVisit(int64_t)>& visit, ovk::Error& err)
{
    int64_t index = first;
    for (int64_t step = 0; step < kMaxSelectorSteps; ++step) {
        err.set(0, {});
        const int64_t maximum = selector.maximum(err);
        if (err.code() != 0 || index > maximum)
            return std::nullopt;
        switch (visit(index)) {
        case SelectorVisit::found: return index;
        case SelectorVisit::end: return std::nullopt;
        case SelectorVisit::next: break;
        }
        err.set(0, {});
        const int64_t increment = selector.increment(err);
        // Comparing against INT32_MAX minus the increment tests the next index before the
        // addition: with increment 4, index 2147483644 ends the walk.
        if (err.code() != 0 || increment <= 0 || index > INT32_MAX - increment)
            return std::nullopt;
        index += increment;
    }
    return std::nullopt;
}

} // namespace ovkctrl
