// The sign-in callback listener behind the command `wait_for_oauth_callback`:
// a short-lived thread that binds the first free loopback port, announces it
// with "oauth-listener-ready", answers the browser with the result page and
// hands the redirect URL back to the waiting command.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/app_ref.h"
#include "framework/command.h"
#include "platform/result.h"
#include "oauth_server/callback_channel.h"
#include "oauth_server/monotonic_clock.h"

namespace talvexia {

inline constexpr std::string_view kListenerReadyEvent = "oauth-listener-ready";

struct CallbackListenerSettings {
  // Ports tried in this order: first_port, first_port + 1, ... (port_count).
  std::uint16_t first_port = 3000;
  std::uint16_t port_count = 10;
  // Read for the listener's 300 s limit and the command's 310 s deadline.
  std::shared_ptr<const MonotonicClock> clock = steady_monotonic_clock();
  // Longest single wait for a request; the waiting command looks at the
  // clock at least this often too.
  std::chrono::nanoseconds wait_slice = std::chrono::seconds(10);
};

// Body of the listener thread: puts exactly one outcome into the channel,
// then releases the server, the sender and the application handle.
void run_callback_server(fw::AppRef app, CallbackSender sender,
                         const CallbackListenerSettings& settings);

// Starts a listener and returns at once. `answer` runs once, on the listener's
// thread: with the redirect URL, or the error text the command rejects with
// (also "OAuth callback timed out" once 310 s have passed, while the listener
// itself may go on). No thread waits for it meanwhile.
void start_oauth_callback_listener(const fw::AppRef& app, const CallbackListenerSettings& settings,
                                   std::function<void(CallbackOutcome)> answer);

// The same, waiting on the calling thread for the outcome.
fw::Result<std::string> wait_for_oauth_callback(const fw::AppRef& app,
                                                const CallbackListenerSettings& settings = {});

// The command as its launcher runs it: takes the calling web view's handle,
// starts the listener and returns; the call is answered later from the
// listener's thread (the URL as a JSON string, or the error text).
void answer_wait_for_oauth_callback(fw::CommandCall& call);

}  // namespace talvexia
