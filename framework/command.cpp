/*
 * Reads typed arguments out of a page call and makes sure the call gets its reply. The `take_`
 * functions for strings, integers and JSON share one lookup, which separates a bytes payload, an
 * absent key and a present value; each then applies its own rule for absence, null and type. The
 * responder holds its sink until the first answer, and a responder dropped while still holding one
 * answers with an error, so the page is not left waiting.
 */
#include "framework/command.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace fw {
namespace {

std::string invalid_args(const CommandCall& call, std::string_view key, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + reason;
}

// The argument's JSON value; nothing when absent. Errors for a bytes payload.
Result<const Json*> find_argument(const CommandCall& call, std::string_view key) {
  // Three outcomes: an error for bytes, a null pointer for an absent key or arguments that are not
  // an object, and otherwise a pointer into call.payload, valid only while that payload is
  // unchanged. An explicit JSON null is a present value, not a null pointer.
  if (std::holds_alternative<std::vector<std::uint8_t>>(call.payload)) {
    return make_error(invalid_args(call, key,
                                   "command " + call.name + " expected a value for key " + std::string(key) +
                                       " but the IPC call used a bytes payload"));
  }
  const Json& args = std::get<Json>(call.payload);
  if (!args.is_object()) return static_cast<const Json*>(nullptr);
  auto it = args.find(key);
  if (it == args.end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

std::string format_float(double value) {
  // Whole numbers keep one decimal so they read as floating point: 3 prints as "3.0". Below 1e16
  // the text is at most 19 characters, well within the buffer. Other values use the JSON form,
  // where NaN and infinity become "null".
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
  }
  Json j = value;
  return j.dump();
}

// A string given for an integer reads: invalid type: string "x", expected a 64-bit signed integer.
std::string mismatch(const Json& found, std::string_view expected, bool out_of_range = false) {
  return std::string(out_of_range ? "invalid value: " : "invalid type: ") + describe_json_value(found) +
         ", expected " + std::string(expected);
}

constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectInteger = "a 64-bit signed integer";

}  // namespace

CommandResponder::CommandResponder(Sink sink) : sink_(std::move(sink)) {}
CommandResponder::CommandResponder(CommandResponder&& other) noexcept : sink_(std::move(other.sink_)) {
  // A moved-from std::function may still hold its target, so it is cleared explicitly; otherwise
  // the source's destructor could send the dropped-command error as well.
  other.sink_ = nullptr;
}
CommandResponder& CommandResponder::operator=(CommandResponder&& other) noexcept {
  if (this != &other) {
    // The call this responder was serving gets its answer before its sink is replaced.
    if (sink_) sink_(make_error("the command was dropped without an answer"));
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}
CommandResponder::~CommandResponder() {
  if (sink_) sink_(make_error("the command was dropped without an answer"));
}

CommandResponder::Sink sink_on_thread_of(std::function<void(std::function<void()>)> post,
                                         CommandResponder::Sink deliver) {
  // `deliver` moves into the posted task: the copy left in this sink holds nothing.
  return [post = std::move(post), deliver = std::move(deliver)](Result<Json> reply) mutable {
    post([deliver = std::move(deliver), reply = std::move(reply)]() mutable {
      // Moved to a local so that the sink and whatever it captured are released on the thread that
      // runs the task.
      auto once = std::move(deliver);
      deliver = nullptr;
      once(std::move(reply));
    });
    deliver = nullptr;
  };
}

bool CommandResponder::respond(Result<Json> reply) {
  if (!sink_) return false;
  // The member is emptied before the sink runs, so a second respond, even from inside the sink,
  // returns false and the destructor stays silent.
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(reply));
  return true;
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "unit value";
  }
  return "unit value";
}

Result<std::string> take_string_argument(const CommandCall& call, std::string_view key) {
  auto found = find_argument(call, key);
  if (!found) return std::move(found).take_error();
  const Json* value = found.value();
  if (!value) {
    // A missing key has its own message; an explicit null falls to the type check below and is
    // reported as "invalid type: null".
    return make_error(invalid_args(call, key, "command " + call.name + " missing required key " + std::string(key)));
  }
  if (!value->is_string()) return make_error(invalid_args(call, key, mismatch(*value, kExpectString)));
  return value->get<std::string>();
}

Result<std::optional<std::string>> take_optional_string_argument(const CommandCall& call, std::string_view key) {
  auto found = find_argument(call, key);
  if (!found) return std::move(found).take_error();
  const Json* value = found.value();
  // Absent and null both mean "not given" and are a success with an empty optional.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return make_error(invalid_args(call, key, mismatch(*value, kExpectString)));
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<std::int64_t>> take_optional_integer_argument(const CommandCall& call, std::string_view key) {
  auto found = find_argument(call, key);
  if (!found) return std::move(found).take_error();
  const Json* value = found.value();
  if (!value || value->is_null()) return std::optional<std::int64_t>();
  // nlohmann keeps integers above INT64_MAX as unsigned: out of range here.
  if (!value->is_number_integer() || value->is_number_unsigned()) {
    // nlohmann parses non-negative integers as unsigned, so a plain 5 takes this branch and is
    // converted. 9223372036854775808, one above the signed maximum, is refused as an invalid value
    // rather than an invalid type.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::optional<std::int64_t>(static_cast<std::int64_t>(value->get<std::uint64_t>()));
    }
    return make_error(invalid_args(call, key, mismatch(*value, kExpectInteger, value->is_number_unsigned())));
  }
  return std::optional<std::int64_t>(value->get<std::int64_t>());
}

Result<std::optional<Json>> take_json_argument(const CommandCall& call, std::string_view key) {
  auto found = find_argument(call, key);
  if (!found) return std::move(found).take_error();
  // Only an absent key gives an empty optional here; an explicit null comes back as a JSON null.
  // The value is copied, so it may outlive the call.
  if (!found.value()) return std::optional<Json>();
  return std::optional<Json>(*found.value());
}

AppRef take_app_argument(const CommandCall& call) { return call.app; }

void answer_command(CommandCall& call, Result<Json> reply) { call.responder.respond(std::move(reply)); }

}  // namespace fw
