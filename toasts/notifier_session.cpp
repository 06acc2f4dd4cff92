#include "toasts/notifier_session.h"

namespace talvexia {

void NotifierSessions::keep(NotifierSession session) {
  std::lock_guard lock(mutex_);
  sessions_.push_back(std::move(session));
}

std::size_t NotifierSessions::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::vector<NotifierSession> NotifierSessions::snapshot() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

std::shared_ptr<NotifierSessions> notifier_sessions(const fw::AppRef& app) {
  // Stored behind a pointer since the registry (with its lock) cannot move.
  // The store keeps the first value put; a racing second one is dropped.
  using Stored = std::shared_ptr<NotifierSessions>;
  if (auto stored = fw::get_state<Stored>(app)) return *stored;
  (void)fw::put_state(app, std::make_shared<NotifierSessions>());
  return *fw::get_state<Stored>(app);
}

}  // namespace talvexia
