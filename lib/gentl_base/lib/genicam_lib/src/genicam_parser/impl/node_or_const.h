#pragma once
// A value that is absent, a constant, or read from a linked node (Min/pMin,
// Max/pMax, Inc/pInc, Length/pLength, CommandValue/pCommandValue ...).

#include <cstdint>
#include <type_traits>

#include <pugixml.hpp>

#include "genicam_parser/impl/value_eval.h"

namespace GenICam::impl {

template <class T>
class node_or_const {
    static_assert(std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t> || std::is_same_v<T, double>);

public:
    enum class tag : uint8_t { absent = 0, node = 1, constant = 2 };

    bool present() const noexcept { return tag_ != tag::absent; }
    tag kind() const noexcept { return tag_; }
    INode* node() const noexcept { return tag_ == tag::node ? node_ : nullptr; }
    T constant() const noexcept { return constant_; }

    void set_constant(T v) noexcept
    {
        tag_ = tag::constant;
        constant_ = v;
    }
    void set_node(INode* n) noexcept
    {
        tag_ = tag::node;
        node_ = n;
    }

    // Reads the element pair; a linked node gets owner as its dependent. Integer
    // holders round a floating constant half away from zero.
    bool resolve(const document_services& services, const pugi::xml_node& xml, const xml_name& constant_element,
                 const xml_name& link_element, INode& owner)
    {
        auto r = resolve_link_or_value(services, xml, constant_element, link_element);
        if (!r)
            return false;
        if (r->first) {
            set_node(r->first);
            add_dependent(*r->first, owner);
        } else if constexpr (std::is_same_v<T, double>) {
            set_constant(r->second.to_double());
        } else {
            set_constant(static_cast<T>(r->second.to_int64()));
        }
        return true;
    }

    // The value; absent gives not_implemented.
    expected<T> eval(uint32_t flags) const
    {
        switch (tag_) {
        case tag::constant: return constant_;
        case tag::node:
            if constexpr (std::is_same_v<T, double>)
                return get_eval_val<double>(*node_, flags);
            else if constexpr (std::is_same_v<T, uint64_t>)
                return get_eval_val_uint64(*node_, flags);
            else
                return get_eval_val<long int>(*node_, flags);
        default: return make_unexpected(engine_error_code::not_implemented);
        }
    }

private:
    tag tag_ = tag::absent;
    INode* node_ = nullptr;
    T constant_{};
};

} // namespace GenICam::impl
