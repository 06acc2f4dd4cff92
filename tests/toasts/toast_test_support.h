// Test helpers for the toast suites: a tap on standard output that can be
// read while it records, environment overrides, and a fake toast layer and
// sound player that log their calls to standard output so that one stream
// holds the order of everything.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/paths.h"
#include "platform/sound.h"
#include "platform/toast.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace toast_testing {

// Sends file descriptor 1 to a file for the tap's life; text() reads what has
// been written so far, from any thread's print_line.
class StdoutTap {
 public:
  StdoutTap() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(1);
    file_ = dir_.path() / "stdout.txt";
    int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
  }
  ~StdoutTap() {
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  StdoutTap(const StdoutTap&) = delete;
  StdoutTap& operator=(const StdoutTap&) = delete;

  std::string text() const {
    std::cout.flush();
    std::fflush(stdout);
    std::ifstream in(file_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::stringstream all(text());
    for (std::string line; std::getline(all, line);) out.push_back(line);
    return out;
  }

  // Lines beginning with the notification tag (or the fakes' tag).
  std::vector<std::string> tagged_lines() const {
    std::vector<std::string> out;
    for (auto& line : lines()) {
      if (line.starts_with("[Notification] ") || line.starts_with("[fake] ")) out.push_back(line);
    }
    return out;
  }

  // Waits (up to a generous bound, for events that come from elsewhere) until
  // a line equal to `line` has been written; true when it was.
  bool wait_for_line(const std::string& line,
                     std::chrono::seconds bound = std::chrono::seconds(20)) const {
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      for (auto& written : lines()) {
        if (written == line) return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  testing_support::TempFolder dir_;
  std::filesystem::path file_;
  int saved_ = -1;
};

// Sets (or, with nullopt, removes) an environment variable until it goes.
class EnvOverride {
 public:
  EnvOverride(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      environment_.set(name, *value);
    } else {
      environment_.unset(name);
    }
  }

 private:
  testing_support::ScopedEnvironment environment_;
};

// ---- fakes -----------------------------------------------------------------

struct FakeToastLayerState {
  std::mutex mutex;
  std::optional<std::string> fail_notifier;  // error text of create_toast_notifier_with_id
  std::optional<std::string> fail_show;      // error text of show
  std::function<void(platform::ToastNotification&)> on_show;  // runs inside a successful show
  bool hold_outcome = false;  // keep each show's outcome in `held` instead of giving it at once
  std::vector<platform::ToastNotifier::ShowDone> held;
  std::vector<std::string> notifier_ids;
  std::vector<std::shared_ptr<platform::ToastNotification>> shown;
  std::vector<std::weak_ptr<platform::ToastNotification>> refused;
};

class FakeNotifier final : public platform::ToastNotifier {
 public:
  FakeNotifier(std::shared_ptr<FakeToastLayerState> state, std::string id)
      : state_(std::move(state)), id_(std::move(id)) {}

  void show(const std::shared_ptr<platform::ToastNotification>& toast, ShowDone done) override {
    fw::print_line("[fake] show under " + id_);
    std::optional<std::string> failure;
    std::function<void(platform::ToastNotification&)> on_show;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->fail_show) {
        state_->refused.push_back(toast);
        failure = state_->fail_show;
      } else {
        state_->shown.push_back(toast);
        on_show = state_->on_show;
        if (state_->hold_outcome) {
          state_->held.push_back(std::move(done));
          return;
        }
      }
    }
    if (failure) return done(fw::make_error(*failure));
    if (on_show) on_show(*toast);
    done({});
  }

 private:
  std::shared_ptr<FakeToastLayerState> state_;
  std::string id_;
};

class FakeToastLayer final : public platform::ToastNotificationManager {
 public:
  explicit FakeToastLayer(std::shared_ptr<FakeToastLayerState> state) : state_(std::move(state)) {}

  fw::Result<std::unique_ptr<platform::ToastNotifier>> create_toast_notifier_with_id(
      std::string_view id) override {
    fw::print_line("[fake] notifier for " + std::string(id));
    std::lock_guard lock(state_->mutex);
    state_->notifier_ids.emplace_back(id);
    if (state_->fail_notifier) return fw::make_error(*state_->fail_notifier);
    return std::unique_ptr<platform::ToastNotifier>(
        std::make_unique<FakeNotifier>(state_, std::string(id)));
  }

 private:
  std::shared_ptr<FakeToastLayerState> state_;
};

class FakeSoundPlayer final : public platform::SoundPlayer {
 public:
  explicit FakeSoundPlayer(bool starts = true) : starts_(starts) {}
  bool play_file_async(const std::filesystem::path& file) override {
    fw::print_line("[fake] sound " + file.string());
    return starts_;
  }
  bool playing() const override { return false; }

 private:
  bool starts_;
};

}  // namespace toast_testing
