#pragma once
// A numeric read may be answered from an equal read made earlier within the
// same evaluation, but only while nothing that read could see has changed and
// only when it did nothing but compute. The parts of the engine that change
// what reads see, or that do more than compute, say so here.

#include <cstdint>

namespace GenICam::impl {

// Something a read can see changed: register cache contents, a node's own
// value, a port binding. Any thread.
void note_state_change() noexcept;

// The calling thread did something a repeated read must do again: a device
// access, a log statement.
void note_side_effect() noexcept;

} // namespace GenICam::impl
