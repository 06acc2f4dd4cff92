// The toast document and the toast object: plain data, shared by every
// notification service the layer may sit on.
#include <cstdio>

#include "platform/toast.h"

namespace platform {
namespace {

void append_character_reference(std::string& out, unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "&#x%X;", static_cast<unsigned>(byte));
  out += buffer;
}

// Text content: markup characters escaped; a carriage return as a reference
// so that line-end normalisation keeps it; other control characters (never
// literal in XML) as references too. Line feeds and tabs stay literal.
void append_escaped_text(std::string& out, std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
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
      case '\n':
      case '\t':
        out += c;
        break;
      default:
        if (byte < 0x20) {
          append_character_reference(out, byte);
        } else {
          out += c;
        }
    }
  }
}

// Attribute values: also the quote, and tab and line feed as references so
// that attribute-value normalisation does not turn them into blanks.
void append_escaped_attribute(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '\n':
      case '\t':
        append_character_reference(out, static_cast<unsigned char>(c));
        break;
      default:
        append_escaped_text(out, std::string_view(&c, 1));
    }
  }
}

void append_element(std::string& out, const XmlElement& element) {
  out += '<';
  out += element.tag_name();
  for (const XmlAttribute& attribute : element.attributes()) {
    out += ' ';
    out += attribute.name;
    out += "=\"";
    append_escaped_attribute(out, attribute.value);
    out += '"';
  }
  if (element.inner_text().empty() && element.children().empty()) {
    out += "/>";
    return;
  }
  out += '>';
  append_escaped_text(out, element.inner_text());
  for (const XmlElement& child : element.children()) append_element(out, child);
  out += "</";
  out += element.tag_name();
  out += '>';
}

}  // namespace

XmlElement::XmlElement(std::string tag_name) : tag_name_(std::move(tag_name)) {}

void XmlElement::set_attribute(std::string name, std::string value) {
  for (XmlAttribute& attribute : attributes_) {
    if (attribute.name == name) {
      attribute.value = std::move(value);
      return;
    }
  }
  attributes_.push_back({std::move(name), std::move(value)});
}

std::optional<std::string> XmlElement::get_attribute(std::string_view name) const {
  for (const XmlAttribute& attribute : attributes_) {
    if (attribute.name == name) return attribute.value;
  }
  return std::nullopt;
}

std::vector<const XmlElement*> XmlElement::children_named(std::string_view tag_name) const {
  std::vector<const XmlElement*> found;
  for (const XmlElement& child : children_) {
    if (child.tag_name() == tag_name) found.push_back(&child);
  }
  return found;
}

std::string XmlDocument::get_xml() const {
  std::string out;
  if (root_) append_element(out, *root_);
  return out;
}

std::string_view dismissal_reason_name(ToastDismissalReason reason) {
  switch (reason) {
    case ToastDismissalReason::UserCanceled:
      return "UserCanceled";
    case ToastDismissalReason::ApplicationHidden:
      return "ApplicationHidden";
    case ToastDismissalReason::TimedOut:
      return "TimedOut";
  }
  return "unknown";
}

void ToastNotification::add_activated(std::shared_ptr<ToastActivatedHandler> handler) {
  std::lock_guard lock(mutex_);
  activated_.push_back(std::move(handler));
}

void ToastNotification::add_dismissed(std::shared_ptr<ToastDismissedHandler> handler) {
  std::lock_guard lock(mutex_);
  dismissed_.push_back(std::move(handler));
}

// Handlers run outside the lock: they may take their time, and several events
// of one toast may be raised at once.
void ToastNotification::raise_activated(const ToastActivatedEventArgs& args) const {
  std::vector<std::shared_ptr<ToastActivatedHandler>> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers = activated_;
  }
  for (const auto& handler : handlers) handler->invoke(*this, args);
}

void ToastNotification::raise_dismissed(const ToastDismissedEventArgs& args) const {
  std::vector<std::shared_ptr<ToastDismissedHandler>> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers = dismissed_;
  }
  for (const auto& handler : handlers) handler->invoke(this, &args);
}

}  // namespace platform
