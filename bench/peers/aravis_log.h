#pragma once
// Aravis's messages (GLib's log, where it also reports calls it refuses) are
// dropped during the peer's runs, as our engine's log is in ours.

#include <arv.h>

namespace ovk_bench {

inline void quiet_aravis_log()
{
    g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
}

} // namespace ovk_bench
