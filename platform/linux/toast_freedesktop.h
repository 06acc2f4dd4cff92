// How a toast maps onto the freedesktop notification protocol: what a toast
// document becomes in a Notify call, and what a NotificationClosed reason
// means as a toast dismissal. Pure functions, no bus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/toast.h"

namespace platform::freedesktop {

inline constexpr const char* kBusName = "org.freedesktop.Notifications";
inline constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
inline constexpr const char* kInterface = "org.freedesktop.Notifications";
// The action a server invokes when the notification itself is clicked.
inline constexpr const char* kDefaultAction = "default";

struct NotifyContent {
  std::string summary;          // text 1 of the binding
  std::string body;             // text 2, plain (escape it for servers that read markup)
  std::string image_path;       // src of the binding's image, or empty
  bool suppress_sound = false;  // the document asks for a silent toast
};

// Reads toast/visual/binding: its first two text elements, its image, and the
// silent attribute of toast/audio. Missing parts read as empty.
NotifyContent notify_content_from_document(const XmlDocument& document);

// "&", "<" and ">" as entities, so a server that reads body markup shows the
// text as it is.
std::string escape_body_markup(std::string_view text);

// Text fit for a D-Bus string, which must be valid UTF-8 without NUL: invalid
// sequences and NULs become U+FFFD, everything else is kept.
std::string dbus_string(std::string_view text);

// NotificationClosed reasons: 1 expired, 2 dismissed by the user, 3 closed by
// CloseNotification; anything else is the layer's dismissal-reason error.
fw::Result<ToastDismissalReason> dismissal_from_closed_reason(std::uint32_t reason);

}  // namespace platform::freedesktop
