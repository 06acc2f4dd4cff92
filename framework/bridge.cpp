// The command bridge: page calls are checked against the invoke key, then go
// to a plugin (after the capability check) or to the application's handler.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "framework/app_inner.h"
#include "framework/startup_trace.h"

namespace fw {
namespace {

// Names that start with this have the form "plugin:<plugin id>|<command>"; other names belong to
// the application's handler.
constexpr std::string_view kPluginPrefix = "plugin:";

// Injected at document start. The page talks to the native side only through
// window.__TALVEXIA_INTERNALS__; the invoke key never leaves this closure.
constexpr const char* kBridgeTemplate = R"JS((() => {
  if (window.__TALVEXIA_INTERNALS__) return;
  const key = @KEY@;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.talvexia;
  const listeners = new Map();
  let nextId = 1;
  const internals = {
    invoke(cmd, args) {
      if (!handler) return Promise.reject("the native bridge is unavailable");
      // The call and its reply each cross as one JSON text: WebKit carries a
      // string far more cheaply than an object, and each side parses it once.
      let message;
      try {
        message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, key });
      } catch {
        return Promise.reject("malformed call");
      }
      return handler.postMessage(message)
        .then((text) => {
          const reply = typeof text === "string" ? JSON.parse(text) : null;
          if (reply && reply.ok === true) return reply.value;
          throw reply && typeof reply.error === "string" ? reply.error : "malformed reply";
        }, (e) => { throw (e && e.message) ? e.message : String(e); });
    },
    listen(event, fn) {
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, fn);
      return id;
    },
    unlisten(event, id) {
      const set = listeners.get(event);
      if (set) set.delete(id);
    },
    dispatch(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const [id, fn] of [...set]) {
        try { fn({ event, id, payload }); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, "__TALVEXIA_INTERNALS__", { value: Object.freeze(internals) });
})();
)JS";

// Why the capability set refuses the call, or nothing when it allows it.
std::optional<std::string> capability_refusal(const CapabilitySet& capabilities,
                                              const std::string& label,
                                              const std::string& command) {
  // The label is written as a JSON string, so quotes or control characters in it appear escaped in
  // the message.
  const std::string refused = "Command " + command + " not allowed on window " + Json(label).dump();
  // This check exists to give a clearer reason: it tells a window that no capability mentions from
  // a covered window that lacks this one command. The grant itself is decided by `allows`.
  bool window_covered =
      std::any_of(capabilities.windows.begin(), capabilities.windows.end(),
                  [&](const LabelPattern& pattern) { return pattern.matches(label); });
  if (!window_covered) return refused + ": no capability of the application covers this window";
  if (!capabilities.allows(label, command))
    return refused + ": the application's capabilities do not grant it";
  return std::nullopt;
}

// Prints the page's mark, if any; answers at once so that a round trip costs
// only the bridge.
void answer_startup_trace(CommandCall& call) {
  // A bytes payload, arguments that are not an object, or a mark that is not a string print
  // nothing, but the call is still answered with null.
  if (const Json* args = std::get_if<Json>(&call.payload); args && args->is_object()) {
    auto mark = args->find("mark");
    if (mark != args->end() && mark->is_string()) {
      std::printf("[Startup] %s\n", mark->get_ref<const std::string&>().c_str());
      // Flushed at once because stdout is usually block-buffered when it goes to a pipe, and a
      // reader timing the marks would see them late.
      std::fflush(stdout);
    }
  }
  call.responder.respond(Json(nullptr));
}

}  // namespace

std::string bridge_script(const AppRef& app) {
  std::string script = kBridgeTemplate;
  auto at = script.find("@KEY@");
  // The 5 is the length of "@KEY@" and must change with the placeholder. Dumping the key as JSON
  // adds the quotes and escapes that make it a valid JavaScript string literal.
  script.replace(at, 5, Json(app.inner().invoke_key).dump());
  // The trace script is appended after the bridge, so window.__TALVEXIA_INTERNALS__ is already
  // defined when it runs.
  if (app.inner().trace_startup) script += startup_trace_script(app.inner().trace_round_trips);
  return script;
}

// Each path either answers the call here or hands it to a plugin or the application's handler. The
// order matters: the key is compared before the name is looked at, and the capability set is asked
// before a plugin is looked up.
void AppInner::handle_page_call(CommandCall call, const std::string& key) {
  // Set before any dispatch, since `take_app_argument` and `take_channel_argument` read the
  // application from the call.
  call.app = ref();
  if (trace_startup && !first_call_seen) {
    first_call_seen = true;
    std::printf("[Startup] first page call\n");
    std::fflush(stdout);
  }
  if (key != invoke_key) {
    call.responder.respond(make_error("invalid invoke key"));
    return;
  }
  // Answered before the plugin and handler paths, so the trace needs no capability. With tracing
  // off, this name goes to the application's handler like any other.
  if (trace_startup && call.name == "__startup_trace") {
    answer_startup_trace(call);
    return;
  }
  std::string_view name = call.name;
  // substr shortens its result for a name of fewer than seven characters, so short names simply
  // fail the comparison.
  if (name.substr(0, kPluginPrefix.size()) == kPluginPrefix) {
    auto rest = name.substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) {
      call.responder.respond(make_error("Command " + call.name + " not found"));
      return;
    }
    // For "plugin:tray|set_icon" the rest is "tray|set_icon" and the bar is at 4, giving "tray"
    // and "set_icon". Both are views into call.name and hold only while that string stays in
    // place. The capability set is asked about the whole name, prefix included.
    auto plugin_id = rest.substr(0, bar);
    auto command = rest.substr(bar + 1);
    // Framework and plugin commands pass the capability set first; nothing runs when it refuses.
    if (auto refusal = capability_refusal(context.capabilities, call.webview_label, call.name)) {
      call.responder.respond(make_error(std::move(*refusal)));
      return;
    }
    Plugin* plugin = find_plugin(plugin_id);
    // Copied first because the plugin gets the call by reference and may move it, name included,
    // before returning false.
    std::string full_name = call.name;
    if (!plugin || !plugin->handle_command(call, command)) {
      call.responder.respond(make_error("Command " + full_name + " not found"));
    }
    return;
  }
  // Copied for the same reason as on the plugin path. A missing handler and one that returns false
  // give the page the same error.
  std::string full_name = call.name;
  if (!command_handler || !command_handler(call)) {
    call.responder.respond(make_error("Command " + full_name + " not found"));
  }
}

}  // namespace fw
