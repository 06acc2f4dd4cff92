#include "lib/second_instance.h"

#include "framework/paths.h"
#include "framework/plugins/deep_link.h"
#include "lib/deep_links.h"
#include "lib/link_log.h"
#include "lib/main_window.h"

namespace talvexia {

void on_second_instance(const fw::AppRef& app, std::vector<std::string> args, std::string) {
  // The plugin's own event reaches on_deep_link_url before the lines below.
  if (auto links = fw::get_state<fw::DeepLinkState>(app)) links->handle_link_arguments(args);

  std::vector<std::string> shown;
  shown.reserve(args.size());
  for (const auto& arg : args) shown.push_back(without_link_secrets(arg));
  fw::print_line("[SingleInstance] Received args: " + debug_list(shown));

  for (const auto& arg : args) {
    // Byte for byte, letter case included.
    if (arg.compare(0, kLinkPrefix.size(), kLinkPrefix) != 0) continue;
    fw::print_line("[SingleInstance] Found deep link: " + without_link_secrets(arg));
    show_and_focus(main_window(app));
    (void)fw::emit_event(app, kOAuthCallbackEvent, fw::Json(arg));
  }
}

}  // namespace talvexia
