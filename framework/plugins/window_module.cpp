/*
 * Answers the page's window commands: showing, hiding, focusing and closing a window, and reading
 * its state or the monitors. A call is first matched against the known names, then its target
 * window is settled, and the work runs on the event loop, where the backend is asked. Reads take
 * one status snapshot from the backend and turn the wanted part into JSON. Names listed as known
 * must also have a branch or a getter further down, so the two places have to change together.
 */
#include "framework/plugins/window_module.h"

#include <functional>
#include <map>

#include "framework/app_inner.h"
#include "framework/plugins/core_modules.h"
#include "framework/plugins/module_arguments.h"

namespace fw {
namespace {

Json size_json(const PhysicalSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}
Json position_json(const PhysicalPosition& position) {
  return {{"x", position.x}, {"y", position.y}};
}

// An unnamed monitor gets a null name, so the key is present either way. The work area is nested
// with its own size and position.
Json monitor_json(const MonitorInfo& monitor) {
  return {{"name", monitor.name ? Json(*monitor.name) : Json(nullptr)},
          {"size", size_json(monitor.size)},
          {"position", position_json(monitor.position)},
          {"workArea",
           {{"size", size_json(monitor.work_area_size)},
            {"position", position_json(monitor.work_area_position)}}},
          {"scaleFactor", monitor.scale_factor}};
}

// Null covers both an unknown monitor and an index past the end of the list: with two monitors,
// index 2 gives null, not a read out of bounds.
Json monitor_at(const ScreenStatus& screen, std::optional<std::size_t> index) {
  return index && *index < screen.monitors.size() ? monitor_json(screen.monitors[*index])
                                                  : Json(nullptr);
}

using StatusGetter = std::function<Json(const WindowStatus&)>;

// One table both decides which state queries exist and answers them, so a new query needs just a
// new entry. It is built on first use, and the transparent comparison lets a string_view be looked
// up without making a string.
const std::map<std::string, StatusGetter, std::less<>>& status_getters() {
  static const std::map<std::string, StatusGetter, std::less<>> getters{
      {"is_visible", [](const WindowStatus& s) { return Json(s.visible); }},
      {"is_minimized", [](const WindowStatus& s) { return Json(s.minimized); }},
      {"is_maximized", [](const WindowStatus& s) { return Json(s.maximized); }},
      {"is_focused", [](const WindowStatus& s) { return Json(s.focused); }},
      {"is_fullscreen", [](const WindowStatus& s) { return Json(s.fullscreen); }},
      {"is_decorated", [](const WindowStatus& s) { return Json(s.decorated); }},
      {"is_resizable", [](const WindowStatus& s) { return Json(s.resizable); }},
      {"is_closable", [](const WindowStatus& s) { return Json(s.closable); }},
      {"is_enabled", [](const WindowStatus& s) { return Json(s.enabled); }},
      {"is_maximizable", [](const WindowStatus& s) { return Json(s.maximizable); }},
      {"is_minimizable", [](const WindowStatus& s) { return Json(s.minimizable); }},
      {"is_always_on_top", [](const WindowStatus& s) { return Json(s.always_on_top); }},
      {"title", [](const WindowStatus& s) { return Json(s.title); }},
      {"theme", [](const WindowStatus& s) { return Json(s.dark_theme ? "dark" : "light"); }},
      {"inner_size", [](const WindowStatus& s) { return size_json(s.inner_size); }},
      {"outer_size", [](const WindowStatus& s) { return size_json(s.outer_size); }},
      {"inner_position", [](const WindowStatus& s) { return position_json(s.inner_position); }},
      {"outer_position", [](const WindowStatus& s) { return position_json(s.outer_position); }},
      {"scale_factor", [](const WindowStatus& s) { return Json(s.scale_factor); }},
  };
  return getters;
}

bool is_screen_query(std::string_view command) {
  return command == "current_monitor" || command == "primary_monitor" ||
         command == "available_monitors" || command == "monitor_from_point" ||
         command == "cursor_position";
}

// These names are recognised so that the page gets a clear "not supported" error instead of an
// unknown command.
bool is_unsupported(std::string_view command) {
  // Mobile-only queries, and window creation, which the application leaves to its configuration.
  return command == "create" || command == "activity_name" || command == "scene_identifier" ||
         command == "internal_toggle_maximize";
}

// Takes whole and fractional numbers alike and returns a double. A missing key and a value of the
// wrong type give different messages, and text such as "12" is not converted.
Result<double> take_number(const CommandCall& call, std::string_view key) {
  auto value = take_json_argument(call, key);
  if (!value) return std::move(value).take_error();
  if (!value.value() || !value.value()->is_number())
    return make_error(invalid_argument_text(
        call, key,
        value.value()
            ? "invalid type: " + describe_json_value(*value.value()) + ", expected a number"
            : "command " + call.name + " missing required key " + std::string(key)));
  return value.value()->get<double>();
}

// Picks the answer out of a snapshot already taken. Whatever is not matched by name is treated as
// monitor_from_point, so a new screen query needs its own branch before the coordinates are read.
Result<Json> screen_answer(const CommandCall& call, std::string_view command,
                           const ScreenStatus& screen) {
  if (command == "current_monitor") return monitor_at(screen, screen.current);
  if (command == "primary_monitor") return monitor_at(screen, screen.primary);
  if (command == "available_monitors") {
    Json all = Json::array();
    for (const auto& monitor : screen.monitors) all.push_back(monitor_json(monitor));
    return all;
  }
  if (command == "cursor_position") {
    if (!screen.cursor) return make_error("the pointer's position is not known");
    return position_json(*screen.cursor);
  }
  auto x = take_number(call, "x");
  if (!x) return std::move(x).take_error();
  auto y = take_number(call, "y");
  if (!y) return std::move(y).take_error();
  for (const auto& monitor : screen.monitors) {
    // Left and top edges belong to a monitor, right and bottom edges do not. With one monitor at x
    // 0 and 1920 wide and the next at x 1920, the point x 1920 lies only in the second. Where
    // monitors overlap, the first in the list wins.
    const bool inside = x.value() >= double(monitor.position.x) &&
                        y.value() >= double(monitor.position.y) &&
                        x.value() < double(monitor.position.x + monitor.size.width) &&
                        y.value() < double(monitor.position.y + monitor.size.height);
    if (inside) return monitor_json(monitor);
  }
  // A point in a gap between monitors, or beyond them, is a valid question with no monitor as its
  // answer.
  return Json(nullptr);
}

class WindowModule final : public Plugin {
 public:
  std::string identifier() const override { return "window"; }

