#pragma once
// An IntReg or FloatReg (Base) whose address or length comes from other nodes.

#include "genicam_parser/impl/address_eval.h"

namespace GenICam::impl {

template <class Base>
class reg_dyn_address final : public Base {
public:
    using Base::Base;

    expected<std::pair<int64_t, uint64_t>> address_and_length(uint32_t flags) override
    {
        return address_.eval(flags);
    }
    uint64_t limit_length() override { return address_.limit_length(); }

protected:
    void resolve_address(document_services& services, const pugi::xml_node& xml) override
    {
        address_.resolve_references(services, xml, *this);
    }

private:
    register_dyn_address address_;
};

} // namespace GenICam::impl
