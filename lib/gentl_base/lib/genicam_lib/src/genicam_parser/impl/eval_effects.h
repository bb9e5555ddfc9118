#pragma once
// A numeric read may be answered from an equal read made earlier within the
// same evaluation, but only while nothing that read could see has changed and
// only when it did nothing but compute. The parts of the engine that change
// what reads see, or that do more than compute, say so here.

#include <cstdint>

namespace GenICam::impl {

// Something a read can see changed: register cache contents, a node's own
// value, a port binding, a document gone (its nodes' addresses may come
// again). Any thread.
void note_state_change() noexcept;

// A register cache took an entry for an address it held nothing for. Only a
// read that asks the cache alone (flag 0x100) can see the difference: every
// other read of an address the cache did not hold asked the device. Any thread.
void note_cache_growth() noexcept;

// The calling thread did something a repeated read must do again: a device
// access, a log statement.
void note_side_effect() noexcept;

} // namespace GenICam::impl
