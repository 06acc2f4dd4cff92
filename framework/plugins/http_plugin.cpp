// The "http" plugin. `fetch` checks the URL against the scope and keeps the
// request as a resource; `fetch_send` sends it and answers the head with the
// body's resource id; `fetch_read_body` answers the body piece by piece; the
// cancels (and closing either resource) stop the transfer.
#include "framework/plugins/http_plugin.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>

#include "framework/app_inner.h"
#include "framework/plugins/base64_bytes.h"
#include "framework/plugins/http_request.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/resource_table.h"

namespace fw {
namespace {

// A request from `fetch` until its head arrives; closing it cancels the request.
struct HttpRequestResource final : Resource {
  explicit HttpRequestResource(std::shared_ptr<HttpTransfer> t) : transfer(std::move(t)) {}
  ~HttpRequestResource() override {
    if (!answered) transfer->cancel();
  }
  std::shared_ptr<HttpTransfer> transfer;
  std::atomic<bool> sent{false};
  std::atomic<bool> answered{false};  // the body resource has the transfer now
};

// A response body from its head until it has ended; closing it stops the transfer.
struct HttpBodyResource final : Resource {
  explicit HttpBodyResource(std::shared_ptr<HttpTransfer> t) : transfer(std::move(t)) {}
  ~HttpBodyResource() override { transfer->cancel_body(); }
  std::shared_ptr<HttpTransfer> transfer;
};

Json headers_json(const HttpHeaders& headers) {
  Json list = Json::array();
  for (const auto& [name, value] : headers) list.push_back(Json::array({name, value}));
  return list;
}

Result<ResourceId> read_rid(const CommandCall& call) {
  auto rid = take_optional_integer_argument(call, "rid");
  if (!rid) return std::move(rid).take_error();
  if (!rid.value()) {
    return make_error("invalid args `rid` for command `" + call.name + "`: command " + call.name +
                      " missing required key rid");
  }
  if (*rid.value() < 0 || *rid.value() > UINT32_MAX) return invalid_resource(*rid.value());
  return static_cast<ResourceId>(*rid.value());
}

class HttpPlugin final : public Plugin {
 public:
  explicit HttpPlugin(HttpLimits limits) : limits_(limits) {}

  std::string identifier() const override { return "http"; }

  Result<void> setup(const AppRef& app, const Json&) override {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      return make_error("libcurl could not be initialised");
    const Json& scopes = app.inner().context.capabilities.scopes;
    auto scope = UrlScope::from_json(scopes.is_object() && scopes.contains("http") ? scopes["http"]
                                                                                   : Json());
    if (!scope) return std::move(scope).take_error();
    scope_ = std::make_shared<const UrlScope>(std::move(scope.value()));
    auto engine = HttpEngine::start();
    if (!engine) return std::move(engine).take_error();
    engine_ = std::move(engine.value());
    return {};
  }

  bool handle_command(CommandCall& call, std::string_view command) override {
    if (command == "fetch") {
      fetch(call);
    } else if (command == "fetch_send") {
      send(call);
    } else if (command == "fetch_read_body") {
      read_body(call);
    } else if (command == "fetch_cancel") {
      cancel<HttpRequestResource>(call);
    } else if (command == "fetch_cancel_body") {
      cancel<HttpBodyResource>(call);
    } else {
      return false;
    }
    return true;
  }

 private:
  // Nothing leaves the machine here: a refused URL ends the call before any transfer exists.
  void fetch(CommandCall& call) const {
    auto request = read_fetch_arguments(call, *scope_);
    if (!request) return answer_command(call, std::move(request).take_error());
    auto transfer = HttpTransfer::create(std::move(request.value()), scope_, limits_, engine_);
    auto rid =
        resource_table(call.app)->add(std::make_shared<HttpRequestResource>(std::move(transfer)));
    answer_command(call, Json(rid));
  }

  static void send(CommandCall& call) {
    auto rid = read_rid(call);
    if (!rid) return answer_command(call, std::move(rid).take_error());
    auto table = resource_table(call.app);
    auto request = table->get<HttpRequestResource>(rid.value());
    if (!request) return answer_command(call, invalid_resource(rid.value()));
    if (request->sent.exchange(true))
      return answer_command(call, make_error("the request has already been sent"));
    auto pending = std::make_shared<CommandCall>(std::move(call));
    std::weak_ptr<HttpTransfer> weak_transfer = request->transfer;
    request->transfer->send(
        [pending, table, weak_transfer, id = rid.value()](Result<HttpResponseHead> head) {
          auto request = table->get<HttpRequestResource>(id);
          auto transfer = weak_transfer.lock();
          if (!head || !request || !transfer) {
            table->close(id);
            return answer_command(
                *pending, head ? make_error(kRequestCancelled) : std::move(head).take_error());
          }
          // From here on the body's id stands for the transfer.
          request->answered = true;
          const auto body_rid = table->add(std::make_shared<HttpBodyResource>(std::move(transfer)));
          table->close(id);
          answer_command(*pending, Json{{"status", head->status},
                                        {"statusText", head->status_text},
                                        {"url", head->url},
                                        {"headers", headers_json(head->headers)},
                                        {"rid", body_rid}});
        });
  }

  static void read_body(CommandCall& call) {
    auto rid = read_rid(call);
    if (!rid) return answer_command(call, std::move(rid).take_error());
    auto table = resource_table(call.app);
    auto body = table->get<HttpBodyResource>(rid.value());
    if (!body) return answer_command(call, invalid_resource(rid.value()));
    auto pending = std::make_shared<CommandCall>(std::move(call));
    body->transfer->read([pending, table, id = rid.value()](Result<HttpBodyChunk> chunk) {
      // The body is forgotten once it has ended, one way or the other.
      if (!chunk || chunk->done) table->close(id);
      if (!chunk) return answer_command(*pending, std::move(chunk).take_error());
      answer_command(*pending, Json{{"data", encode_base64(chunk->bytes)}, {"done", chunk->done}});
    });
  }

  // What has already ended is no error to cancel: an abort may race the answer.
  template <class Kind>
  static void cancel(CommandCall& call) {
    auto rid = read_rid(call);
    if (!rid) return answer_command(call, std::move(rid).take_error());
    auto table = resource_table(call.app);
    if (table->get<Kind>(rid.value())) table->close(rid.value());
    answer_command(call, Json(nullptr));
  }

  HttpLimits limits_;
  std::shared_ptr<const UrlScope> scope_ = std::make_shared<const UrlScope>();
  // Transfers reach it weakly: once the plugin is gone, nothing more is sent.
  std::shared_ptr<HttpEngine> engine_;
};

}  // namespace

std::unique_ptr<Plugin> make_http_plugin() { return make_http_plugin(HttpLimits{}); }
std::unique_ptr<Plugin> make_http_plugin(HttpLimits limits) {
  return std::make_unique<HttpPlugin>(limits);
}

}  // namespace fw
