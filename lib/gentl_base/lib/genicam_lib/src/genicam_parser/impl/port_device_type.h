/*
 * Declares the node that ends the path from register nodes to memory, with two ways in. The
 * register_type class calls the plain IPort read and write, while register_accessor calls
 * cached_read and cached_write and passes its own caching mode each time, so nodes with different
 * modes share the single cache_ held here. The state of a binding is split over device_port_,
 * span_ and read_only_.
 */
#pragma once
// Port: the way from the node graph to device memory. Bound to a device port,
// to a writable span or to a read-only span (chunk and event data), and home of
// the register cache.

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_value.h"
#include "genicam_parser/impl/node_or_const.h"
#include "genicam_parser/impl/port_reg_interface.h"
#include "genicam_parser/impl/register_cache.h"

namespace GenICam::impl {

class port_device_type final : public node_base_impl_value,
                               public implement_inode<port_device_type, IPort>,
                               public port_reg_interface {
public:
    port_device_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    // Empty on purpose: the Port reports no value sources to the collector.
    void collect_value_sources(dependency_collector&) override {}

    // ---- IPort ----
    expected<size_t> read(uint64_t address, std::byte* buffer, size_t length, uint32_t flags) override;
    std::error_code write(uint64_t address, const std::byte* data, size_t length, uint32_t flags) override;
    std::error_code bind(std::span<std::byte> memory, bind_flags flags) override;
    std::error_code bind_readonly(std::span<const std::byte> memory, bind_flags flags) override;
    std::error_code bind(IDevicePort* device_port, bind_flags flags) override;
    void unbind(bind_flags flags) override;
    bool is_bound() override;
    expected<int64_t> get_chunk_id(uint32_t flags) override;

    // ---- register cache ----
    std::error_code cached_write(CachingMode_t mode, uint64_t address, const std::byte* data, size_t length,
                                 uint32_t flags) override;
    std::error_code cached_read(CachingMode_t mode, uint64_t address, std::byte* buffer, size_t length,
                                uint32_t flags) override;
    void invalidate_range(uint64_t address, uint64_t length) override;

private:
    // Where data points into owned, a memberwise copy would leave it aimed at the original's
    // buffer, so this struct is not one to copy freely.
    struct span_binding {
        std::byte* data = nullptr;
        std::size_t size = 0;
        std::vector<std::byte> owned;
    };

    // The pointer is non-const even though bind_readonly receives const bytes, so the read_only
    // argument has to carry that restriction.
    std::error_code bind_span(std::byte* data, std::size_t size, bool read_only, bind_flags flags);
    void after_binding_change(bind_flags flags);
    // Offset into the bound span for an access, or index_out_of_range.
    expected<std::size_t> span_offset(uint64_t address, std::size_t length, std::size_t size) const;


    node_or_const<int64_t> chunk_id_;
    bool cache_chunk_data_ = false;

    // A shared mutex lets several accesses hold the binding at once while a change of binding
    // takes it exclusively.
    std::shared_mutex binding_lock_;
    bool read_only_ = false;
    std::atomic<bool> caching_enabled_{true};
    // A raw pointer: destroying this node does not delete the device port.
    IDevicePort* device_port_ = nullptr;
    std::unique_ptr<span_binding> span_;

    register_cache cache_;
};

} // namespace GenICam::impl
