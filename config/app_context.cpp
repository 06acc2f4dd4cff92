/*
 * Parses the two built-in JSON texts into one `fw::AppContext`, checking the values as it copies
 * them. Required keys are read with `at`, which throws when they are absent, while optional ones
 * go through `value` with a default. Window labels and capability patterns pass the same character
 * check. A bad value leaves by exception, so the caller gets a complete context or none.
 */
#include "config/app_context.h"

#include <cstdlib>
#include <stdexcept>

#include "config/config_data.h"
#include "icons/icon_images.h"

namespace talvexia {
namespace {

// Only `label` is required. An entry with nothing else becomes an untitled 800 by 600 window on
// `index.html`, not centred.
fw::WindowConfig parse_window(const fw::Json& w) {
  fw::WindowConfig window;
  window.label = w.at("label").get<std::string>();
  window.url = w.value("url", "index.html");
  window.title = w.value("title", "");
  window.width = w.value("width", 800.0);
  window.height = w.value("height", 600.0);
  window.center = w.value("center", false);
  return window;
}

// Accepts ASCII letters, digits and `-/:_*`, whatever the locale: `main-*` passes, `main window`
// fails on the space. The star is allowed because patterns are checked here as well.
bool valid_label(const std::string& label) {
  if (label.empty()) return false;
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_' || c == '*';
    if (!ok) return false;
  }
  return true;
}

fw::CapabilitySet parse_capabilities(const fw::Json& json) {
  fw::CapabilitySet set;
  // Anything but an object gives an empty set, with no windows and no granted commands; `value`
  // below would throw on such input.
  if (!json.is_object()) return set;
  for (const auto& pattern : json.value("windows", fw::Json::array())) {
    auto text = pattern.get<std::string>();
    if (!valid_label(text)) throw std::runtime_error("invalid window label pattern: " + text);
    set.windows.push_back(fw::LabelPattern{text});
  }
  for (const auto& command : json.value("granted", fw::Json::array())) {
    set.granted_commands.push_back(command.get<std::string>());
  }
  set.scopes = json.value("scopes", fw::Json::object());
  return set;
}

}  // namespace

fw::AppContext build_app_context(const fw::AssetTable& assets) {
#ifdef TALVEXIA_TEST_HOOKS
  if (std::getenv("TALVEXIA_TEST_FAIL_CONTEXT")) throw std::runtime_error("context failure forced by a test");
#endif
  const fw::Json config = fw::Json::parse(app_config_json());
  fw::AppContext context;
  context.product_name = config.at("productName").get<std::string>();
  context.version_text = config.at("version").get<std::string>();
  auto version = fw::parse_semantic_version(context.version_text);
  if (!version) throw std::runtime_error("version is not a semantic version: " + context.version_text);
  context.version = *version;
  context.identifier = config.at("identifier").get<std::string>();
  for (const auto& w : config.at("app").at("windows")) {
    auto window = parse_window(w);
    if (!valid_label(window.label)) throw std::runtime_error("invalid window label: " + window.label);
    context.windows.push_back(std::move(window));
  }
  const auto& package = config.at("package");
  context.package = fw::PackageInfo{context.product_name, context.version_text,
                                    package.at("description").get<std::string>(),
                                    package.at("packageName").get<std::string>(),
                                    package.at("authors").get<std::string>()};
  // Windows that name no icon get the application's own mark.
  context.default_window_icon = default_window_icon_image();
  context.plugin_settings = config.at("plugins");
  context.capabilities = parse_capabilities(fw::Json::parse(capabilities_config_json()));
  // Only the address is kept, so the table must outlive the context and the application built from
  // it.
  context.assets = &assets;
  return context;
}

}  // namespace talvexia
