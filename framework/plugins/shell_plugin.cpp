// The "shell" plugin: `open` only. Running programs (`execute`, `spawn`,
// `kill`, `stdin_write`) does not exist here at all.
#include "framework/plugins/shell_plugin.h"

#include <gio/gio.h>

#include <array>

#include "framework/plugins/plugins.h"
#include "framework/runtime.h"

namespace fw {
namespace {

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

Result<void> launch_with_default_handler(const std::string& address) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "no handler";
    g_clear_error(&error);
    return make_error("Failed to open " + address + ": " + message);
  }
  return {};
}

class ShellPlugin final : public Plugin, public ExternalOpener {
 public:
  explicit ShellPlugin(ShellOptions options) : options_(std::move(options)) {
    if (!options_.launch) options_.launch = launch_with_default_handler;
  }

  std::string identifier() const override { return "shell"; }

  Result<void> setup(const AppRef&, const Json& settings) override {
    if (!settings.is_object() || !settings.contains("open")) return {};
    if (!settings["open"].is_boolean()) return make_error("shell.open must be true or false");
    open_enabled_ = settings["open"].get<bool>();
    return {};
  }

  bool handle_command(CommandCall& call, std::string_view command) override {
    if (command != "open") return false;
    open(call);
    return true;
  }

  // A followed link has no caller to answer: what the check refuses, or the
  // handler fails to open, is dropped.
  void open_outside(const std::string& address) override {
    if (!may_open(address)) return;
    spawn_task([launch = options_.launch, address] { (void)launch(address); });
  }

 private:
  Result<void> may_open(const std::string& address) const {
    if (!open_enabled_) return make_error("shell.open is not enabled");
    if (!passes_default_open_check(address)) {
      return make_error(
          "shell.open refused: only mailto:, tel:, http:// and https:// addresses are opened, not "
          "`" +
          address + "`");
    }
    return {};
  }

  void open(CommandCall& call) {
    auto address = take_string_argument(call, "path");
    if (!address) return answer_command(call, std::move(address).take_error());
    if (auto allowed = may_open(address.value()); !allowed)
      return answer_command(call, std::move(allowed).take_error());
    // Starting the handler may take a while; the event loop does not wait for it.
    auto pending = std::make_shared<CommandCall>(std::move(call));
    spawn_task([pending, launch = options_.launch, target = std::move(address.value())] {
      auto launched = launch(target);
      if (!launched) return answer_command(*pending, std::move(launched).take_error());
      answer_command(*pending, Json(nullptr));
    });
  }

  ShellOptions options_;
  bool open_enabled_ = false;
};

}  // namespace

bool passes_default_open_check(std::string_view address) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://",
                                                                "https://"};
  for (auto prefix : kPrefixes) {
    if (address.substr(0, prefix.size()) != prefix) continue;
    // One word character at least, then at least one more character that is not a line feed.
    const auto at = prefix.size();
    if (address.size() > at + 1 && is_word(address[at]) && address[at + 1] != '\n') return true;
  }
  return false;
}

std::unique_ptr<Plugin> make_shell_plugin() { return make_shell_plugin(ShellOptions{}); }
std::unique_ptr<Plugin> make_shell_plugin(ShellOptions options) {
  return std::make_unique<ShellPlugin>(std::move(options));
}

}  // namespace fw
