// The core module "app": the application's identity from the generated
// context, and the framework's own version.
#include "framework/app_inner.h"
#include "framework/plugins/core_modules.h"

namespace fw {
namespace {

class AppModule final : public Plugin {
 public:
  std::string identifier() const override { return "app"; }

  bool handle_command(CommandCall& call, std::string_view command) override {
    const AppContext& context = call.app.inner().context;
    if (command == "name") {
      answer_command(call, Json(context.product_name));
    } else if (command == "version") {
      answer_command(call, Json(context.version_text));
    } else if (command == "identifier") {
      answer_command(call, Json(context.identifier));
    } else if (command == "framework_version") {
      answer_command(call, Json(kFrameworkVersion));
    } else if (command == "supports_multiple_windows") {
      answer_command(call, Json(true));
    } else if (command == "bundle_type" || command == "register_listener" ||
               command == "remove_listener") {
      // No installer package type is known at run time, and there are no mobile life-cycle events.
      answer_command(call, not_supported("app", command));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_app_module() { return std::make_unique<AppModule>(); }

}  // namespace fw
