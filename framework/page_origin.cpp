#include "framework/page_origin.h"

#include <glib.h>

namespace fw {

bool is_app_page(std::string_view uri) {
  const std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool own = scheme && g_ascii_strcasecmp(scheme, kAppScheme) == 0 && host &&
                   g_ascii_strcasecmp(host, kAppHost) == 0 && !g_uri_get_userinfo(parsed) &&
                   g_uri_get_port(parsed) == -1;
  g_uri_unref(parsed);
  return own;
}

NavigationVerdict navigation_verdict(std::string_view uri, NavigationKind kind) {
  // A second window of the app's own page is refused as well: it has one window.
  if (kind == NavigationKind::NewWindow)
    return is_app_page(uri) ? NavigationVerdict::Refuse : NavigationVerdict::OpenOutside;
  if (is_app_page(uri)) return NavigationVerdict::Load;
  return kind == NavigationKind::LinkClicked ? NavigationVerdict::OpenOutside
                                             : NavigationVerdict::Refuse;
}

}  // namespace fw
