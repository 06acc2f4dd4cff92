// The test page's host: the application's configuration and capability set
// on the real GTK backend, with the fs plugin, the core modules and the
// application's own close handler; it prints what the page reports and ends.
#include <cstdio>

#include "config/app_context.h"
#include "config/embedded_assets.h"
#include "framework/paths.h"
#include "framework/plugins/plugins.h"
#include "framework/window.h"
#include "lib/app_setup.h"

int main() {
  fw::AppBuilder builder;
  fw::register_plugin(builder, fw::make_fs_plugin());
  fw::set_setup_hook(builder, [](const fw::AppRef& app) -> fw::Result<void> {
    auto main_window = fw::get_webview_window(app, "main");
    if (!main_window) return fw::make_error("no main window");
    fw::WebWindow window = *main_window;
    return fw::on_window_event(window, [window](fw::WindowEvent& event) {
      talvexia::handle_main_window_event(window, event);
    });
  });
  fw::set_command_handler(builder, [](fw::CommandCall& call) {
    if (call.name != "report_results") return false;
    fw::print_line("[BindingsPage] " + std::get<fw::Json>(call.payload).dump());
    fw::answer_command(call, fw::Json(nullptr));
    fw::exit_app(call.app, 0);
    return true;
  });
  auto app = fw::build_app(std::move(builder),
                           talvexia::build_app_context(talvexia::embedded_asset_table()));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  fw::run_event_loop(std::move(app.value()));
}
