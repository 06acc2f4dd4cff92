// The application builder and the built application: plugins in registration
// order, one start-up hook, one command handler, the generated context.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_ref.h"
#include "framework/backend.h"
#include "framework/command.h"
#include "framework/context.h"

namespace fw {

// A plugin: set up in registration order while the application is built; its
// commands are addressed by the page as "plugin:<identifier>|<command>" and
// reach it only after the capability check.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string identifier() const = 0;
  virtual Result<void> setup(const AppRef& /*app*/, const Json& /*settings*/) { return {}; }
  // Answers the call and returns true, or returns false for an unknown command.
  virtual bool handle_command(CommandCall& /*call*/, std::string_view /*command*/) { return false; }
  // On the loop's thread once the event loop has ended: the process then ends
  // without unwinding, so what must not outlive it (files, locks) goes here.
  virtual void on_loop_exit() {}
};

// A plugin that opens addresses with the desktop's handlers (the shell
// plugin): links followed away from the app's pages go through it, under the
// same check as its own command.
class ExternalOpener {
 public:
  virtual ~ExternalOpener() = default;
  virtual void open_outside(const std::string& address) = 0;
};

// Returns true when the command is one of the application's (the call is
// then answered, now or later), false to let the framework refuse it.
using CommandHandler = std::function<bool(CommandCall&)>;
using SetupHook = std::function<Result<void>(const AppRef&)>;

class AppBuilder {
 public:
  AppBuilder();
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  CommandHandler command_handler;
  std::string invoke_key;  // per process, from the system's random source
  DeveloperAccess developer_access;
};

void register_plugin(AppBuilder& builder, std::unique_ptr<Plugin> plugin);
void set_setup_hook(AppBuilder& builder, SetupHook hook);
void set_command_handler(AppBuilder& builder, CommandHandler handler);

class App {
 public:
  explicit App(AppRef ref) : ref_(std::move(ref)) {}
  const AppRef& handle() const { return ref_; }

 private:
  AppRef ref_;
};

// Builds the application on this platform's backend, setting the plugins up
// in registration order; the first failing plugin stops the build.
Result<App> build_app(AppBuilder builder, AppContext context);
Result<App> build_app(AppBuilder builder, AppContext context, std::unique_ptr<Backend> backend);

// Runs the event loop: creates the configured windows, runs the start-up
// hook, then serves events until exit_app; returns that exit code.
int run_app_loop(const App& app);

// run_app_loop, then ends the process with its exit code.
[[noreturn]] void run_event_loop(App app);

// The script injected at document start into every page of this application.
std::string bridge_script(const AppRef& app);

// A 16-byte key from the system's random source, written as 20 characters.
std::string make_invoke_key();

}  // namespace fw
