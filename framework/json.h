// The JSON value type used across the framework and the application.
#pragma once

#include <nlohmann/json.hpp>

namespace fw {
using Json = nlohmann::json;
}
