/*
 * Serves the application's pages to WebKit and carries calls from those pages to the host. A
 * scheme request is mapped to an asset key, loaded through the host and answered with a complete
 * in-memory response. A script message is checked for its page, parsed and handed on with a
 * responder, which later sends the result back on the event loop. The host is held by plain
 * pointer or reference throughout, so it has to outlive the web context.
 */
#include "framework/gtk/uri_scheme.h"

#include <cstring>
#include <memory>
#include <optional>

#include "framework/gtk/glib_handles.h"
#include "framework/page_call.h"

namespace fw {
namespace {

// The length test keeps the subtraction from wrapping for short texts. The comparison is
// case-sensitive, so "A.PNG" does not end with ".png".
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void respond(WebKitURISchemeRequest* request, int status, const char* reason, const char* type,
             std::vector<std::uint8_t> body) {
  // The memory stream reads from this buffer without copying it, and WebKit may still be reading
  // after this function returns, so the bytes live on the heap.
  auto* bytes = new std::vector<std::uint8_t>(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      bytes->data(), static_cast<gssize>(bytes->size()),
      nullptr);
  // The stream must not outlive the buffer: tie the buffer to the stream.
  g_object_set_data_full(G_OBJECT(stream), "talvexia-body", bytes,
                         [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops only the references made here; WebKit holds its own for as long as it needs them, and
  // the buffer goes with the last reference to the stream.
  g_object_unref(response);
  g_object_unref(stream);
}

// An empty path and "/" both become "/index.html"; other paths are used as the key unchanged. The
// content type is chosen from that final key, so the root is served as text/html.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<BackendHost*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string key = path && *path ? path : "/";
  if (key == "/") key = "/index.html";
  auto asset = host->load_asset(key);
  if (!asset) {
    static constexpr char kNotFound[] = "Not Found";
    // 9 is the length of "Not Found" without its terminating zero, which must not end up in the
    // body.
    respond(request, 404, "Not Found", "text/plain", std::vector<std::uint8_t>(kNotFound, kNotFound + 9));
    return;
  }
  respond(request, 200, "OK", content_type_for(key), std::move(*asset));
}

// Owns one reference each on the reply and on the context its value is made in.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // A copy would release the same two references twice; sharing goes through a shared_ptr instead.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  WebKitScriptMessageReply* reply() const { return reply_; }
  JSCContext* context() const { return context_; }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The page receives {"ok":true,"value":...} or {"ok":false,"error":...} as text. Invalid UTF-8 in
// a result is replaced instead of making dump throw, and a zero character is escaped, so c_str()
// passes on the whole text.
void send_reply(PendingReply& pending, const Result<Json>& outcome) {
  Json body = outcome ? Json{{"ok", true}, {"value", outcome.value()}} : Json{{"ok", false}, {"error", outcome.error()}};
  std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  JSCValue* value = jsc_value_new_string(pending.context(), text.c_str());
  webkit_script_message_reply_return_value(pending.reply(), value);
  g_object_unref(value);
}

}  // namespace

// Compares the whole extension including the dot, so ".woff2" and ".woff" cannot be confused
// whatever their order. Unknown extensions get the generic binary type. The strings are literals,
// not to be freed.
const char* content_type_for(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".js") || ends_with(key, ".mjs")) return "text/javascript";
  if (ends_with(key, ".css")) return "text/css";
  if (ends_with(key, ".svg")) return "image/svg+xml";
  if (ends_with(key, ".woff2")) return "font/woff2";
  if (ends_with(key, ".woff")) return "font/woff";
  if (ends_with(key, ".json")) return "application/json";
  if (ends_with(key, ".png")) return "image/png";
  if (ends_with(key, ".ico")) return "image/vnd.microsoft.icon";
  if (ends_with(key, ".wav")) return "audio/wav";
  return "application/octet-stream";
}

void register_app_scheme(WebKitWebContext* context, BackendHost& host) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_scheme_request, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

void handle_script_message(BackendHost& host, const std::string& webview_label,
                           const char* page_uri, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Made before any check, so that the refusals below can answer the page too. It takes its own
  // reference on the context, which the value merely lends.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (!page_uri || !is_app_page(page_uri)) {
    send_reply(*pending, make_error("calls are accepted from the application's own pages only"));
    return;
  }
  // The page sends its call as one JSON text; anything else is malformed.
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  // A null text pointer must not reach the parser, so a value that is not a string is passed on as
  // the JSON text null.
  std::optional<PageCall> parsed = parse_page_call(text ? text : "null");
  g_free(text);
  if (!parsed) {
    send_reply(*pending, make_error("malformed call"));
    return;
  }
  std::string key = std::move(parsed->key);
  CommandCall call;
  call.name = std::move(parsed->name);
  call.payload = std::move(parsed->arguments);
  call.webview_label = webview_label;
  // The reply, and the last reference to it, belong to the loop's thread.
  call.responder = CommandResponder(sink_on_thread_of(glib::invoke_on_main_context, [pending](Result<Json> outcome) {
    // The captured shared_ptr keeps the reply and its context alive after this function returns,
    // until the host has answered.
    send_reply(*pending, outcome);
  }));
  host.handle_page_call(std::move(call), key);
}

}  // namespace fw
