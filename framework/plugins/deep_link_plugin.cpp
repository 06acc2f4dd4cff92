// The "deep-link" plugin: reads its schemes from the settings, keeps its
// state in the AppStateStore, handles the launch's own arguments at set-up and
// answers "get_current".
#include <mutex>

#include "framework/app_inner.h"
#include "framework/plugins/deep_link.h"
#include "framework/plugins/launch_arguments.h"
#include "framework/plugins/link_url.h"
#include "framework/plugins/plugins.h"

namespace fw {

struct DeepLinkState::Shared {
  // Weak: the state lives in the application it points at.
  std::weak_ptr<AppInner> app;
  std::vector<std::string> schemes;
  mutable std::mutex mutex;
  std::optional<std::string> current;
};

namespace {

bool same_scheme(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Result<std::vector<std::string>> configured_schemes(const Json& settings) {
  const Json* schemes = nullptr;
  if (settings.is_object() && settings.contains("desktop") && settings["desktop"].is_object() &&
      settings["desktop"].contains("schemes")) {
    schemes = &settings["desktop"]["schemes"];
  }
  if (schemes == nullptr) return std::vector<std::string>{};
  if (!schemes->is_array()) return make_error("desktop.schemes must be a list of scheme names");
  std::vector<std::string> names;
  for (const auto& scheme : *schemes) {
    if (!scheme.is_string()) return make_error("desktop.schemes must be a list of scheme names");
    names.push_back(scheme.get<std::string>());
  }
  return names;
}

class DeepLinkPlugin final : public Plugin {
 public:
  explicit DeepLinkPlugin(std::optional<std::vector<std::string>> own_arguments)
      : own_arguments_(std::move(own_arguments)) {}

  std::string identifier() const override { return "deep-link"; }

  Result<void> setup(const AppRef& app, const Json& settings) override {
    auto schemes = configured_schemes(settings);
    if (!schemes) return std::move(schemes).take_error();
    put_state(app, DeepLinkState(app, std::move(schemes.value())));
    // A link that started this process is kept and announced, as any other.
    (void)get_state<DeepLinkState>(app)->handle_link_arguments(
        own_arguments_ ? *own_arguments_ : own_launch_arguments());
    return {};
  }

  bool handle_command(CommandCall& call, std::string_view command) override {
    if (command != "get_current") return false;
    auto state = get_state<DeepLinkState>(call.app);
    const auto link = state ? state->current_link() : std::nullopt;
    answer_command(call, link ? Json::array({*link}) : Json(nullptr));
    return true;
  }

 private:
  std::optional<std::vector<std::string>> own_arguments_;
};

}  // namespace

DeepLinkState::DeepLinkState(const AppRef& app, std::vector<std::string> schemes)
    : shared_(std::make_shared<Shared>()) {
  shared_->app = app.shared();
  shared_->schemes = std::move(schemes);
}

bool DeepLinkState::handle_link_arguments(const std::vector<std::string>& arguments) const {
  if (arguments.size() != 2) return false;  // the executable path and exactly one more
  const auto url = parse_link_url(arguments[1]);
  if (!url) return false;
  bool configured = false;
  for (const auto& scheme : shared_->schemes)
    configured = configured || same_scheme(scheme, url->scheme);
  if (!configured) return false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->current = url->href;
  }
  if (auto inner = shared_->app.lock())
    (void)emit_event(AppRef(std::move(inner)), kNewUrlEvent, Json::array({url->href}));
  return true;
}

std::optional<std::string> DeepLinkState::current_link() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->current;
}

const std::vector<std::string>& DeepLinkState::schemes() const { return shared_->schemes; }

std::unique_ptr<Plugin> make_deep_link_plugin() {
  return std::make_unique<DeepLinkPlugin>(std::nullopt);
}

std::unique_ptr<Plugin> make_deep_link_plugin(std::vector<std::string> own_arguments) {
  return std::make_unique<DeepLinkPlugin>(std::move(own_arguments));
}

}  // namespace fw
