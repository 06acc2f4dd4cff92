#include "framework/plugins/module_arguments.h"

namespace fw {
namespace {

std::string mismatch(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

const Json* option_field(const Json& options, std::string_view key) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string option_key(std::string_view key) { return "options." + std::string(key); }

}  // namespace

std::string invalid_argument_text(const CommandCall& call, std::string_view key,
                                  const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + reason;
}

Result<std::vector<std::string>> take_string_list_argument(const CommandCall& call,
                                                           std::string_view key) {
  auto value = take_json_argument(call, key);
  if (!value) return std::move(value).take_error();
  if (!value.value())
    return make_error(invalid_argument_text(
        call, key, "command " + call.name + " missing required key " + std::string(key)));
  const Json& list = *value.value();
  if (!list.is_array())
    return make_error(invalid_argument_text(call, key, mismatch(list, "a sequence")));
  std::vector<std::string> texts;
  for (const auto& item : list) {
    if (!item.is_string())
      return make_error(invalid_argument_text(call, key, mismatch(item, "a string")));
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

Result<std::optional<bool>> take_optional_bool_argument(const CommandCall& call,
                                                        std::string_view key) {
  auto value = take_json_argument(call, key);
  if (!value) return std::move(value).take_error();
  if (!value.value() || value.value()->is_null()) return std::optional<bool>();
  if (!value.value()->is_boolean())
    return make_error(invalid_argument_text(call, key, mismatch(*value.value(), "a boolean")));
  return std::optional<bool>(value.value()->get<bool>());
}

Result<std::int64_t> take_integer_argument(const CommandCall& call, std::string_view key) {
  auto value = take_optional_integer_argument(call, key);
  if (!value) return std::move(value).take_error();
  if (!value.value())
    return make_error(invalid_argument_text(
        call, key, "command " + call.name + " missing required key " + std::string(key)));
  return *value.value();
}

Result<Json> take_options_argument(const CommandCall& call) {
  auto value = take_json_argument(call, "options");
  if (!value) return std::move(value).take_error();
  if (!value.value() || value.value()->is_null()) return Json::object();
  if (!value.value()->is_object())
    return make_error(
        invalid_argument_text(call, "options", mismatch(*value.value(), "an object")));
  return *value.value();
}

Result<std::optional<bool>> option_bool(const CommandCall& call, const Json& options,
                                        std::string_view key) {
  const Json* field = option_field(options, key);
  if (!field) return std::optional<bool>();
  if (!field->is_boolean())
    return make_error(invalid_argument_text(call, option_key(key), mismatch(*field, "a boolean")));
  return std::optional<bool>(field->get<bool>());
}

Result<std::optional<std::int64_t>> option_integer(const CommandCall& call, const Json& options,
                                                   std::string_view key) {
  const Json* field = option_field(options, key);
  if (!field) return std::optional<std::int64_t>();
  if (!field->is_number_integer())
    return make_error(invalid_argument_text(call, option_key(key), mismatch(*field, "an integer")));
  return std::optional<std::int64_t>(field->get<std::int64_t>());
}

Result<std::optional<BaseFolder>> option_base_folder(const CommandCall& call, const Json& options,
                                                     std::string_view key) {
  const Json* field = option_field(options, key);
  if (!field) return std::optional<BaseFolder>();
  auto folder = parse_base_folder(*field);
  if (!folder) return make_error(invalid_argument_text(call, option_key(key), folder.error()));
  return std::optional<BaseFolder>(folder.value());
}

}  // namespace fw
