// NotificationClickData: the job data of one toast, handed to the front end
// when the toast is clicked; its compact JSON form and its one-line dump.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvexia {

struct NotificationClickData {
  std::optional<std::int64_t> notification_id;
  std::optional<std::int64_t> job_id;
  std::optional<std::string> job_url;
  std::optional<std::string> company_name;
  std::optional<std::string> sent_at;
};

// Appends `text` as a JSON string: quote and backslash escaped, \b \f \n \r \t
// by name, other bytes below 0x20 as \u00xx, everything else as it is.
void write_json_string(std::string& out, std::string_view text);

// {"notification_id":…,"job_id":…,"job_url":…,"company_name":…,"sent_at":…}
// with no blanks; absent fields are null.
std::string click_data_json(const NotificationClickData& data);

// One readable line for the log, e.g.
// NotificationClickData { notification_id: absent, job_id: 34, ... }
std::string describe_click_data(const NotificationClickData& data);

}  // namespace talvexia
