// The toast layer and sound player behind the toast commands: one pair per
// application, in its state store, made on first use from the platform's
// own (tests may store others first).
#pragma once

#include <memory>

#include "framework/app_ref.h"
#include "platform/sound.h"
#include "platform/toast.h"

namespace talvexia {

struct ToastPlatform {
  std::shared_ptr<platform::ToastNotificationManager> toasts;
  std::shared_ptr<platform::SoundPlayer> sound;
};

const ToastPlatform& toast_platform(const fw::AppRef& app);

}  // namespace talvexia
