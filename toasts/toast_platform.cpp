#include "toasts/toast_platform.h"

namespace talvexia {

const ToastPlatform& toast_platform(const fw::AppRef& app) {
  if (auto stored = fw::get_state<ToastPlatform>(app)) return *stored;
  // The store keeps the first value put; a racing second one is dropped.
  (void)fw::put_state(app, ToastPlatform{platform::make_toast_notification_manager(),
                                         platform::make_sound_player()});
  return *fw::get_state<ToastPlatform>(app);
}

}  // namespace talvexia
