// The "http" plugin's set-up choices: the size limits of its transfers.
#pragma once

#include <memory>

#include "framework/app.h"
#include "framework/plugins/http_transfer.h"

namespace fw {

std::unique_ptr<Plugin> make_http_plugin(HttpLimits limits);

}  // namespace fw
