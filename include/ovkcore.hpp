#pragma once
// The header-only C++ binding of libovkcore: classes over the C API whose
// failures are recorded in an ovk::Error or thrown, as the caller chooses.

#include "ovkcore.h"

#include "ovk/error.hpp"
#include "ovk/properties.hpp"
#include "ovk/sinks.hpp"
#include "ovk/devices.hpp"
#include "ovk/grabber.hpp"
