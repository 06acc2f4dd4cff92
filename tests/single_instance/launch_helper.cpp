// A later launch for the tests: builds an application with the single-instance
// plugin set up as the program's is, on a backend without a display. Handing
// over ends the process with 0 inside the build; becoming the first gives 3.
#include "framework/plugins/plugins.h"
#include "support/headless_backend.h"

int main() {
  fw::AppBuilder builder;
  fw::register_plugin(builder, fw::make_single_instance_plugin(nullptr));
  auto app = fw::build_app(std::move(builder), testing_support::TestApp::default_context(),
                           std::make_unique<testing_support::HeadlessBackend>());
  return app.ok() ? 3 : 4;
}
