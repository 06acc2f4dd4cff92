// Argument readers for the framework's own modules (lists, booleans, option
// objects, base folders), failing with the same texts as the readers of
// framework/command.h: "invalid args `<key>` for command `<name>`: ...".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/base_folders.h"
#include "framework/command.h"

namespace fw {

std::string invalid_argument_text(const CommandCall& call, std::string_view key,
                                  const std::string& reason);

Result<std::vector<std::string>> take_string_list_argument(const CommandCall& call,
                                                           std::string_view key);
Result<std::optional<bool>> take_optional_bool_argument(const CommandCall& call,
                                                        std::string_view key);
Result<std::int64_t> take_integer_argument(const CommandCall& call, std::string_view key);

// The `options` object (absent or null gives an empty one).
Result<Json> take_options_argument(const CommandCall& call);
// One field of an options object; `key` names it in errors as "options.<key>".
Result<std::optional<bool>> option_bool(const CommandCall& call, const Json& options,
                                        std::string_view key);
Result<std::optional<std::int64_t>> option_integer(const CommandCall& call, const Json& options,
                                                   std::string_view key);
Result<std::optional<BaseFolder>> option_base_folder(const CommandCall& call, const Json& options,
                                                     std::string_view key);

}  // namespace fw
