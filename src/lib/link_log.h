// How arguments and links appear in diagnostic lines: the debugging form of a
// text (quoted, with quotes, backslashes and control characters escaped), and
// links with the parts that can carry sign-in secrets held back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvexia {

// "\"a\\\"b\"" for a"b: in double quotes, escaping ", \, and control characters.
std::string debug_text(std::string_view text);

// ["a", "b"]: each text in its debugging form, separated by ", ".
std::string debug_list(const std::vector<std::string>& texts);

// The same escapes without the quotes, for a text shown as it is.
std::string escape_control_characters(std::string_view text);

// A text that begins with a URL scheme keeps its scheme, host and path; its
// user information, path parameters, query and fragment, which can carry
// secrets, each become "<redacted>". Other texts are unchanged.
std::string without_link_secrets(std::string_view text);

// The same for the link texts inside a JSON payload (an array of links, or one).
std::string payload_without_link_secrets(std::string_view payload);

}  // namespace talvexia
