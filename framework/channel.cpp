/*
 * Sends messages to a page's channel as ordinary events whose name carries the channel's id, and
 * rebuilds a channel from the argument a page passed. Sending posts a task to the event loop,
 * which then calls the backend.
 */
#include "framework/channel.h"

#include "framework/app_inner.h"

namespace fw {

std::string Channel::event_name(std::uint64_t id) { return "__channel__:" + std::to_string(id); }

Result<void> Channel::send(const Json& message) const {
  Backend* backend = app_.inner().backend.get();
  // The backend delivers to every web view, so the id in the name is what picks out the listener.
  std::string name = event_name(id_);
  // Through the loop's queue, so order is kept whichever thread sends.
  return post_to_event_loop(app_, [backend, name, message] { backend->deliver_event(name, message); });
}

Result<Channel> take_channel_argument(const CommandCall& call, std::string_view key) {
  auto value = take_json_argument(call, key);
  if (!value) return std::move(value).take_error();
  const auto& json = value.value();
  // The order of tests matters: nlohmann's const operator[] requires the key to exist. Negative
  // and fractional ids are refused.
  if (!json || !json->is_object() || !json->contains("__channel__") || !(*json)["__channel__"].is_number_unsigned()) {
    return make_error("invalid args `" + std::string(key) + "` for command `" + call.name +
                      "`: expected a channel");
  }
  return Channel(call.app, (*json)["__channel__"].get<std::uint64_t>());
}

}  // namespace fw
