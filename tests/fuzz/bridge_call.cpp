// Calls from the page as the bridge receives them (a page that runs hostile
// script can post anything): the call's JSON text, then every argument reader
// the commands use on its arguments, each reader on each argument name.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/channel.h"
#include "framework/command.h"
#include "framework/page_call.h"
#include "framework/plugins/http_request.h"
#include "framework/plugins/module_arguments.h"
#include "framework/url_scope.h"

namespace {

// The argument names of the app's commands and of the plugins and modules.
constexpr std::string_view kNames[] = {
    "key",   "value",     "tooltip", "title",       "body",   "imagePath", "notificationId",
    "jobId", "jobUrl",    "companyName", "sentAt",  "url",    "path",      "paths",
    "event", "payload",   "handler", "onEvent",     "label",  "options",   "clientConfig",
    "rid",   "exitCode",  "with",    "directory",   "baseDir", "recursive", ""};

const fw::UrlScope& scope() {
  static const fw::UrlScope scope = [] {
    auto parsed = fw::UrlScope::from_json(
        fw::Json::array({"http://127.0.0.1:47800/**", "https://*.example.com/**"}));
    if (!parsed) std::abort();
    return std::move(parsed).value();
  }();
  return scope;
}

// A failed read is described in the readers' own form.
template <typename T>
void check(const fw::Result<T>& read, std::string_view name) {
  if (!read && !read.error().starts_with("invalid args `")) {
    if (name == "clientConfig") return;  // the http plugin words its own refusals
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = fw::parse_page_call(text);
  if (!parsed) return 0;
  fw::CommandCall call;
  call.name = parsed->name;
  call.payload = std::move(parsed->arguments);
  (void)fw::describe_json_value(std::get<fw::Json>(call.payload));
  // The reply path writes JSON text back whatever the bytes inside.
  (void)std::get<fw::Json>(call.payload).dump(-1, ' ', false, fw::Json::error_handler_t::replace);

  for (std::string_view name : kNames) {
    check(fw::take_string_argument(call, name), name);
    check(fw::take_optional_string_argument(call, name), name);
    check(fw::take_optional_integer_argument(call, name), name);
    check(fw::take_json_argument(call, name), name);
    check(fw::take_string_list_argument(call, name), name);
    check(fw::take_optional_bool_argument(call, name), name);
    check(fw::take_integer_argument(call, name), name);
    check(fw::take_channel_argument(call, name), name);
  }
  auto options = fw::take_options_argument(call);
  check(options, "options");
  if (options) {
    for (std::string_view name : kNames) {
      check(fw::option_bool(call, options.value(), name), name);
      check(fw::option_integer(call, options.value(), name), name);
      check(fw::option_base_folder(call, options.value(), name), name);
    }
  }
  check(fw::read_fetch_arguments(call, scope()), "clientConfig");
  if (auto url = fw::take_string_argument(call, "url")) (void)fw::normalise_url(url.value());
  return 0;
}
