// A program for the process plugin's tests, with the page's calls delivered
// through the real bridge on a backend without a display.
//   process_helper exit <code>: runs the event loop on the main thread, as
//     the application does, and the page asks `plugin:process|exit`; the
//     process must end with that code.
//   process_helper <args...>: restarts itself once, as the application does
//     after an update: the first start takes the single-instance lock and
//     asks `plugin:process|restart`; the next one reports whether it became
//     the running instance or handed over to the old one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/app_context.h"
#include "framework/app_inner.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/single_instance_plugin.h"
#include "support/headless_backend.h"

namespace {

constexpr const char* kPhase = "PROCESS_HELPER_RESTARTED";

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

fw::AppContext app_context() {
  static const fw::AssetTable no_assets{};
  return talvexia::build_app_context(no_assets);
}

[[noreturn]] void exit_through_the_page(int code) {
  fw::AppBuilder builder;
  fw::register_plugin(builder, fw::make_process_plugin());
  auto backend = std::make_unique<testing_support::HeadlessBackend>();
  auto* loop = backend.get();
  auto built = fw::build_app(std::move(builder), app_context(), std::move(backend));
  if (!built) {
    say("build failed: " + built.error());
    std::_Exit(90);
  }
  fw::App app = built.value();
  // Queued now, run by the loop once it turns.
  loop->post([loop, key = app.handle().inner().invoke_key, code] {
    fw::CommandCall call;
    call.name = "plugin:process|exit";
    call.payload = fw::Json{{"code", code}};
    call.webview_label = "main";
    call.responder = fw::CommandResponder([](fw::Result<fw::Json> reply) {
      say("exit answered: " + (reply ? reply.value().dump() : reply.error()));
    });
    loop->host()->handle_page_call(std::move(call), key);
  });
  fw::run_event_loop(std::move(app));
}

int restart_through_the_page(const std::string& args) {
  const bool restarted = std::getenv(kPhase) != nullptr;
  fw::SingleInstanceOptions options;
  options.exit_process = [](int) {
    say("handed over");
    std::_Exit(3);
  };
  fw::AppBuilder builder;
  fw::register_plugin(builder, fw::make_process_plugin());
  fw::register_plugin(builder, fw::make_single_instance_plugin(nullptr, std::move(options)));
  testing_support::TestApp app(std::move(builder), app_context());
  say("started pid=" + std::to_string(getpid()) + " args=" + args);
  if (restarted) {
    say("running again");
    std::_Exit(0);
  }
  setenv(kPhase, "1", 1);
  auto reply = app.call_from_page("plugin:process|restart", fw::Json::object());
  say("restart answered: " + (reply ? reply.value().dump() : reply.error()));
  std::_Exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "exit") exit_through_the_page(std::atoi(argv[2]));
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(i > 1 ? "|" : "") + argv[i];
  return restart_through_the_page(args);
}
