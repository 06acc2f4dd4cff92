// The toast layer: the stand-in for the Windows toast interfaces. It owns the
// toast document (a small XML element tree with its serialisation), the toast
// with its Activated and Dismissed handlers, and the notifier that shows a
// toast under a user-model ID on the desktop's notification service.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

// ---- the toast document -------------------------------------------------

struct XmlAttribute {
  std::string name;
  std::string value;
};

// One element: its name, attributes in the order set, its text, its children.
class XmlElement {
 public:
  explicit XmlElement(std::string tag_name);

  const std::string& tag_name() const { return tag_name_; }

  // Replaces an attribute of that name in place, else appends it.
  void set_attribute(std::string name, std::string value);
  std::optional<std::string> get_attribute(std::string_view name) const;
  const std::vector<XmlAttribute>& attributes() const { return attributes_; }

  // The element's text: kept exactly, whatever characters it holds.
  void set_inner_text(std::string text) { text_ = std::move(text); }
  const std::string& inner_text() const { return text_; }

  void append_child(XmlElement child) { children_.push_back(std::move(child)); }
  const std::vector<XmlElement>& children() const { return children_; }

  // The element's children of that name, in document order.
  std::vector<const XmlElement*> children_named(std::string_view tag_name) const;

 private:
  std::string tag_name_;
  std::vector<XmlAttribute> attributes_;
  std::string text_;
  std::vector<XmlElement> children_;
};

class XmlDocument {
 public:
  void set_document_element(XmlElement root) { root_ = std::move(root); }
  const XmlElement* document_element() const { return root_ ? &*root_ : nullptr; }

  // The document as XML text: text and attribute values escaped so that a
  // parser reads back exactly what was set; control characters, which XML
  // cannot carry literally, become character references.
  std::string get_xml() const;

 private:
  std::optional<XmlElement> root_;
};

// ---- the toast and its events ---------------------------------------------

enum class ToastDismissalReason : std::int32_t {
  UserCanceled = 0,
  ApplicationHidden = 1,
  TimedOut = 2,
};

std::string_view dismissal_reason_name(ToastDismissalReason reason);

// What a Dismissed event carries: the reason, or the layer's error when the
// reason could not be read or is none of the three.
class ToastDismissedEventArgs {
 public:
  explicit ToastDismissedEventArgs(fw::Result<ToastDismissalReason> reason)
      : reason_(std::move(reason)) {}
  const fw::Result<ToastDismissalReason>& reason() const { return reason_; }

 private:
  fw::Result<ToastDismissalReason> reason_;
};

class ToastNotification;

// What an Activated event carries: the desktop's permission for this click to
// bring a window forward (the service's xdg-activation token), empty when the
// service gave none.
struct ToastActivatedEventArgs {
  std::string activation_token;
};

// Handlers are shared: the toast holds one reference, callers may hold more.
// The layer calls them on threads of its own choosing, possibly several at
// once, so they must be thread-safe.
class ToastActivatedHandler {
 public:
  virtual ~ToastActivatedHandler() = default;
  virtual void invoke(const ToastNotification& sender, const ToastActivatedEventArgs& args) = 0;
};

class ToastDismissedHandler {
 public:
  virtual ~ToastDismissedHandler() = default;
  // Either pointer may be null when the layer has no sender or no arguments.
  virtual void invoke(const ToastNotification* sender, const ToastDismissedEventArgs* args) = 0;
};

// A toast built from a document. Handlers are added before it is shown and
// never removed; the layer that shows it raises its events.
class ToastNotification {
 public:
  explicit ToastNotification(XmlDocument content) : content_(std::move(content)) {}

  const XmlDocument& content() const { return content_; }
  // Nothing in this program sets a tag, so it reads as empty.
  std::string tag() const { return {}; }

  void add_activated(std::shared_ptr<ToastActivatedHandler> handler);
  void add_dismissed(std::shared_ptr<ToastDismissedHandler> handler);

  // Called by the layer (any thread): runs every handler of the event.
  void raise_activated(const ToastActivatedEventArgs& args = {}) const;
  void raise_dismissed(const ToastDismissedEventArgs& args) const;

 private:
  XmlDocument content_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<ToastActivatedHandler>> activated_;
  std::vector<std::shared_ptr<ToastDismissedHandler>> dismissed_;
};

// ---- showing ---------------------------------------------------------------

// Where a user-model ID's display name is registered, under HKEY_CURRENT_USER:
// this prefix followed by the ID, value DisplayName.
inline constexpr std::string_view kAppUserModelIdKeyPrefix = "SOFTWARE\\Classes\\AppUserModelId\\";

// Shows toasts under one user-model ID. Once shown, a toast is held by the
// layer (with its handlers) for as long as its events can still arrive, also
// after the notifier and the caller's references are gone.
class ToastNotifier {
 public:
  // Success means the toast was handed to the notification service.
  using ShowDone = std::function<void(fw::Result<void>)>;

  virtual ~ToastNotifier() = default;
  // Returns without waiting for the service, which may be slow or hung (the
  // caller is often the event loop). `done` runs exactly once with the
  // outcome: on the layer's own thread, or before show returns when there is
  // nothing to wait for.
  virtual void show(const std::shared_ptr<ToastNotification>& toast, ShowDone done) = 0;
};

// The entry point of the layer. Thread-safe; meant to be kept for the life of
// the application, since the toasts it showed report their events through it.
class ToastNotificationManager {
 public:
  virtual ~ToastNotificationManager() = default;
  // The notifier's application name is the display name registered for the
  // ID under SOFTWARE\Classes\AppUserModelId of the current user, else the ID.
  // Makes no call to the notification service.
  virtual fw::Result<std::unique_ptr<ToastNotifier>> create_toast_notifier_with_id(
      std::string_view app_user_model_id) = 0;
};

// The layer over the session's freedesktop notification service. Creating it
// does no I/O; the bus is reached when the first toast is shown.
std::unique_ptr<ToastNotificationManager> make_toast_notification_manager();

}  // namespace platform
