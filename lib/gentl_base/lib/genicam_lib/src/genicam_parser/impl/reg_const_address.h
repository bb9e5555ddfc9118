#pragma once
// An IntReg or FloatReg (Base) whose Address and Length are constants.

#include "genicam_parser/impl/register_const_address_eval.h"

namespace GenICam::impl {

template <class Base>
class reg_const_address final : public Base {
public:
    reg_const_address(document_services& services, const pugi::xml_node& xml) : Base(services, xml), address_(xml)
    {
    }

    expected<std::pair<int64_t, uint64_t>> address_and_length(uint32_t) override
    {
        return std::pair{address_.address(), address_.length()};
    }
    uint64_t limit_length() override { return address_.length(); }

private:
    register_const_address_eval address_;
};

} // namespace GenICam::impl
