// The configuration texts fixed at build time (application and capabilities).
#pragma once

#include <string_view>

namespace talvexia {
std::string_view app_config_json();
std::string_view capabilities_config_json();
}  // namespace talvexia
