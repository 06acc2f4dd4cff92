// The application's own URI scheme (pages from the asset table) and the
// script message bridge of a web view. GTK backend internals.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "framework/backend.h"
#include "framework/page_origin.h"

namespace fw {

// Registers the scheme on the context as secure and CORS-enabled, answering
// each request from host.load_asset (a missing key answers 404).
void register_app_scheme(WebKitWebContext* context, BackendHost& host);

// The MIME type served for an asset key, by its extension.
const char* content_type_for(std::string_view key);

// Turns one page message, the call's JSON text, into a CommandCall for the
// host; the reply goes back to the page as JSON text on the event loop,
// whichever thread answers. A message while the view holds a page that is
// not the app's own is refused here.
void handle_script_message(BackendHost& host, const std::string& webview_label,
                           const char* page_uri, JSCValue* value, WebKitScriptMessageReply* reply);

}  // namespace fw
