/* Hook table of the scripted test producer (valid C and C++). */
#ifndef OVK_TESTS_FAKE_PRODUCER_H
#define OVK_TESTS_FAKE_PRODUCER_H

#include <gentl/gentl_api.h>

#ifdef __cplusplus
#define FAKE_GENTL_NS GenTL::
extern "C" {
#else
#define FAKE_GENTL_NS
#endif

/* Pastes a P before an entry point's name to get its function pointer type, so GCReadPort becomes
   a field GCReadPort of type PGCReadPort, prefixed with GenTL:: in C++. */
#define FAKE_HOOK_FIELD(name) FAKE_GENTL_NS P##name name;
typedef struct fake_hooks {
  GENTL_FOR_EACH_ENTRY_POINT(FAKE_HOOK_FIELD)
  FAKE_GENTL_NS PObjectTrackerCount ObjectTrackerCount;
  FAKE_GENTL_NS PHandleMapCount HandleMapCount;
} fake_hooks;
#undef FAKE_HOOK_FIELD

typedef fake_hooks* (*fake_producer_hooks_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
