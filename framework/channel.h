// A channel from native code to one page: the page makes it (a numeric id)
// and passes it as a command argument; native code sends it messages in
// order, for streamed replies and progress reports.
#pragma once

#include <cstdint>
#include <string>

#include "framework/app_ref.h"
#include "framework/command.h"

namespace fw {

class Channel {
 public:
  Channel(AppRef app, std::uint64_t id) : app_(std::move(app)), id_(id) {}
  std::uint64_t id() const { return id_; }
  // Queues `message` for the page; messages arrive in the order sent.
  Result<void> send(const Json& message) const;

  // The event name under which the page's side of channel `id` listens.
  static std::string event_name(std::uint64_t id);

 private:
  AppRef app_;
  std::uint64_t id_;
};

// Reads a channel argument: the page sends {"__channel__": <id>}.
Result<Channel> take_channel_argument(const CommandCall& call, std::string_view key);

}  // namespace fw