  bool handle_command(CommandCall& call, std::string_view command) override {
    // The status names come from the getter table itself, which on_loop relies on when it looks
    // the command up again.
    const bool known = command == "show" || command == "hide" || command == "set_focus" ||
                       command == "close" || command == "get_all_windows" ||
                       status_getters().count(command) || is_screen_query(command) ||
                       is_unsupported(command);
    if (!known) return false;
    if (is_unsupported(command)) {
      answer_command(call, not_supported("window", command));
      return true;
    }
    auto label = take_optional_string_argument(call, "label");
    if (!label) {
      answer_command(call, std::move(label).take_error());
      return true;
    }
    // Without a label the command applies to the window that sent it.
    const std::string target = label.value().value_or(call.webview_label);
    Backend* backend = call.app.inner().backend.get();
    // The lambda borrows local variables by reference, and its reply is read straight afterwards.
    // That works only while this call waits for the loop to finish; a version that returned early
    // would leave the references dangling.
    auto reply = send_to_event_loop(
        call.app, [&]() -> Result<Json> { return on_loop(*backend, call, command, target); });
    answer_command(call,
                   reply ? std::move(reply.value()) : Result<Json>(std::move(reply).take_error()));
    return true;
  }

 private:
  // Gives commands with nothing to report a null answer on success, and passes an error through
  // unchanged.
  static Result<Json> done(Result<void> outcome) {
    if (!outcome) return std::move(outcome).take_error();
    return Json(nullptr);
  }

  // Runs on the event loop, the one place in this module where the backend's methods are called.
  static Result<Json> on_loop(Backend& backend, const CommandCall& call, std::string_view command,
                              const std::string& label) {
    if (command == "get_all_windows") {
      Json labels = Json::array();
      // Starts from the configured windows, so labels come in configuration order, and leaves out
      // those the backend does not have at the moment.
      for (const auto& window : call.app.inner().context.windows)
        if (backend.has_window(window.label)) labels.push_back(window.label);
      return labels;
    }
    if (command == "show") return done(backend.show_window(label));
    if (command == "hide") return done(backend.hide_window(label));
    if (command == "set_focus") return done(backend.focus_window(label));
    if (command == "close") return done(backend.request_close(label));
    if (is_screen_query(command)) {
      // Screen data is asked for through a window, so an error for that label also fails queries
      // that are not about the window, such as available_monitors.
      auto screen = backend.screen_status(label);
      if (!screen) return std::move(screen).take_error();
      return screen_answer(call, command, screen.value());
    }
    auto status = backend.window_status(label);
    if (!status) return std::move(status).take_error();
    // The lookup result is used without a test, because handle_command let through only names
    // handled above or present in the table. A name added there alone would dereference the end
    // iterator here.
    return status_getters().find(command)->second(status.value());
  }
};

}  // namespace

std::unique_ptr<Plugin> make_window_module() { return std::make_unique<WindowModule>(); }

}  // namespace fw
