#pragma once
// The GenTL consumer's logger slot. The core library fills it with its
// "gentl_cons" logger at initialisation and empties it at exit.

#include <memory>

#include <spdlog/spdlog.h>

namespace GenTL::Consumer {

// Replaces the slot's logger (an empty pointer empties it).
void set_logger(std::shared_ptr<spdlog::logger> logger) noexcept;

// The slot's logger, or spdlog's default logger when the slot is empty; may be
// empty itself (no default logger), so test it before use. Fetch it anew per line.
std::shared_ptr<spdlog::logger> get_logger() noexcept;

} // namespace GenTL::Consumer
