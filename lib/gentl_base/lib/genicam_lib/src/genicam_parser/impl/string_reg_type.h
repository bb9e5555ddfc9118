#pragma once
// StringReg: a text in a block of device memory, with a text cache of its own.

#include "genicam_parser/impl/address_eval.h"
#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_value.h"
#include "genicam_parser/impl/string_reg_cache.h"

namespace GenICam::impl {

class string_reg_type final : public node_base_impl_value, public implement_inode_IString<string_reg_type> {
public:
    // Register lengths above this are cut to it before anything is allocated.
    static constexpr uint64_t max_length = 64 * 1024;

    string_reg_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector&) override {}
    void invalidate_value() override { cache_.invalidate(); }
    void on_polling_due() override { invalidate_dependents(false); }

    expected<std::string> get_val(uint32_t flags) override;
    std::error_code set_val(std::string_view text, uint32_t flags) override;
    expected<int64_t> get_max_length(uint32_t flags) override;

private:
    expected<std::pair<uint64_t, size_t>> access_range(uint32_t flags);

    register_dyn_address address_;
    string_reg_cache cache_;
};

} // namespace GenICam::impl
