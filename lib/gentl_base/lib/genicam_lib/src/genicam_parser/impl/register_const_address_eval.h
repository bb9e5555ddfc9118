#pragma once
// Address and length of a register whose address is constant.

#include <cstdint>

#include <pugixml.hpp>

namespace GenICam::impl {

// The sum of every parsable Address child (wrapping); bad ones are logged.
int64_t get_element_const_address_sum(const pugi::xml_node& xml);

class register_const_address_eval {
public:
    register_const_address_eval() = default;
    explicit register_const_address_eval(const pugi::xml_node& xml);

    int64_t address() const noexcept { return address_; }
    uint64_t length() const noexcept { return length_; }

private:
    int64_t address_ = 0;
    uint64_t length_ = 0;
};

} // namespace GenICam::impl
