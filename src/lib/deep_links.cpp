/*
 * Connects the application's URL scheme to the running instance. At start-up a listener is
 * installed first and the scheme is then written to the registry. When a link event arrives, the
 * listener prints a reduced form of it, brings the window forward and emits the full payload as an
 * event of its own. Registry failures travel back as results and end as a printed line.
 */
#include "lib/deep_links.h"

#include "framework/paths.h"
#include "framework/plugins/deep_link.h"
#include "lib/link_log.h"
#include "lib/main_window.h"
#include "platform/os_error.h"
#include "platform/registry.h"

namespace talvexia {
namespace {

constexpr std::uint32_t kReadWrite = platform::KEY_READ | platform::KEY_WRITE;

// Creates or opens `subkey` (read and write access, non-volatile) and sets the
// named text values in order; the key closes on return, also on failure.
fw::Result<void> write_key(const std::string& subkey,
                           std::initializer_list<std::pair<const char*, std::string>> values) {
  platform::RegKey key;
  std::uint32_t status = platform::reg_create_key(subkey, kReadWrite, key);
  // The status doubles as the loop condition: a failed create skips all the values, and a failed
  // write skips those after it, so the message reports the first error.
  for (auto value = values.begin(); status == platform::ERROR_SUCCESS && value != values.end();
       ++value) {
    status = platform::reg_set_value(key, value->first, platform::REG_SZ,
                                     platform::reg_text_data(value->second));
  }
  if (status != platform::ERROR_SUCCESS) {
    return fw::make_error("cannot write " + subkey + ": " + platform::os_error_text(status));
  }
  return {};
}

}  // namespace

void on_deep_link_url(const fw::AppRef& app, const std::string& payload) {
  // Only the printed text is reduced. The event emitted below carries the whole payload, so the
  // raw payload must stay out of this line.
  fw::print_line("[DeepLink] Received deep link: " +
                 debug_text(payload_without_link_secrets(payload)));
  show_and_focus(main_window(app));
  (void)fw::emit_event(app, kOAuthCallbackEvent, fw::Json(payload));
}

fw::Result<void> register_url_scheme(std::string_view scheme) {
  auto exe = fw::current_exe_path();
  if (!exe) return std::move(exe).take_error();
  const std::string exe_text = fw::path_to_text(exe.value());
  const std::string base = "Software\\Classes\\" + std::string(scheme);
  const std::string title = "URL:" + std::string(kAppIdentifier) + " protocol";
  // The empty name sets the key's default value. Windows recognises a class as a URL scheme by the
  // presence of "URL Protocol", whose data may be empty.
  if (auto done = write_key(base, {{"", title}, {"URL Protocol", ""}}); !done) return done;
  if (auto done = write_key(base + "\\DefaultIcon", {{"", exe_text + ",0"}}); !done) return done;
  // For C:\My Apps\a.exe this stores "C:\My Apps\a.exe" "%1". The first quotes hold a path with
  // blanks together, and Windows puts the link in place of %1.
  return write_key(base + "\\shell\\open\\command", {{"", "\"" + exe_text + "\" \"%1\""}});
}

std::string registration_outcome_line(const fw::Result<void>& outcome) {
  if (outcome)
    return "[DeepLink] Successfully registered " + std::string(kLinkPrefix) + " protocol";
  return "[DeepLink] Failed to register protocol: " + debug_text(outcome.error());
}

fw::Result<void> setup_deep_links(const fw::AppRef& app) {
  // Weak: the application holds its listeners, and outlives them.
  std::weak_ptr<fw::AppInner> weak = app.shared();
  fw::listen_event(app, fw::kNewUrlEvent, [weak](const fw::Event& event) {
    // Once the application is gone the lock fails and the event is dropped. dump() passes the
    // payload on as JSON text, not as a bare link.
    if (auto inner = weak.lock())
      on_deep_link_url(fw::AppRef(std::move(inner)), event.payload.dump());
  });
  if (!fw::get_state<fw::DeepLinkState>(app)) {
    return fw::make_error(
        "the AppStateStore holds no fw::DeepLinkState: the deep-link plugin was not set up");
  }
  fw::print_line(registration_outcome_line(register_url_scheme(kUrlScheme)));
  return {};
}

}  // namespace talvexia
