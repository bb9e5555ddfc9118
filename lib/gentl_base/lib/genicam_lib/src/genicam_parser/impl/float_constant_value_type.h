#pragma once
// Float with a Value element and ImposedAccessMode RO: a read-only constant that
// answers reads without any access check.

#include "genicam_parser/impl/implement_inode_Float_type.h"
#include "genicam_parser/impl/node_base_impl_dependent_cache.h"

namespace GenICam::impl {

class float_constant_value_type final : public node_base_impl_dependent_cache,
                                        public implement_inode_Float_type<float_constant_value_type> {
public:
    float_constant_value_type(document_services& services, const pugi::xml_node& xml)
        : node_base_impl_dependent_cache(services, xml)
    {
    }

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector&) override {}

    std::error_code set_val(double, uint32_t) override
    {
        return make_error_code(engine_error_code::access_denied);
    }
    expected<double> get_val(uint32_t) override { return value_; }

private:
    double value_ = 0.0;
};

} // namespace GenICam::impl
