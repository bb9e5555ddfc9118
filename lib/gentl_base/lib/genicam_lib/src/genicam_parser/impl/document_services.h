#pragma once
// GenICam::impl::document_services: what a node receives from its document.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "genicam_parser/inode.h"

namespace GenICam::impl {

class IEval;

class document_services {
public:
    virtual INode* find_node(std::string_view name) const = 0;
    virtual void register_event_node(uint64_t event_id, IEval* node) = 0;
    // Allocator over the document's arena: storage that lives as long as the document.
    virtual std::pmr::polymorphic_allocator<std::byte>& get_memory_resource() const = 0;
    virtual void add_polled_node(IEval* node, uint64_t period_ms, INode* block_polling_node) = 0;
    virtual void key_changed(IEval* node) = 0;
    // Creation option: IntReg and FloatReg without Cachable default to NoCache.
    virtual bool no_caching_by_default() const = 0;

protected:
    ~document_services() = default;
};

} // namespace GenICam::impl
