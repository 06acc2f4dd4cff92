/*
 * Takes the texts, image and sound wish out of a toast document, prepares text for sending, and
 * translates closing reasons back. The extracted content is raw: notify_content_from_document
 * applies neither escape_body_markup nor dbus_string, so that is left to the caller.
 */
#include "platform/linux/toast_freedesktop.h"

#include <glib.h>

namespace platform::freedesktop {
namespace {

// A null parent gives null, so lookups can be nested: a toast without a visual element simply has
// no binding.
const XmlElement* first_child(const XmlElement* parent, std::string_view name) {
  if (parent == nullptr) return nullptr;
  auto found = parent->children_named(name);
  return found.empty() ? nullptr : found.front();
}

}  // namespace

NotifyContent notify_content_from_document(const XmlDocument& document) {
  NotifyContent content;
  const XmlElement* toast = document.document_element();
  if (toast == nullptr || toast->tag_name() != "toast") return content;
  const XmlElement* binding = first_child(first_child(toast, "visual"), "binding");
  if (binding != nullptr) {
    auto texts = binding->children_named("text");
    if (texts.size() > 0) content.summary = texts[0]->inner_text();
    if (texts.size() > 1) content.body = texts[1]->inner_text();
    if (const XmlElement* image = first_child(binding, "image")) {
      content.image_path = image->get_attribute("src").value_or("");
    }
  }
  if (const XmlElement* audio = first_child(toast, "audio")) {
    // Only the exact value "true" silences the toast; a missing attribute or another spelling
    // leaves the sound on.
    content.suppress_sound = audio->get_attribute("silent") == "true";
  }
  return content;
}

std::string escape_body_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A single pass over the input, so the ampersand that begins an added entity is not escaped
  // again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Copies each valid stretch and replaces the byte that stopped it. For "a", 0xFF, "b" the first
// round appends "a" and U+FFFD, the second "b". A truncated E2 82 gives two U+FFFD, because the
// left-over byte fails again on its own.
std::string dbus_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* rest = text.data();
  const char* end = text.data() + text.size();
  while (rest < end) {
    const char* valid_end = nullptr;
    g_utf8_validate(rest, end - rest, &valid_end);  // stops at NUL as well as at bad bytes
    out.append(rest, valid_end);
    if (valid_end == end) break;
    out += "\xEF\xBF\xBD";  // U+FFFD
    // Skip the offending byte (a NUL, or one byte of a broken sequence).
    rest = valid_end + 1;
  }
  return out;
}

// Reasons such as 0 or 4 come back as an error, not as a nearest match.
fw::Result<ToastDismissalReason> dismissal_from_closed_reason(std::uint32_t reason) {
  switch (reason) {
    case 1:
      return ToastDismissalReason::TimedOut;
    case 2:
      return ToastDismissalReason::UserCanceled;
    case 3:
      return ToastDismissalReason::ApplicationHidden;
    default:
      return fw::make_error("The notification service closed the toast for reason " +
                            std::to_string(reason) + ", which is not a toast dismissal reason");
  }
}

}  // namespace platform::freedesktop
