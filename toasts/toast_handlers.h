// The two handlers every shown toast carries: a click reports the toast's job
// data to the front end as "notification-clicked"; a dismissal is only logged.
// Both may run on any thread, several at once and while commands run.
#pragma once

#include <memory>
#include <string>

#include "framework/app_ref.h"
#include "platform/toast.h"
#include "toasts/notification_click_data.h"

namespace talvexia {

inline constexpr std::string_view kNotificationClickedEvent = "notification-clicked";

// Emits the click data to every web view, then to native listeners, and logs
// the outcome. The data never changes, so every click emits the same payload.
// The click's activation token, when the desktop gave one, is lent to the app
// first, so that the front end's focus request can bring the window forward.
void on_toast_activated(const fw::AppRef& app, const NotificationClickData& data,
                        std::string activation_token = {});

// Logs the dismissal with its reason, or the layer's error when the reason
// could not be had. Either pointer may be null.
void on_toast_dismissed(const platform::ToastNotification* sender,
                        const platform::ToastDismissedEventArgs* args);

// The dismissal's readable form for the log.
std::string describe_dismissal(const platform::ToastNotification* sender,
                               const platform::ToastDismissedEventArgs* args);

class ToastClickHandler final : public platform::ToastActivatedHandler {
 public:
  // The handler lives inside the application's own state store, so it keeps
  // a non-owning handle: an owning one would keep the application alive
  // through itself.
  ToastClickHandler(const fw::AppRef& app, NotificationClickData data);

  void invoke(const platform::ToastNotification& sender,
              const platform::ToastActivatedEventArgs& args) override;
  const NotificationClickData& data() const { return data_; }

 private:
  std::weak_ptr<fw::AppInner> app_;
  const NotificationClickData data_;
};

class ToastDismissalHandler final : public platform::ToastDismissedHandler {
 public:
  void invoke(const platform::ToastNotification* sender,
              const platform::ToastDismissedEventArgs* args) override;
};

}  // namespace talvexia
