/*
 * Turns click data into two texts, compact JSON and a log line. Both formatters pass a lambda to
 * one shared field list, so keys and order agree, and overloads pick the number or text form by
 * the field's type. Bytes of 0x20 and above are not checked for valid UTF-8, so a later JSON parse
 * may still refuse the text.
 */
#include "toasts/notification_click_data.h"

namespace talvexia {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void write_json_value(std::string& out, const std::optional<std::int64_t>& number) {
  out += number ? std::to_string(*number) : "null";
}

void write_json_value(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    write_json_string(out, *text);
  } else {
    out += "null";
  }
}

// The writer is called with optional numbers and optional strings, so it must be generic. A field
// added to the struct appears in neither text until it is listed here.
template <class Writer>
void for_each_field(const NotificationClickData& data, Writer&& write) {
  write("notification_id", data.notification_id);
  write("job_id", data.job_id);
  write("job_url", data.job_url);
  write("company_name", data.company_name);
  write("sent_at", data.sent_at);
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative; compared directly it would pass
    // for a control character.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string click_data_json(const NotificationClickData& data) {
  std::string out = "{";
  bool first = true;
  for_each_field(data, [&](std::string_view key, const auto& value) {
    if (!first) out += ',';
    first = false;
    write_json_string(out, key);
    out += ':';
    write_json_value(out, value);
  });
  out += '}';
  return out;
}

std::string describe_click_data(const NotificationClickData& data) {
  std::string out = "NotificationClickData {";
  bool first = true;
  for_each_field(data, [&](std::string_view key, const auto& value) {
    out += first ? " " : ", ";
    first = false;
    out += key;
    out += ": ";
    if (value) {
      write_json_value(out, value);
    } else {
      out += "absent";
    }
  });
  out += " }";
  return out;
}

}  // namespace talvexia
