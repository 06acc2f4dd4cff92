#include "oauth_server/callback_listener.h"

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "framework/paths.h"
#include "oauth_server/callback_page.h"
#include "oauth_server/loopback_http_server.h"
#include "oauth_server/callback_route.h"
#include "platform/os_error.h"

namespace talvexia {
namespace {

constexpr std::string_view kBindAddress = "127.0.0.1";
constexpr auto kListenerTimeLimit = std::chrono::seconds(300);
constexpr auto kCommandDeadline = std::chrono::seconds(310);
constexpr std::string_view kTimedOut = "OAuth callback timed out";

HttpAnswer not_found_answer() {
  HttpAnswer answer;
  answer.status = 404;
  answer.headers.emplace_back("Content-Type", "text/plain; charset=UTF-8");
  answer.body = "Not Found";
  return answer;
}

std::string no_free_port_text(const CallbackListenerSettings& settings) {
  const unsigned last = unsigned{settings.first_port} + settings.port_count - 1;
  return "No free localhost port in " + std::to_string(settings.first_port) + "-" +
         std::to_string(last) + " for the sign-in callback";
}

// The first port of the range that binds; why the others failed does not matter.
std::unique_ptr<LoopbackHttpServer> bind_first_free_port(const CallbackListenerSettings& settings) {
  for (unsigned offset = 0; offset < settings.port_count; ++offset) {
    const unsigned port = unsigned{settings.first_port} + offset;
    if (port > 65535) break;
    auto server = open_loopback_server(kBindAddress, static_cast<std::uint16_t>(port));
    if (server) return std::move(server).value();
  }
  return nullptr;
}

// Serves requests until a redirect arrives, the time limit passes or the
// server fails. Only the path of a target is ever printed: the query holds
// the authorisation code and state.
CallbackOutcome serve_until_redirect(const fw::AppRef& app, LoopbackHttpServer& server,
                                     const CallbackListenerSettings& settings,
                                     CallbackSender& sender) {
  const std::string port = std::to_string(server.port());
  fw::print_line("[OAuth Server] Listening on http://localhost:" + port);
  (void)fw::emit_event(app, kListenerReadyEvent, fw::Json(server.port()));

  const MonotonicClock& clock = *settings.clock;
  const auto start = clock.now();
  for (;;) {
    const auto now = clock.now();
    if (now - start > kListenerTimeLimit) return fw::make_error(std::string(kTimedOut));
    // A command that gave up is answered now; the listener itself goes on.
    sender.expire_if_due(now);
    auto slice = settings.wait_slice;
    if (const auto deadline = sender.deadline()) {
      slice = std::min<std::chrono::nanoseconds>(slice, *deadline - now);
    }

    auto waited = wait_request(server, slice);
    if (!waited) return fw::make_error("Server error: " + waited.error());
    if (!waited.value()) continue;
    IncomingRequest request = std::move(*waited.value());

    const std::string& target = request.target();
    const auto query_at = target.find('?');
    fw::print_line("[OAuth Server] Received request: " + target.substr(0, query_at));

    // Answers that cannot be written change nothing, so their results are dropped.
    CallbackRoute route = route_callback_target(target, server.port());
    switch (route.kind) {
      case CallbackRoute::Kind::not_found:
        (void)send_response(request, not_found_answer());
        continue;
      case CallbackRoute::Kind::pending:
        (void)send_response(request, callback_page(PageMode::pending));
        continue;
      case CallbackRoute::Kind::redirect:
        (void)send_response(request, callback_page(route.mode));
        return std::move(route.redirect_url);
    }
  }
}

}  // namespace

void run_callback_server(fw::AppRef app, CallbackSender sender,
                         const CallbackListenerSettings& settings) {
  auto server = bind_first_free_port(settings);
  if (!server) {
    sender.send(fw::make_error(no_free_port_text(settings)));
    return;
  }
  // The command may have stopped waiting; then the send fails and that is fine.
  sender.send(serve_until_redirect(app, *server, settings, sender));
  server.reset();
}

void start_oauth_callback_listener(const fw::AppRef& app, const CallbackListenerSettings& settings,
                                   std::function<void(CallbackOutcome)> answer) {
  const auto deadline = settings.clock->now() + kCommandDeadline;
  auto sender = std::make_shared<CallbackSender>(make_answering_sender(
      [answer = std::move(answer)](std::optional<CallbackOutcome> outcome) {
        answer(outcome ? std::move(*outcome) : fw::make_error(std::string(kTimedOut)));
      },
      deadline));
  try {
    // Detached: the listener ends on its own, also after the command has given up.
    std::thread([app, sender, settings]() mutable {
      run_callback_server(std::move(app), std::move(*sender), settings);
    }).detach();
  } catch (const std::system_error& failure) {
    // Still ours: answered with the reason rather than as a time-out.
    sender->send(fw::make_error("Failed to start the sign-in listener: " +
                                platform::os_error_text_from_errno(failure.code().value())));
  }
}

fw::Result<std::string> wait_for_oauth_callback(const fw::AppRef& app,
                                                const CallbackListenerSettings& settings) {
  auto outcome = std::make_shared<std::promise<CallbackOutcome>>();
  auto arrived = outcome->get_future();
  start_oauth_callback_listener(app, settings, [outcome](CallbackOutcome answer) {
    outcome->set_value(std::move(answer));
  });
  return arrived.get();
}

void answer_wait_for_oauth_callback(fw::CommandCall& call) {
  auto pending = std::make_shared<fw::CommandCall>(std::move(call));
  start_oauth_callback_listener(fw::take_app_argument(*pending), {},
                                [pending](CallbackOutcome redirect_url) {
                                  if (!redirect_url) {
                                    fw::answer_command(*pending,
                                                       std::move(redirect_url).take_error());
                                    return;
                                  }
                                  fw::answer_command(*pending,
                                                     fw::Json(std::move(redirect_url).value()));
                                });
}

}  // namespace talvexia
