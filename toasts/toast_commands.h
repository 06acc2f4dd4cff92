// The toast commands: registering the application's user-model ID and
// showing one job posting as a toast with its sound and optional logo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/app_ref.h"

namespace talvexia {

fw::Result<void> init_notification_system(const fw::AppRef& app);

fw::Result<void> show_windows_notification(const fw::AppRef& app, std::string title, std::string body,
                                           std::optional<std::string> image_path,
                                           std::optional<std::int64_t> notification_id,
                                           std::optional<std::int64_t> job_id, std::optional<std::string> job_url,
                                           std::optional<std::string> company_name,
                                           std::optional<std::string> sent_at);

}  // namespace talvexia
