// The "single-instance" plugin: takes the instance lock at set-up or, when
// another launch holds it, hands this launch over and ends it. The running
// instance runs the callback for each hand-over on the event loop.
#include "framework/plugins/single_instance_plugin.h"

#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>

#include "framework/app_inner.h"
#include "framework/plugins/launch_arguments.h"

namespace fw {
namespace {

namespace si = platform::single_instance;

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// The launch's startup-notification sequence ends once the running instance
// has taken the launch over; left open, the desktop shows it as starting.
void finish_startup_notification(const si::ActivationToken& activation) {
  if (activation.kind == si::ActivationKind::StartupNotification &&
      gdk_display_get_default() != nullptr) {
    gdk_notify_startup_complete_with_id(activation.value.c_str());
  }
}

std::string hand_over_failure_line(si::HandOverOutcome outcome) {
  std::string why;
  switch (outcome) {
    case si::HandOverOutcome::NoInstance:
      why = "it is not listening";
      break;
    case si::HandOverOutcome::PeerRefused:
      why = "its socket belongs to another user";
      break;
    default:
      why = "it did not confirm the hand-over";
      break;
  }
  return "[SingleInstance] Could not hand this launch over to the running instance: " + why;
}

class SingleInstancePlugin final : public Plugin {
 public:
  SingleInstancePlugin(SecondInstanceCallback callback, SingleInstanceOptions options)
      : callback_(std::move(callback)), options_(std::move(options)) {}

  std::string identifier() const override { return "single-instance"; }

  Result<void> setup(const AppRef& app, const Json&) override {
    auto location = si::prepare_instance_location(app.inner().context.identifier);
    if (!location) return run_alone(location.error());
    auto lock = si::InstanceLock::try_acquire(location->lock_file);
    if (!lock) return run_alone(lock.error());
    if (!lock.value()) return hand_over_and_exit(*location);

    std::weak_ptr<AppInner> weak = app.shared();
    auto listener = si::HandOverListener::start(
        location->socket_file,
        [weak, callback = callback_](si::HandOver hand_over, si::HandOverReply reply) {
          deliver(weak, callback, std::move(hand_over), std::move(reply));
        },
        options_.listener);
    // Kept, a lock nobody listens behind would turn every later launch away.
    if (!listener) return run_alone(listener.error() + "; the instance lock is released");
    lock_ = std::move(lock.value());
    listener_ = std::move(listener.value());
    return {};
  }

  // The process ends without unwinding: the socket goes, then the lock.
  void on_loop_exit() override {
    listener_.reset();
    lock_.reset();
  }

 private:
  // Without its lock or listener the application still runs, alone.
  static Result<void> run_alone(const std::string& why) {
    std::fprintf(stderr, "single instance unavailable: %s\n", why.c_str());
    return {};
  }

  Result<void> hand_over_and_exit(const si::InstanceLocation& location) {
    const auto data = si::arguments_message_data(
        options_.working_folder ? *options_.working_folder : own_working_folder(),
        options_.arguments ? *options_.arguments : own_launch_arguments());
    const auto outcome = si::hand_over(location.socket_file, si::kArgumentsTag, data,
                                       si::activation_token_from_environment(), options_.hand_over);
    // Either way this launch is over; a hand-over that failed says so, as its link is lost.
    const bool delivered = outcome == si::HandOverOutcome::Delivered;
    if (!delivered) {
      std::fprintf(stderr, "%s\n", hand_over_failure_line(outcome).c_str());
    }
    if (options_.exit_process) {
      options_.exit_process(delivered ? 0 : 1);
    } else {
      end_process(delivered ? 0 : 1);
    }
    return make_error("this launch was handed over to the running instance");
  }

  // On the listener's thread: the work goes to the event loop, and the launch
  // hears back once the callback has run there.
  static void deliver(const std::weak_ptr<AppInner>& weak, const SecondInstanceCallback& callback,
                      si::HandOver hand_over, si::HandOverReply reply) {
    auto inner = weak.lock();
    if (!inner) return;
    auto pending = std::make_shared<si::HandOverReply>(std::move(reply));
    auto work = std::make_shared<si::HandOver>(std::move(hand_over));
    (void)post_to_event_loop(AppRef(std::move(inner)), [weak, callback, work, pending] {
      auto running = weak.lock();
      if (!running) return;
      // While the callback runs, bringing a window forward uses the
      // launch's permission to take the focus.
      running->backend->set_activation_token(work->activation.value);
      if (callback)
        callback(AppRef(running), std::move(work->arguments), std::move(work->working_folder));
      running->backend->set_activation_token({});
      finish_startup_notification(work->activation);
      pending->send();
    });
  }

  SecondInstanceCallback callback_;
  SingleInstanceOptions options_;
  std::optional<si::InstanceLock> lock_;
  std::optional<si::HandOverListener> listener_;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback on_second_instance) {
  return make_single_instance_plugin(std::move(on_second_instance), SingleInstanceOptions{});
}

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback on_second_instance,
                                                    SingleInstanceOptions options) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_instance), std::move(options));
}

}  // namespace fw
