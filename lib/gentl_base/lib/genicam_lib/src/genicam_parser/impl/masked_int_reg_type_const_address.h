#pragma once
// MaskedIntReg whose address is the constant sum of its Address elements.

#include "genicam_parser/impl/masked_int_reg_type_base.h"
#include "genicam_parser/impl/register_const_address_eval.h"

namespace GenICam::impl {

class masked_int_reg_type_const_address final : public masked_int_reg_type_base {
public:
    masked_int_reg_type_const_address(document_services& services, const pugi::xml_node& xml)
        : masked_int_reg_type_base(services, xml), address_(get_element_const_address_sum(xml))
    {
    }

    expected<int64_t> address(uint32_t) override { return address_; }

private:
    int64_t address_;
};

} // namespace GenICam::impl
