/*
 * Gives a register node its raw byte interface: callers pass a buffer and its length, and the node
 * holds an address evaluator and a port pointer to reach the device. No bytes are stored among its
 * fields, so a due poll has nothing of its own to drop and just invalidates the dependents.
 */
#pragma once
// Register: a block of device bytes of any length, read and written raw and
// past the register cache.

#include "genicam_parser/impl/address_eval.h"
#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_value.h"

namespace GenICam::impl {

class register_type final : public node_base_impl_value, public implement_inode_IRegister<register_type> {
public:
    register_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector&) override {}
    void on_polling_due() override { invalidate_dependents(false); }

    // Looked up in the XML at each call and not stored, so the document behind xml_ has to outlive
    // the node.
    std::optional<uint64_t> get_polling_time() override { return get_element_PollingTime(xml_); }
    std::error_code get_val(std::byte* buffer, size_t length, uint32_t flags) override;
    std::error_code set_val(const std::byte* data, size_t length, uint32_t flags) override;
    expected<int64_t> get_address(uint32_t flags) override;
    expected<int64_t> get_length(uint32_t flags) override;

private:
    expected<std::pair<int64_t, uint64_t>> checked_range(size_t length, uint32_t flags);

    register_dyn_address address_;
    IPort* port_ = nullptr;
};

} // namespace GenICam::impl
