// The core module "event". Pages keep their handlers themselves; `listen`
// and `unlisten` are the checked registrations, `emit` reaches every page
// and the native listeners, `emit_to` the page of one window.
#include <algorithm>

#include "framework/app_inner.h"
#include "framework/plugins/core_modules.h"
#include "framework/plugins/module_arguments.h"

namespace fw {
namespace {

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

Result<std::string> take_event_name(const CommandCall& call) {
  auto name = take_string_argument(call, "event");
  if (!name) return name;
  if (!valid_event_name(name.value()))
    return make_error(
        invalid_argument_text(call, "event",
                              "event names hold only letters, digits, `-`, `/`, `:` and `_`, not " +
                                  Json(name.value()).dump()));
  return name;
}

Json take_payload(const CommandCall& call) {
  auto payload = take_json_argument(call, "payload");
  return payload && payload.value() ? *payload.value() : Json(nullptr);
}

class EventModule final : public Plugin {
 public:
  std::string identifier() const override { return "event"; }

  bool handle_command(CommandCall& call, std::string_view command) override {
    if (command == "listen") {
      answer_command(call, listen(call));
    } else if (command == "unlisten") {
      answer_command(call, unlisten(call));
    } else if (command == "emit") {
      answer_command(call, emit(call));
    } else if (command == "emit_to") {
      answer_command(call, emit_to(call));
    } else {
      return false;
    }
    return true;
  }

 private:
  static Result<Json> listen(const CommandCall& call) {
    auto name = take_event_name(call);
    if (!name) return std::move(name).take_error();
    auto handler = take_integer_argument(call, "handler");
    if (!handler) return std::move(handler).take_error();
    return Json(handler.value());
  }

  static Result<Json> unlisten(const CommandCall& call) {
    auto name = take_event_name(call);
    if (!name) return std::move(name).take_error();
    auto id = take_integer_argument(call, "eventId");
    if (!id) return std::move(id).take_error();
    return Json(nullptr);
  }

  static Result<Json> emit(const CommandCall& call) {
    auto name = take_event_name(call);
    if (!name) return std::move(name).take_error();
    auto sent = emit_event(call.app, name.value(), take_payload(call));
    if (!sent) return std::move(sent).take_error();
    return Json(nullptr);
  }

  static Result<Json> emit_to(const CommandCall& call) {
    auto target = take_string_argument(call, "target");
    if (!target) return std::move(target).take_error();
    auto name = take_event_name(call);
    if (!name) return std::move(name).take_error();
    Backend* backend = call.app.inner().backend.get();
    auto delivered =
        send_to_event_loop(call.app,
                           [backend, label = target.value(), event = name.value(),
                            payload = take_payload(call)]() -> Result<void> {
                             if (!backend->has_window(label))
                               return make_error("no window is labelled " + Json(label).dump());
                             backend->deliver_event_to(label, event, payload);
                             return {};
                           });
    if (!delivered) return std::move(delivered).take_error();
    if (!delivered.value()) return std::move(delivered.value()).take_error();
    return Json(nullptr);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_event_module() { return std::make_unique<EventModule>(); }

}  // namespace fw
