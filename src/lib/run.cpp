#include "lib/run.h"

#include <cstdio>
#include <cstdlib>

#include "config/app_context.h"
#include "config/embedded_assets.h"
#include "framework/plugins/launch_arguments.h"
#include "framework/plugins/plugins.h"
#include "framework/runtime.h"
#include "lib/app_setup.h"
#include "lib/dispatcher.h"
#include "lib/launch_flags.h"
#include "lib/second_instance.h"

namespace talvexia {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Development builds may be driven by WebDriver and inspected; release builds never.
#ifdef TALVEXIA_DEVELOPER_BUILD
constexpr bool kDeveloperBuild = true;
#else
constexpr bool kDeveloperBuild = false;
#endif
constexpr int kUsageExitCode = 2;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace

void run() {
  auto flags = read_launch_flags(fw::own_launch_arguments(), kDeveloperBuild);
  if (!flags) {
    std::fprintf(stderr, "%s\n", flags.error().c_str());
    std::fflush(stderr);
    std::exit(kUsageExitCode);
  }

  fw::AppBuilder builder;
  builder.developer_access.automation = flags.value().automation;
  builder.developer_access.automation_name = "talvexia";
  builder.developer_access.inspector_environment = kDeveloperBuild;
  fw::register_plugin(builder, fw::make_notification_plugin());
  fw::register_plugin(builder, fw::make_shell_plugin());
  fw::register_plugin(builder, fw::make_updater_plugin());
  fw::register_plugin(builder, fw::make_process_plugin());
  fw::register_plugin(builder, fw::make_deep_link_plugin());
  fw::register_plugin(builder, fw::make_http_plugin());
  fw::register_plugin(builder, fw::make_fs_plugin());
  fw::register_plugin(builder, fw::make_single_instance_plugin(on_second_instance));
  fw::set_setup_hook(builder, app_setup);
  fw::set_command_handler(builder, dispatch_command);

  auto thread = fw::spawn_thread<fw::AppContext>(kContextThreadStack, "context_creation_thread",
                                                 [] { return build_app_context(embedded_asset_table()); });
  if (!thread) fatal("unable to create thread with 8MiB stack: " + thread.error());
  auto context = thread.value().join();
  if (!context) {
    std::fprintf(stderr, "the generated context panicked during creation\n");
    std::fflush(stderr);
    std::_Exit(101);
  }

  auto app = fw::build_app(std::move(builder), std::move(*context));
  if (!app) fatal("error while running the application: FrameworkError(" + app.error() + ")");
  fw::run_event_loop(std::move(app.value()));
}

}  // namespace talvexia
