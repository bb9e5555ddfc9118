/*
 * Carries register reads and writes to the bound target, which is a device port or a span of
 * memory, borrowed or copied. Transfers hold binding_lock_ shared while bind and unbind take it
 * exclusively, so the target cannot change in the middle of a transfer. cached_read and
 * cached_write sit on top and keep values of up to eight bytes in cache_. After a change of
 * binding, the caller's flags decide whether that cache is cleared and the dependents are
 * invalidated.
 */
#include "genicam_parser/impl/port_device_type.h"

#include <algorithm>
#include <cstring>

#include "genicam_parser/impl/eval_effects.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {
namespace {

// With a span bound, an eight-byte read at the first address gives the size of the span and at the
// second gives 0. write has no such case and range-checks both like any other address.
constexpr uint64_t span_size_address = 0x7FFFFFFFFFFFFFF0ull;
constexpr uint64_t span_zero_address = 0x7FFFFFFFFFFFFFFFull;


} // namespace

port_reg_interface* to_port_reg_interface(INode* port)
{
    // Accepts null. The result can also be null for a Port node, when its eval object does not
    // implement the interface.
    if (!port || port->get_node_type() != NodeType_t::Port)
        return nullptr;
    return dynamic_cast<port_reg_interface*>(port->get_eval());
}

port_device_type::port_device_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml)
{
    cache_chunk_data_ = parse_YesNo(get_child_text(xml, "CacheChunkData")) == YesNo_t::Yes;
}

void port_device_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    // A ChunkID that parses wins and pChunkID is then not looked up. With neither, chunk_id_ stays
    // absent and get_chunk_id returns not_implemented.
    if (auto id = parse_hex(get_child_text(xml, "ChunkID"))) {
        chunk_id_.set_constant(static_cast<int64_t>(*id));
    } else if (INode* node = services.find_node(get_child_text(xml, "pChunkID"))) {
        chunk_id_.set_node(node);
        depend_on(*node);
    }
}

expected<int64_t> port_device_type::get_chunk_id(uint32_t flags)
{
    return chunk_id_.eval(flags);
}

// ---- plain access ----

expected<std::size_t> port_device_type::span_offset(uint64_t address, std::size_t length, std::size_t size) const
{
    // An address with the top bit set counts back from the end of the span. For size 100, address
    // -8 gives back = 8 and offset 92; a length of 8 just fits, 9 is out of range.
    const int64_t signed_address = static_cast<int64_t>(address);
    std::size_t offset;
    if (signed_address >= 0) {
        offset = static_cast<std::size_t>(address);
    } else {
        const uint64_t back = 0 - address; // magnitude, defined for every value
        if (back > size)
            return make_unexpected(engine_error_code::index_out_of_range);
        offset = size - static_cast<std::size_t>(back);
    }
    // Testing length first keeps size - length from wrapping, and the sum of offset and length,
    // which could overflow, is never formed.
    if (length > size || offset > size - length)
        return make_unexpected(engine_error_code::index_out_of_range);
    return offset;
}

expected<size_t> port_device_type::read(uint64_t address, std::byte* buffer, size_t length, uint32_t flags)
{
    note_side_effect();
    std::shared_lock guard(binding_lock_);
    if (device_port_) {
        auto n = device_port_->read(address, buffer, length, flags);
        // A device that delivers fewer bytes than asked leaves the rest of the
        // buffer undefined; that must not pass as a value.
        if (n && *n < length)
            return make_unexpected(engine_error_code::generic_error);
        return n;
    }
    // An empty span is treated like none, so the two special addresses below also need a span with
    // bytes in it.
    if (!span_ || span_->size == 0)
        return make_unexpected(engine_error_code::port_not_bound);
    if (address == span_size_address || address == span_zero_address) {
        if (length != 8)
            return make_unexpected(engine_error_code::invalid_parameter);
        uint64_t v = address == span_size_address ? static_cast<uint64_t>(span_->size) : 0;
        std::memcpy(buffer, &v, 8);
        return size_t{8};
    }
    auto offset = span_offset(address, length, span_->size);
    if (!offset)
        return make_unexpected(offset.error());
    if (length)
        std::memcpy(buffer, span_->data + *offset, length);
    return length;
}

std::error_code port_device_type::write(uint64_t address, const std::byte* data, size_t length, uint32_t flags)
{
    note_side_effect();
    std::shared_lock guard(binding_lock_);
    if (device_port_) {
        if (read_only_)
            return make_error_code(engine_error_code::access_denied);
        return device_port_->write(address, data, length, flags);
    }
    if (!span_)
        return make_error_code(engine_error_code::port_not_bound);
    if (read_only_)
        return make_error_code(engine_error_code::access_denied);
    if (span_->size == 0)
        return make_error_code(engine_error_code::port_not_bound);
    auto offset = span_offset(address, length, span_->size);
    if (!offset)
        return offset.error();
    if (length)
        std::memcpy(span_->data + *offset, data, length);
    return {};
}

// ---- binding ----

