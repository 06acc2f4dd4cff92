// NotifierSession: what each successfully shown toast leaves behind, its
// user-model ID and its two handlers, kept for the life of the application
// in the framework's state store so that the handlers keep working.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app_ref.h"
#include "toasts/toast_handlers.h"

namespace talvexia {

struct NotifierSession {
  std::string app_user_model_id;
  std::shared_ptr<ToastClickHandler> click_handler;
  std::shared_ptr<ToastDismissalHandler> dismissal_handler;
};

// Every session of the application. Sessions are added, never removed.
class NotifierSessions {
 public:
  void keep(NotifierSession session);
  std::size_t size() const;
  std::vector<NotifierSession> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::vector<NotifierSession> sessions_;
};

// The application's sessions, created in its state store on first use.
std::shared_ptr<NotifierSessions> notifier_sessions(const fw::AppRef& app);

}  // namespace talvexia
