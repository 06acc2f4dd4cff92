// Plugins whose commands are not built yet: registered in their place so the
// set-up order holds; every call answers that the command is not available.
#include "framework/plugins/plugins.h"

namespace fw {
namespace {

class PendingPlugin final : public Plugin {
 public:
  explicit PendingPlugin(std::string id) : id_(std::move(id)) {}
  std::string identifier() const override { return id_; }

 private:
  std::string id_;
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin() { return std::make_unique<PendingPlugin>("notification"); }
std::unique_ptr<Plugin> make_shell_plugin() { return std::make_unique<PendingPlugin>("shell"); }
std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<PendingPlugin>("updater"); }
std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<PendingPlugin>("process"); }
std::unique_ptr<Plugin> make_deep_link_plugin() { return std::make_unique<PendingPlugin>("deep-link"); }
std::unique_ptr<Plugin> make_http_plugin() { return std::make_unique<PendingPlugin>("http"); }
std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<PendingPlugin>("fs"); }
std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback) {
  return std::make_unique<PendingPlugin>("single-instance");
}

}  // namespace fw
