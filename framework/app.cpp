/*
 * Builds the application from a builder and a context, runs its event loop and takes it down
 * again. `build_app` moves the builder's parts into one shared `AppInner` and sets the plugins up;
 * `run_app_loop` then creates the windows, runs the setup hook on the loop and, once the loop
 * ends, notifies the plugins before releasing held handles. The `AppInner` methods here serve the
 * backend while the loop runs: assets, window events and links that lead outside.
 */
#include "framework/app.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "framework/app_inner.h"
#include "framework/plugins/core_modules.h"
#include "framework/plugins/window_module.h"

namespace fw {
namespace {

// Z85 alphabet: 16 bytes become 20 characters, none of which need quoting in JSON.
constexpr char kZ85[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

// Without a working random source the process aborts, so no predictable key is ever returned.
std::string make_invoke_key() {
  if (sodium_init() < 0) {
    std::fprintf(stderr, "the system's random source is unavailable\n");
    std::abort();
  }
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  std::string key;
  for (int i = 0; i < 16; i += 4) {
    // Each group of four bytes is read as one big-endian number and written as five base-85
    // digits, which suffice because 85 to the fifth exceeds 2 to the 32nd. The digits come out
    // last first, hence the downward loop: bytes 0, 0, 0, 86 give `00011`.
    std::uint32_t v = (std::uint32_t(bytes[i]) << 24) | (std::uint32_t(bytes[i + 1]) << 16) |
                      (std::uint32_t(bytes[i + 2]) << 8) | bytes[i + 3];
    char chunk[5];
    for (int j = 4; j >= 0; --j) {
      chunk[j] = kZ85[v % 85];
      v /= 85;
    }
    key.append(chunk, 5);
  }
  // Unlike a plain `memset` on a buffer about to go out of scope, this wipe is not optimised away.
  sodium_memzero(bytes, sizeof bytes);
  return key;
}

AppBuilder::AppBuilder() : invoke_key(make_invoke_key()) {}

void register_plugin(AppBuilder& builder, std::unique_ptr<Plugin> plugin) {
  builder.plugins.push_back(std::move(plugin));
}
void set_setup_hook(AppBuilder& builder, SetupHook hook) { builder.setup = std::move(hook); }
void set_command_handler(AppBuilder& builder, CommandHandler handler) {
  builder.command_handler = std::move(handler);
}

void AppInner::release_held_handles() {
  // Moved out under the locks, destroyed outside them: a destructor may call back in.
  decltype(state) held_state;
  decltype(listeners) held_listeners;
  decltype(trays) held_trays;
  {
    std::lock_guard lock(state_mutex);
    held_state.swap(state);
  }
  {
    std::lock_guard lock(listeners_mutex);
    held_listeners.swap(listeners);
  }
  {
    std::lock_guard lock(trays_mutex);
    held_trays.swap(trays);
  }
  // No lock here: the window handlers belong to the event loop's thread.
  decltype(window_handlers) held_handlers;
  held_handlers.swap(window_handlers);
}

// The first match in registration order wins. The pointer stays owned by `plugins`; null means no
// such plugin.
Plugin* AppInner::find_plugin(std::string_view identifier) {
  for (auto& plugin : plugins) {
    if (plugin->identifier() == identifier) return plugin.get();
  }
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> AppInner::load_asset(std::string_view key) {
  if (!context.assets) return std::nullopt;
  return lookup_asset(*context.assets, key);
}

void AppInner::open_outside(const std::string& address) {
  // Without an opener (no shell plugin) the link just goes nowhere.
  for (auto& plugin : plugins) {
    if (auto* opener = dynamic_cast<ExternalOpener*>(plugin.get()))
      return opener->open_outside(address);
  }
}

void AppInner::handle_window_event(const std::string& label, WindowEvent& event) {
  // The page hears of the close request; the native handlers below decide it.
  if (event.kind() == WindowEventKind::CloseRequested)
    backend->deliver_event_to(label, kCloseRequestedEvent, nullptr);
  auto [first, last] = window_handlers.equal_range(label);
  // Copy first: a handler may install another handler.
  std::vector<std::function<void(WindowEvent&)>> handlers;
  // Handlers of one label run in the order they were added, and all see the same `event`, so a
  // later one sees what an earlier one changed.
  for (auto it = first; it != last; ++it) handlers.push_back(it->second);
  for (auto& handler : handlers) handler(event);
}

Result<App> build_app(AppBuilder builder, AppContext context) {
  // The backend is made while `context` is still whole; the next line moves it away.
  auto backend = make_platform_backend(context, builder.developer_access);
  return build_app(std::move(builder), std::move(context), std::move(backend));
}

Result<App> build_app(AppBuilder builder, AppContext context, std::unique_ptr<Backend> backend) {
  auto inner = std::make_shared<AppInner>();
  // `ref()` locks this weak pointer, so it is set before a plugin can ask for a handle. Being
  // weak, it does not keep the object alive by itself.
  inner->self = inner;
  inner->context = std::move(context);
  inner->backend = std::move(backend);
  inner->setup = std::move(builder.setup);
  inner->command_handler = std::move(builder.command_handler);
  inner->invoke_key = std::move(builder.invoke_key);
  inner->plugins = std::move(builder.plugins);
  // The core modules go after the builder's plugins, so they are set up last and are found last by
  // `find_plugin`.
  for (auto& module : make_core_modules()) inner->plugins.push_back(std::move(module));
  const char* trace = std::getenv("TALVEXIA_STARTUP_TRACE");
  inner->trace_startup = trace != nullptr;
  inner->trace_round_trips = trace != nullptr && std::string_view(trace) == "bridge";
  AppRef ref(inner);
  for (auto& plugin : inner->plugins) {
    // Settings are looked up by the plugin's identifier; a plugin without an entry gets an empty
    // object.
    auto id = plugin->identifier();
    const Json& settings = inner->context.plugin_settings.contains(id)
                               ? inner->context.plugin_settings.at(id)
                               : Json::object();
    auto outcome = plugin->setup(ref, settings);
    if (!outcome) {
      return make_error("PluginInitialization(\"" + id + "\", \"" + outcome.error() + "\")");
    }
  }
  return App(std::move(ref));
}

int run_app_loop(const App& app) {
  AppInner& inner = app.handle().inner();
  const int code = inner.backend->run(inner, [&inner] {
    for (const auto& window : inner.context.windows) {
      // A window that cannot be created is reported and skipped, and the start goes on. A failing
      // setup hook below ends the process with code 1.
      auto created = inner.backend->create_window(window, bridge_script(inner.ref()));
      if (!created) {
        std::fprintf(stderr, "failed to create window %s: %s\n", window.label.c_str(),
                     created.error().c_str());
      }
    }
    if (inner.setup) {
      auto outcome = inner.setup(inner.ref());
      if (!outcome) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     outcome.error().c_str());
        std::fflush(stdout);
        std::_Exit(1);
      }
    }
  });
  for (auto& plugin : inner.plugins) plugin->on_loop_exit();
  inner.release_held_handles();
  return code;
}

void run_event_loop(App app) {
  int code = run_app_loop(app);
  // `_Exit` does not flush the standard streams, so buffered output would be lost without this.
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still be inside tasks; end without unwinding them.
  std::_Exit(code);
}

}  // namespace fw
