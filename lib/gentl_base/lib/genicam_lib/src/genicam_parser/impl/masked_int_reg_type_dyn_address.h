#pragma once
// MaskedIntReg whose address comes from other nodes.

#include "genicam_parser/impl/address_eval.h"
#include "genicam_parser/impl/masked_int_reg_type_base.h"

namespace GenICam::impl {

class masked_int_reg_type_dyn_address final : public masked_int_reg_type_base {
public:
    using masked_int_reg_type_base::masked_int_reg_type_base;

    expected<int64_t> address(uint32_t flags) override { return address_.calc_address(length_, flags); }

protected:
    void resolve_address(document_services& services, const pugi::xml_node& xml) override
    {
        address_.resolve_references(services, xml, *this);
    }

private:
    address_eval address_;
};

} // namespace GenICam::impl
