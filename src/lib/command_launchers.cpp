/*
 * Runs each asynchronous command as a task of its own. A launcher hands its call to launch, which
 * spawns the task and returns without waiting for the outcome. In the credential commands the body
 * takes its arguments first and answers with the first failure, so the store is reached only with
 * a complete set. No state is shared between the launchers.
 */
#include "lib/command_launchers.h"

#include "autostart/autostart.h"
#include "credentials/credential_store.h"
#include "framework/runtime.h"
#include "oauth_server/callback_listener.h"

namespace talvexia {
namespace {

// Moves the call into a detached task; `body` reads the arguments and answers.
template <class Body>
void launch(fw::CommandCall call, Body body) {
  // The closure owns the call, which therefore outlives launch and lasts until the body is done
  // with it. A copy of the closure would share that one call and not duplicate it.
  fw::spawn_task([call = std::make_shared<fw::CommandCall>(std::move(call)), body]() mutable { body(*call); });
}

// An answer carries JSON, so an operation without a result answers null on success.
fw::Result<fw::Json> null_or_error(fw::Result<void> outcome) {
  if (!outcome) return std::move(outcome).take_error();
  return fw::Json(nullptr);
}

}  // namespace

void launch_get_credential(fw::CommandCall call) {
  launch(std::move(call), [](fw::CommandCall& c) {
    auto key = fw::take_string_argument(c, "key");
    if (!key) return fw::answer_command(c, std::move(key).take_error());
    auto stored = get_credential(std::move(key.value()));
    if (!stored) return fw::answer_command(c, std::move(stored).take_error());
    // A key with nothing stored answers null, which the caller can tell from a stored empty
    // string.
    fw::answer_command(c, stored.value() ? fw::Json(std::move(*stored.value())) : fw::Json(nullptr));
  });
}

void launch_save_credential(fw::CommandCall call) {
  launch(std::move(call), [](fw::CommandCall& c) {
    auto key = fw::take_string_argument(c, "key");
    if (!key) return fw::answer_command(c, std::move(key).take_error());
    // Taken before anything is saved: a failure here leaves the stored value as it was.
    auto value = fw::take_string_argument(c, "value");
    if (!value) return fw::answer_command(c, std::move(value).take_error());
    fw::answer_command(c, null_or_error(save_credential(std::move(key.value()), std::move(value.value()))));
  });
}

void launch_delete_credential(fw::CommandCall call) {
  launch(std::move(call), [](fw::CommandCall& c) {
    auto key = fw::take_string_argument(c, "key");
    if (!key) return fw::answer_command(c, std::move(key).take_error());
    fw::answer_command(c, null_or_error(delete_credential(std::move(key.value()))));
  });
}
void launch_enable_autostart(fw::CommandCall call) {
  launch(std::move(call), [](fw::CommandCall& c) { fw::answer_command(c, null_or_error(enable_autostart())); });
}

void launch_disable_autostart(fw::CommandCall call) {
  launch(std::move(call), [](fw::CommandCall& c) { fw::answer_command(c, null_or_error(disable_autostart())); });
}

void launch_is_autostart_enabled(fw::CommandCall call) {
  launch(std::move(call), [](fw::CommandCall& c) {
    auto enabled = is_autostart_enabled();
    if (!enabled) return fw::answer_command(c, std::move(enabled).take_error());
    fw::answer_command(c, fw::Json(enabled.value()));
  });
}
void launch_wait_for_oauth_callback(fw::CommandCall call) {
  // This body is an existing function that receives the call itself, so the answering is left to
  // it.
  launch(std::move(call), answer_wait_for_oauth_callback);
}

}  // namespace talvexia
