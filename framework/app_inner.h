// The application's shared state behind AppRef. Framework-internal.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "framework/app.h"

namespace fw {

struct TrayEntry {
  std::string id;
  std::unique_ptr<TrayIconBackend> backend;  // touched on the event loop only
  std::atomic<bool> alive{true};
};

struct AppInner : BackendHost {
  AppContext context;
  std::unique_ptr<Backend> backend;
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  CommandHandler command_handler;
  std::string invoke_key;
  std::weak_ptr<AppInner> self;
  // With TALVEXIA_STARTUP_TRACE set, the first page call is reported (for the start-up benchmark).
  bool trace_startup = false;
  bool trace_round_trips = false;  // TALVEXIA_STARTUP_TRACE=bridge: the page also times bridge calls
  bool first_call_seen = false;  // event loop only

  std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;

  std::mutex listeners_mutex;
  std::multimap<std::string, std::pair<EventListenerId, std::function<void(const Event&)>>, std::less<>> listeners;
  EventListenerId next_listener_id = 1;

  std::mutex trays_mutex;
  std::vector<std::shared_ptr<TrayEntry>> trays;

  // Touched on the event loop only.
  std::multimap<std::string, std::function<void(WindowEvent&)>> window_handlers;

  AppRef ref() { return AppRef(self.lock()); }
  // Once the loop has ended: lets go of what the application holds of its
  // own (the tray in the state store, window handlers holding their window),
  // which would otherwise keep it alive for ever.
  void release_held_handles();
  Plugin* find_plugin(std::string_view identifier);

  // BackendHost
  void handle_page_call(CommandCall call, const std::string& invoke_key) override;
  void handle_window_event(const std::string& label, WindowEvent& event) override;
  std::optional<std::vector<std::uint8_t>> load_asset(std::string_view key) override;
  void open_outside(const std::string& address) override;
};

}  // namespace fw
