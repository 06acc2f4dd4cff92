/*
 * Entry points that gather what a toast needs from the application and the platform, then pass it
 * on. The toast layer, sound player and session list come from the application's state store, so
 * successive toasts share them.
 */
#include "toasts/toast_commands.h"

#include "framework/paths.h"
#include "toasts/notifier_session.h"
#include "toasts/show_toast.h"
#include "toasts/toast_platform.h"
#include "toasts/user_model_id.h"

namespace talvexia {

// Succeeds even when registration fails, because that step returns no outcome.
fw::Result<void> init_notification_system(const fw::AppRef&) {
  register_user_model_id();
  fw::print_line("[Notification] System initialized");
  return {};
}

void show_windows_notification(const fw::AppRef& app, std::string title, std::string body,
                               std::optional<std::string> image_path,
                               std::optional<std::int64_t> notification_id,
                               std::optional<std::int64_t> job_id,
                               std::optional<std::string> job_url,
                               std::optional<std::string> company_name,
                               std::optional<std::string> sent_at, ToastShown done) {
  const ToastPlatform& layers = toast_platform(app);
  // This local ends with the function, while the outcome may come later; the layer and player it
  // refers to are owned by the stored pair.
  ToastEnvironment environment{
      app,           fw::current_exe_path(), fw::resource_folder(), *layers.toasts,
      *layers.sound, notifier_sessions(app)};
  show_job_toast(
      environment,
      JobToastRequest{std::move(title), std::move(body), std::move(image_path),
                      NotificationClickData{notification_id, job_id, std::move(job_url),
                                            std::move(company_name), std::move(sent_at)}},
      std::move(done));
}

}  // namespace talvexia
