// The toast commands: registering the application's user-model ID and
// showing one job posting as a toast with its sound and optional logo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/app_ref.h"
#include "toasts/show_toast.h"

namespace talvexia {

fw::Result<void> init_notification_system(const fw::AppRef& app);

// The outcome goes to `done` once known: at once for a refused call, else
// when the notification service has taken the toast or failed, from the
// toast layer's thread (so the caller's loop runs on meanwhile).
void show_windows_notification(const fw::AppRef& app, std::string title, std::string body,
                               std::optional<std::string> image_path,
                               std::optional<std::int64_t> notification_id,
                               std::optional<std::int64_t> job_id,
                               std::optional<std::string> job_url,
                               std::optional<std::string> company_name,
                               std::optional<std::string> sent_at, ToastShown done);

}  // namespace talvexia
