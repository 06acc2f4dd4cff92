#include "framework/plugins/core_modules.h"

#include <cstdint>
#include <string>

#include "framework/plugins/module_arguments.h"
#include "framework/plugins/resource_table.h"

namespace fw {
namespace {

// A core identifier whose commands the capability set grants but which this
// framework does not offer to pages (the native side owns menus and tray).
class UnsupportedModule final : public Plugin {
 public:
  explicit UnsupportedModule(std::string id) : id_(std::move(id)) {}
  std::string identifier() const override { return id_; }
  bool handle_command(CommandCall& call, std::string_view command) override {
    answer_command(call, not_supported(id_, command));
    return true;
  }

 private:
  std::string id_;
};

// "resources": closes what other modules opened for the page.
class ResourcesModule final : public Plugin {
 public:
  std::string identifier() const override { return "resources"; }
  bool handle_command(CommandCall& call, std::string_view command) override {
    if (command != "close") return false;
    auto rid = take_integer_argument(call, "rid");
    if (!rid) {
      answer_command(call, std::move(rid).take_error());
      return true;
    }
    const std::int64_t id = rid.value();
    const bool closed = id >= 0 && id <= std::int64_t(UINT32_MAX) &&
                        resource_table(call.app)->close(static_cast<ResourceId>(id));
    answer_command(call, closed ? Result<Json>(Json(nullptr)) : Result<Json>(invalid_resource(id)));
    return true;
  }
};

}  // namespace

Error not_supported(std::string_view module, std::string_view command) {
  return make_error(std::string(module) + "." + std::string(command) +
                    " is not supported on this platform");
}

std::unique_ptr<Plugin> make_resources_module() { return std::make_unique<ResourcesModule>(); }

std::vector<std::unique_ptr<Plugin>> make_core_modules() {
  std::vector<std::unique_ptr<Plugin>> modules;
  modules.push_back(make_app_module());
  modules.push_back(make_event_module());
  modules.push_back(make_path_module());
  modules.push_back(make_resources_module());
  modules.push_back(make_window_module());
  for (const char* id : {"image", "menu", "tray", "webview"})
    modules.push_back(std::make_unique<UnsupportedModule>(id));
  return modules;
}

}  // namespace fw
