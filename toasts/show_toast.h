// Showing one job posting as a toast: the text limits, the user-model ID, the
// program's own sound, the logo, the document, the handlers and the show,
// with every log line in its order. Its inputs are explicit so that it runs
// on any toast layer and sound player.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/app_ref.h"
#include "platform/sound.h"
#include "platform/toast.h"
#include "toasts/notification_click_data.h"
#include "toasts/notifier_session.h"

namespace talvexia {

inline constexpr std::size_t kMaxTitleBytes = 500;
inline constexpr std::size_t kMaxBodyBytes = 2000;

struct JobToastRequest {
  std::string title;
  std::string body;
  std::optional<std::string> image_path;
  NotificationClickData click_data;
};

struct ToastEnvironment {
  fw::AppRef app;                                     // copied into the click handler
  fw::Result<std::filesystem::path> executable;       // decides the user-model ID
  fw::Result<std::filesystem::path> resource_folder;  // holds sounds/coin.wav
  platform::ToastNotificationManager& toasts;
  platform::SoundPlayer& sound;
  std::shared_ptr<NotifierSessions> sessions;  // the show's outcome may come later
};

// Receives the outcome of one show.
using ToastShown = std::function<void(fw::Result<void>)>;

// "Title too long (max 500 chars)" / "Body too long (max 2000 chars)", counted
// in bytes; nothing when both fit.
fw::Result<void> check_text_limits(const std::string& title, const std::string& body);

// Everything up to handing the toast to the layer runs on the calling thread;
// the rest, and `done`, when the layer has the outcome (on the layer's
// thread, or before this returns for a refused call). Success once the toast
// is handed to the layer; a failure of the layer is "Failed to show
// notification: <its text>".
void show_job_toast(const ToastEnvironment& environment, JobToastRequest request, ToastShown done);

}  // namespace talvexia
