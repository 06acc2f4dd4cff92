/*
 * Carries toast events from the layer back to the application. A click goes from the handler
 * through the JSON text to an emitted event, and a dismissal becomes one log line. The click
 * handler owns its data but holds the application weakly, so a click that comes after the
 * application has ended is logged as a failure.
 */
#include "toasts/toast_handlers.h"

#include <exception>

#include "framework/paths.h"
#include "framework/window.h"

namespace talvexia {

void on_toast_activated(const fw::AppRef& app, const NotificationClickData& data,
                        std::string activation_token) {
  fw::print_line("[Notification] Toast clicked! Data: " + describe_click_data(data));
  // Starts as the failure for an ended application and is replaced only once an emit has been
  // tried.
  fw::Result<void> emitted = fw::make_error("the application has ended");
  if (app.valid()) {
    // Only the loan: whether a window comes forward is the front end's choice.
    if (!activation_token.empty()) (void)fw::offer_activation_token(app, std::move(activation_token));
    try {
      emitted =
          fw::emit_event(app, kNotificationClickedEvent, fw::Json::parse(click_data_json(data)));
    } catch (const std::exception& error) {
      // Nothing may escape into the toast layer's thread: not a listener's
      // exception, nor a text that is not UTF-8 and so cannot be JSON.
      emitted = fw::make_error(error.what());
    }
  }
  if (emitted) {
    fw::print_line("[Notification] Emitted notification-clicked event");
  } else {
    fw::print_line("[Notification] Failed to emit event: " + emitted.error());
  }
}

std::string describe_dismissal(const platform::ToastNotification* sender,
                               const platform::ToastDismissedEventArgs* args) {
  // The arguments are tested first because the reason is read through them; a missing sender costs
  // only the tag.
  if (args == nullptr) return "Error: the dismissal carries no arguments";
  const auto& reason = args->reason();
  if (!reason) return "Error: " + reason.error();
  std::string out = "ToastDismissed { tag: ";
  if (sender != nullptr) {
    // Quoted and escaped as JSON, so a line break in the tag cannot split the log line.
    write_json_string(out, sender->tag());
  } else {
    out += "absent";
  }
  out += ", reason: ";
  out += platform::dismissal_reason_name(reason.value());
  out += " }";
  return out;
}

void on_toast_dismissed(const platform::ToastNotification* sender,
                        const platform::ToastDismissedEventArgs* args) {
  fw::print_line("[Notification] Toast dismissed: " + describe_dismissal(sender, args));
}

ToastClickHandler::ToastClickHandler(const fw::AppRef& app, NotificationClickData data)
    : app_(app.shared()), data_(std::move(data)) {}

void ToastClickHandler::invoke(const platform::ToastNotification&,
                               const platform::ToastActivatedEventArgs& args) {
  // Locking yields an empty pointer once the application is gone, which the validity test then
  // catches. Otherwise the temporary reference holds the application for the whole call.
  on_toast_activated(fw::AppRef(app_.lock()), data_, args.activation_token);
}

void ToastDismissalHandler::invoke(const platform::ToastNotification* sender,
                                   const platform::ToastDismissedEventArgs* args) {
  on_toast_dismissed(sender, args);
}

}  // namespace talvexia
