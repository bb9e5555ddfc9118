#pragma once
// An Aravis device whose registers are genicam-dump's memory space: the same
// port our own dump reads through, so that both engines see the same bytes at
// the same cost. Benchmark peer only.

#include <arv.h>

#include "dump.h"

namespace ovk_bench {

// A new device over `space`, which must outlive it; release with g_object_unref.
ArvDevice* new_aravis_memory_device(genicam_dump::memory_space& space);

} // namespace ovk_bench
