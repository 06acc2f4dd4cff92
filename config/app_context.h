// build_app_context: turns the built-in configuration, capabilities and the
// embedded asset table into the application context handed to the framework.
#pragma once

#include "framework/context.h"

namespace talvexia {

// Throws on a programming error in the built-in configuration (such as a
// version that is not a semantic version); the caller treats that as a panic.
fw::AppContext build_app_context(const fw::AssetTable& assets);

}  // namespace talvexia
