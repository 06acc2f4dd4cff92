// One call of a command from a web view: its name, arguments, the calling web
// view's application handle, and a one-shot responder; plus the argument readers
// whose error texts the page sees.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/app_ref.h"
#include "framework/json.h"
#include "platform/result.h"

namespace fw {

// Accepts exactly one answer: a JSON value or an error text. A responder
// dropped unanswered answers with an error, so no call is ever left hanging.
// The sink runs, and is destroyed, on the thread that answers or drops it.
class CommandResponder {
 public:
  using Sink = std::function<void(Result<Json>)>;
  CommandResponder() = default;
  explicit CommandResponder(Sink sink);
  CommandResponder(CommandResponder&&) noexcept;
  CommandResponder& operator=(CommandResponder&&) noexcept;
  CommandResponder(const CommandResponder&) = delete;
  CommandResponder& operator=(const CommandResponder&) = delete;
  ~CommandResponder();

  // False when this responder has already answered.
  bool respond(Result<Json> reply);
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

// A sink that answers on one thread only (a web view's replies: the event
// loop), whichever thread responds or drops the responder. `post` carries a
// task to that thread; `deliver` runs there and is released there too, so
// nothing it holds is let go of anywhere else.
CommandResponder::Sink sink_on_thread_of(std::function<void(std::function<void()>)> post,
                                         CommandResponder::Sink deliver);

// Arguments come as a JSON object, or as raw bytes for binary payloads.
using CommandPayload = std::variant<Json, std::vector<std::uint8_t>>;

struct CommandCall {
  std::string name;
  CommandPayload payload = Json::object();
  AppRef app;
  std::string webview_label;
  CommandResponder responder;
};

// The readers below match keys exactly and describe failures as
// "invalid args `<key>` for command `<name>`: <reason>".
Result<std::string> take_string_argument(const CommandCall& call, std::string_view key);
Result<std::optional<std::string>> take_optional_string_argument(const CommandCall& call,
                                                                 std::string_view key);
Result<std::optional<std::int64_t>> take_optional_integer_argument(const CommandCall& call,
                                                                   std::string_view key);
AppRef take_app_argument(const CommandCall& call);

// Any argument as raw JSON (absent gives nothing); for plugins with richer arguments.
Result<std::optional<Json>> take_json_argument(const CommandCall& call, std::string_view key);

// Sends the reply through the call's responder.
void answer_command(CommandCall& call, Result<Json> reply);

// The reader's description of a JSON value's type, e.g. "string \"42\"", "floating point `42.0`".
std::string describe_json_value(const Json& value);

}  // namespace fw
