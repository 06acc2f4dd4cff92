// The bare reference for the start-up and memory benchmark: a GTK window with
// a WebKitGTK web view showing the built front end, every file read into
// memory first and served through a custom scheme, with a message handler
// that answers the page's calls. Carries the app's start-up marks and prints
// them as the app does when asked to trace its start.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "framework/startup_trace.h"

namespace {

// Keyed by request path with the leading slash, such as `/index.html`. Filled in `main` before the
// loop starts and unchanged afterwards, which `serve` relies on when it hands out pointers into
// the stored bytes.
std::map<std::string, std::string> files;
bool first_call_seen = false;

// The extension is matched case-sensitively: `/assets/a.js` gives `text/javascript`, while `/a.JS`
// or a name without an extension falls through to the generic binary type.
const char* type_of(const std::string& path) {
  auto ext = std::filesystem::path(path).extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // An exact match on the path, with no fallback to the index page.
  auto it = files.find(path);
  if (it == files.end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The null destroy notify means the stream borrows the map's bytes and neither copies nor frees
  // them, so the entry has to outlive the request. The request takes its own reference to the
  // stream; the one held here is dropped below.
  GInputStream* stream = g_memory_input_stream_new_from_data(it->second.data(), it->second.size(), nullptr);
  webkit_uri_scheme_request_finish(request, stream, it->second.size(), type_of(path));
  g_object_unref(stream);
}

// The mark a `__startup_trace` call carries, or "" for any other call.
std::string trace_mark(JSCValue* message) {
  // Stays empty when `args` is not an object or `mark` is not a string; the caller then prints
  // nothing.
  std::string mark;
  JSCValue* args = jsc_value_object_get_property(message, "args");
  if (jsc_value_is_object(args)) {
    JSCValue* value = jsc_value_object_get_property(args, "mark");
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      mark = text;
      g_free(text);
    }
    g_object_unref(value);
  }
  g_object_unref(args);
  return mark;
}

bool is_trace_call(JSCValue* message) {
  JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
  // A `cmd` that is not a string leaves `text` null, which the comparison guards against and
  // `g_free` accepts.
  char* text = jsc_value_is_string(cmd) ? jsc_value_to_string(cmd) : nullptr;
  bool is_trace = text && std::string(text) == "__startup_trace";
  g_free(text);
  g_object_unref(cmd);
  return is_trace;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // A trace call counts as the first call too, so this line is printed ahead of the mark it
  // carries. The flush lets a reader on a pipe see it at once.
  if (!first_call_seen) {
    first_call_seen = true;
    std::printf("[Startup] first page call\n");
    std::fflush(stdout);
  }
  bool traced = is_trace_call(value);
  if (traced) {
    if (auto mark = trace_mark(value); !mark.empty()) {
      std::printf("[Startup] %s\n", mark.c_str());
      std::fflush(stdout);
    }
  }
  // The answer is made in the message's own JavaScript context. The shim unwraps it: `ok` true
  // resolves to `value`, here null, and `ok` false rejects the page's promise with `bare`.
  JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value),
                                             traced ? "{\"ok\":true,\"value\":null}" : "{\"ok\":false,\"error\":\"bare\"}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The same page-side entry point the app's bridge offers, minus events.
constexpr const char* kShim = R"JS(window.__TALVEXIA_INTERNALS__ = Object.freeze({
  invoke(cmd, args) {
    return window.webkit.messageHandlers.talvexia.postMessage({ cmd, args: args ?? {}, key: "" })
      .then((r) => { if (r && r.ok) return r.value; throw r ? r.error : "no reply"; });
  },
  listen() { return 0; }, unlisten() {}, dispatch() {},
});
)JS";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bare_webview <built front end folder> <data folder>\n");
    return 2;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    // With `dist` as the folder, `dist/assets/a.js` is stored as `/assets/a.js`, the form in which
    // `serve` looks it up.
    files["/" + std::filesystem::relative(entry.path(), argv[1]).generic_string()] = body.str();
  }
  gtk_init(&argc, &argv);
  std::string data = argv[2];
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", (data + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* trace = std::getenv("TALVEXIA_STARTUP_TRACE");
  // Only the exact value `bridge` passes true here; an unset variable or another value passes
  // false.
  std::string page_script = std::string(kShim) + fw::startup_trace_script(trace && std::string(trace) == "bridge");
  WebKitUserScript* shim = webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, shim);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "talvexia", nullptr);
  // The detail after `::`, the registered handler name and `messageHandlers.talvexia` in the shim
  // must be the same word, or the page's calls never reach `on_message`.
  g_signal_connect(content, "script-message-with-reply-received::talvexia", G_CALLBACK(on_message), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 500);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  // WebKitGTK takes the context and the content manager only at construction, so the scheme, the
  // script and the handler are attached to them beforehand.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
