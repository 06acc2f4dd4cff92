/*
 * Routes a command call by its name to the code that runs it. Names in the table go to launchers
 * that take the call over and finish it in a task. The other three commands run directly on the
 * caller's thread, so their work there has to stay short. Each of these takes the application
 * argument first and answers through the call, except the notification command, which passes the
 * responder on to be used later.
 */
#include "lib/dispatcher.h"

#include <array>
#include <string_view>

#include "framework/tray.h"
#include "lib/command_launchers.h"
#include "lib/tray_ids.h"
#include "toasts/toast_commands.h"

namespace talvexia {
namespace {

using Launcher = void (*)(fw::CommandCall);

struct AsyncCommand {
  std::string_view name;
  Launcher launch;
};

// The size must equal the number of entries. A larger one would compile and add an entry with an
// empty name and a null launcher, which a call with an empty name would match.
constexpr std::array<AsyncCommand, 7> kAsyncCommands{{
    {"get_credential", launch_get_credential},
    {"save_credential", launch_save_credential},
    {"delete_credential", launch_delete_credential},
    {"enable_autostart", launch_enable_autostart},
    {"disable_autostart", launch_disable_autostart},
    {"is_autostart_enabled", launch_is_autostart_enabled},
    {"wait_for_oauth_callback", launch_wait_for_oauth_callback},
}};

fw::Result<fw::Json> null_or_error(fw::Result<void> outcome) {
  if (!outcome) return std::move(outcome).take_error();
  return fw::Json(nullptr);
}

void run_set_tray_tooltip(fw::CommandCall& call) {
  fw::AppRef app = fw::take_app_argument(call);
  auto tooltip = fw::take_string_argument(call, "tooltip");
  if (!tooltip) return fw::answer_command(call, std::move(tooltip).take_error());
  fw::answer_command(call, null_or_error(set_tray_tooltip(app, tooltip.value())));
}

void run_init_notification_system(fw::CommandCall& call) {
  fw::AppRef app = fw::take_app_argument(call);
  fw::answer_command(call, null_or_error(init_notification_system(app)));
}

void run_show_windows_notification(fw::CommandCall& call) {
  // Arguments are read in table order; the first failure ends the call.
  fw::AppRef app = fw::take_app_argument(call);
  auto title = fw::take_string_argument(call, "title");
  if (!title) return fw::answer_command(call, std::move(title).take_error());
  auto body = fw::take_string_argument(call, "body");
  if (!body) return fw::answer_command(call, std::move(body).take_error());
  // For the optional arguments, too, the test concerns a failed read. What was read is handed on
  // as it is, and the toast layer deals with an absent value.
  auto image_path = fw::take_optional_string_argument(call, "imagePath");
  if (!image_path) return fw::answer_command(call, std::move(image_path).take_error());
  auto notification_id = fw::take_optional_integer_argument(call, "notificationId");
  if (!notification_id) return fw::answer_command(call, std::move(notification_id).take_error());
  auto job_id = fw::take_optional_integer_argument(call, "jobId");
  if (!job_id) return fw::answer_command(call, std::move(job_id).take_error());
  auto job_url = fw::take_optional_string_argument(call, "jobUrl");
  if (!job_url) return fw::answer_command(call, std::move(job_url).take_error());
  auto company_name = fw::take_optional_string_argument(call, "companyName");
  if (!company_name) return fw::answer_command(call, std::move(company_name).take_error());
  auto sent_at = fw::take_optional_string_argument(call, "sentAt");
  if (!sent_at) return fw::answer_command(call, std::move(sent_at).take_error());
  // Answered when the toast layer has the outcome, which a slow notification
  // service must not make the loop wait for.
  auto responder = std::make_shared<fw::CommandResponder>(std::move(call.responder));
  // The callback shares ownership of the responder, so it can still answer after this function has
  // returned. The call gave its responder up just above, which is why every early answer comes
  // before that point and none may be added after it.
  show_windows_notification(
      app, std::move(title.value()), std::move(body.value()), std::move(image_path.value()),
      notification_id.value(), job_id.value(), std::move(job_url.value()),
      std::move(company_name.value()), std::move(sent_at.value()),
      [responder](fw::Result<void> outcome) {
        responder->respond(null_or_error(std::move(outcome)));
      });
}

}  // namespace

fw::Result<void> set_tray_tooltip(const fw::AppRef& app, const std::string& tooltip) {
  // The tray is looked up anew each time and no reference is kept. Until app_setup has created the
  // tray under this id, the command answers "Tray not found".
  std::optional<fw::TrayRef> tray = fw::find_tray_by_id(app, kMainTrayId);
  if (!tray) return fw::make_error("Tray not found");
  auto changed = fw::change_tray_tooltip(*tray, tooltip);
  if (!changed) return fw::make_error("Failed to set tooltip: " + changed.error());
  return {};
}

// True means the call was taken and its answer is provided for. False means the name is unknown:
// the call is then unchanged and unanswered, and still the caller's to deal with.
bool dispatch_command(fw::CommandCall& call) {
  const std::string_view name = call.name;
  for (const auto& command : kAsyncCommands) {
    if (name == command.name) {
      // The move empties the call, and name was taken from it, so neither may be read afterwards;
      // the return follows at once for that reason.
      command.launch(std::move(call));
      return true;
    }
  }
  if (name == "set_tray_tooltip") {
    run_set_tray_tooltip(call);
  } else if (name == "init_notification_system") {
    run_init_notification_system(call);
  } else if (name == "show_windows_notification") {
    run_show_windows_notification(call);
  } else {
    return false;
  }
  return true;
}

}  // namespace talvexia
