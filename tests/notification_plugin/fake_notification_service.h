// A notification service for tests: owns org.freedesktop.Notifications on
// the bus it is given, answers GetServerInformation, GetCapabilities and
// CloseNotification, and writes down each Notify, serving calls on a thread
// of its own; or, made hung, owns the name and never answers at all.
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace notification_testing {

struct Notified {
  std::string app_name;
  std::string summary;
  std::string body;
};

enum class Serving { answers, hung };

class FakeNotificationService {
 public:
  // Returns once the name is owned (or throws).
  explicit FakeNotificationService(const std::string& bus_address,
                                   Serving serving = Serving::answers);
  ~FakeNotificationService();
  FakeNotificationService(const FakeNotificationService&) = delete;
  FakeNotificationService& operator=(const FakeNotificationService&) = delete;

  std::vector<Notified> notified() const;

 private:
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Notified> notified_;
};

}  // namespace notification_testing
