#include "framework/page_call.h"

namespace fw {

std::optional<PageCall> parse_page_call(std::string_view text) {
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::nullopt;
  PageCall call;
  call.name = cmd->get<std::string>();
  auto key = message.find("key");
  if (key != message.end() && key->is_string()) call.key = key->get<std::string>();
  auto args = message.find("args");
  call.arguments = args != message.end() ? std::move(*args) : Json::object();
  return call;
}

}  // namespace fw
