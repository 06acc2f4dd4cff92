#include "lib/second_instance.h"

#include "framework/paths.h"
#include "framework/plugins/deep_link.h"
#include "lib/deep_links.h"
#include "lib/link_log.h"
#include "lib/main_window.h"

namespace talvexia {

void on_second_instance(const fw::AppRef& app, std::vector<std::string> args, std::string) {
  // The plugin's own event reaches on_deep_link_url before the lines below.
  bool delivered = false;
  if (auto links = fw::get_state<fw::DeepLinkState>(app))
    delivered = links->handle_link_arguments(args);

  std::vector<std::string> shown;
  shown.reserve(args.size());
  for (const auto& arg : args) shown.push_back(without_link_secrets(arg));
  fw::print_line("[SingleInstance] Received args: " + debug_list(shown));

  for (const auto& arg : args) {
    // Byte for byte, letter case included.
    if (arg.compare(0, kLinkPrefix.size(), kLinkPrefix) != 0) continue;
    fw::print_line("[SingleInstance] Found deep link: " +
                   escape_control_characters(without_link_secrets(arg)));
    show_and_focus(main_window(app));
    (void)fw::emit_event(app, kOAuthCallbackEvent, fw::Json(arg));
    delivered = true;
  }
  // A plain launch asks for the window: without a tray host it is the only
  // way back to a window that was closed.
  if (!delivered) show_and_focus(main_window(app));
}

}  // namespace talvexia