std::error_code port_device_type::bind(IDevicePort* device_port, bind_flags flags)
{
    {
        // A device port does not replace an existing binding: unbind has to come first. bind_span
        // is more lenient and lets a new span take the place of an old one.
        std::unique_lock guard(binding_lock_);
        if (device_port_ || span_) {
            GENICAM_LOG_ERROR("{}. Failed binding port because port was already bound.", describe());
            return make_error_code(engine_error_code::access_denied);
        }
        read_only_ = false;
        caching_enabled_ = true;
        device_port_ = device_port;
    }
    // Runs after the lock is released, because a notified dependent may read through this port,
    // and read would then wait for the lock this thread still held.
    after_binding_change(flags);
    return {};
}

std::error_code port_device_type::bind(std::span<std::byte> memory, bind_flags flags)
{
    return bind_span(memory.data(), memory.size(), false, flags);
}

std::error_code port_device_type::bind_readonly(std::span<const std::byte> memory, bind_flags flags)
{
    // Read-only bindings are never written through; the cast only lets both
    // kinds share one record.
    return bind_span(const_cast<std::byte*>(memory.data()), memory.size(), true, flags);
}

std::error_code port_device_type::bind_span(std::byte* data, std::size_t size, bool read_only, bind_flags flags)
{
    {
        std::unique_lock guard(binding_lock_);
        if (device_port_) {
            GENICAM_LOG_ERROR("{}. Failed to bind, because port is already bound to a device port.", describe());
            return make_error_code(engine_error_code::access_denied);
        }
        read_only_ = read_only;
        if (!span_)
            span_ = std::make_unique<span_binding>();
        // A copy frees the caller from keeping the memory alive, and later writes change only the
        // copy. A borrowed span must stay valid until it is replaced or unbound.
        if ((flags & bind_copy) || cache_chunk_data_) {
            span_->owned.assign(data, data + size);
            span_->data = span_->owned.data();
            span_->size = span_->owned.size();
            // From here on cached_read and cached_write go straight to the copy and leave cache_
            // alone.
            caching_enabled_ = false;
        } else {
            span_->owned.clear();
            span_->data = data;
            span_->size = size;
            caching_enabled_ = true;
        }
    }
    after_binding_change(flags);
    return {};
}

void port_device_type::unbind(bind_flags flags)
{
    {
        std::unique_lock guard(binding_lock_);
        read_only_ = false;
        device_port_ = nullptr;
        // Frees an owned copy; borrowed memory stays with its owner. caching_enabled_ keeps its
        // last value until the next bind sets it.
        span_.reset();
    }
    after_binding_change(flags);
}

bool port_device_type::is_bound()
{
    std::shared_lock guard(binding_lock_);
    return device_port_ || span_;
}

void port_device_type::after_binding_change(bind_flags flags)
{
    note_state_change();
    // The cache goes first, so a dependent that reads as soon as it is notified does not get a
    // value from the previous binding.
    if (flags & bind_clear_cache)
        cache_.clear();
    if (flags & bind_invalidate_dependents)
        invalidate_dependents(false);
}

// ---- register cache ----

std::error_code port_device_type::cached_read(CachingMode_t mode, uint64_t address, std::byte* buffer,
                                              size_t length, uint32_t flags)
{
    // Such reads neither look into the cache nor store their result. A 12-byte register, for
    // example, is fetched from the port each time.
    if (!caching_enabled_ || length > 8 || mode == CachingMode_t::NoCache || (flags & eval_flags::bypass_cache)) {
        auto n = read(address, buffer, length, flags);
        return n ? std::error_code{} : n.error();
    }
    // Here a miss is an error and the port is not touched.
    if (flags & eval_flags::cache_only) {
        if (cache_.lookup(address, buffer, length))
            return {};
        return make_error_code(engine_error_code::cache_fetch_failed);
    }
    if (cache_.lookup(address, buffer, length))
        return {};
    // A failed read returns before the store, so no undefined buffer content gets into the cache.
    auto n = read(address, buffer, length, flags);
    if (!n)
        return n.error();
    cache_.store(address, buffer, length, true);
    return {};
}

std::error_code port_device_type::cached_write(CachingMode_t mode, uint64_t address, const std::byte* data,
                                               size_t length, uint32_t flags)
{
    if (!caching_enabled_ || length > 8)
        return write(address, data, length, flags);
    // Changes only the cached bytes, without a write to the port; a store that is refused is
    // reported as cache_fetch_failed.
    if (flags & eval_flags::cache_only) {
        if (cache_.store(address, data, length, false))
            return {};
        return make_error_code(engine_error_code::cache_fetch_failed);
    }
    // The port comes first: if it refuses the write, the cache still holds the earlier value.
    if (auto ec = write(address, data, length, flags))
        return ec;
    // WriteAround drops the written range, so the next cached read fetches what the port really
    // holds, which matters when a device adjusts the value. Other caching modes keep the written
    // bytes. With bypass_cache or NoCache the entry is left as it was.
    if (!(flags & eval_flags::bypass_cache) && mode != CachingMode_t::NoCache) {
        if (mode == CachingMode_t::WriteAround)
            invalidate_range(address, length);
        else
            cache_.store(address, data, length, true);
    }
    return {};
}



// Touches the cache alone; dependents are not told from here.
void port_device_type::invalidate_range(uint64_t address, uint64_t length)
{
    cache_.invalidate_range(address, length);
}

} // namespace GenICam::impl
