#pragma once
// A list of IEval pointers, each held once, in the order of their first addition,
// with N slots inside the object. Long lists (a Port with thousands of registers)
// get a hash index so that building stays linear in the node count.

#include <cstddef>
#include <memory>
#include <span>

#include "genicam_parser/impl/eval_pointer_set.h"
#include "genicam_parser/math_parser/inline_vector.h"

namespace GenICam::impl {

class IEval;

template <std::size_t N>
class unique_eval_list {
public:
    // false when the node is already listed.
    bool add(IEval* node)
    {
        if (index_) {
            if (!index_->insert(node))
                return false;
        } else {
            for (IEval* e : items_)
                if (e == node)
                    return false;
            if (items_.size() >= index_threshold) {
                index_ = std::make_unique<eval_pointer_set>();
                for (IEval* e : items_)
                    index_->insert(e);
                index_->insert(node);
            }
        }
        if (!items_.push_back(node))
            throw std::bad_alloc();
        return true;
    }

    std::span<IEval* const> span() const noexcept { return {items_.data(), items_.size()}; }
    std::size_t size() const noexcept { return items_.size(); }

private:
    static constexpr std::size_t index_threshold = 32;
    math_parser::inline_vector<IEval*, N> items_;
    std::unique_ptr<eval_pointer_set> index_;
};

} // namespace GenICam::impl
