// The core module "path": the base folders and lexical path arithmetic on
// POSIX paths, answered on the spot (nothing here touches the disk).
#include <filesystem>
#include <optional>

#include "framework/app_inner.h"
#include "framework/base_folders.h"
#include "framework/plugins/core_modules.h"
#include "framework/plugins/module_arguments.h"

namespace fw {
namespace {

// "." and ".." folded, repeated and trailing "/" dropped; "" becomes ".".
std::string normalize(std::string_view text) {
  if (text.empty()) return ".";
  std::string normal = std::filesystem::path(std::string(text)).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal.empty() ? "." : normal;
}

// Joins every non-empty part with "/" (a later absolute part does not
// restart the path), then normalizes.
std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

Result<std::string> current_folder() {
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  if (error) return make_error("cannot read the working folder: " + error.message());
  return folder.string();
}

// From the right, parts are taken until one is absolute; the working folder goes first otherwise.
Result<std::string> resolve(const std::vector<std::string>& parts) {
  std::vector<std::string> taken;
  bool absolute = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    taken.insert(taken.begin(), *it);
    absolute = (*it)[0] == '/';
  }
  if (!absolute) {
    auto folder = current_folder();
    if (!folder) return folder;
    taken.insert(taken.begin(), folder.value());
  }
  return join(taken);
}

// The last component of the normalized path, or nothing for "/", "." and "..".
std::optional<std::string> last_component(std::string_view text) {
  std::string normal = normalize(text);
  auto slash = normal.rfind('/');
  std::string last = slash == std::string::npos ? normal : normal.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

std::string dirname(std::string_view text) {
  std::string normal = normalize(text);
  auto slash = normal.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return normal.substr(0, slash);
}

class PathModule final : public Plugin {
 public:
  std::string identifier() const override { return "path"; }

  bool handle_command(CommandCall& call, std::string_view command) override {
    std::optional<Result<Json>> reply = answer(call, command);
    if (!reply) return false;
    answer_command(call, std::move(*reply));
    return true;
  }

 private:
  static std::optional<Result<Json>> answer(CommandCall& call, std::string_view command) {
    if (command == "resolve_directory") return resolve_directory(call);
    if (command == "join" || command == "resolve") {
      auto parts = take_string_list_argument(call, "paths");
      if (!parts) return Result<Json>(std::move(parts).take_error());
      if (command == "join") return Result<Json>(Json(join(parts.value())));
      auto resolved = resolve(parts.value());
      if (!resolved) return Result<Json>(std::move(resolved).take_error());
      return Result<Json>(Json(resolved.value()));
    }
    if (command == "normalize" || command == "dirname" || command == "basename" ||
        command == "extname" || command == "is_absolute") {
      auto path = take_string_argument(call, "path");
      if (!path) return Result<Json>(std::move(path).take_error());
      return on_one_path(call, command, path.value());
    }
    if (command == "resolve_external_bin") return Result<Json>(not_supported("path", command));
    return std::nullopt;
  }

  static Result<Json> on_one_path(const CommandCall& call, std::string_view command,
                                  const std::string& path) {
    if (command == "normalize") return Json(normalize(path));
    if (command == "dirname") return Json(dirname(path));
    if (command == "is_absolute") return Json(!path.empty() && path[0] == '/');
    auto last = last_component(path);
    if (command == "basename") {
      if (!last) return make_error("the path " + path + " has no last component");
      auto ext = take_optional_string_argument(call, "ext");
      if (!ext) return std::move(ext).take_error();
      std::string name = *last;
      const std::string& cut = ext.value().value_or("");
      if (!cut.empty() && name.size() > cut.size() && name.ends_with(cut))
        name.resize(name.size() - cut.size());
      return Json(name);
    }
    // extname: after the last dot of the last component; a leading dot starts a name, not an
    // extension.
    auto dot = last ? last->rfind('.') : std::string::npos;
    if (dot == std::string::npos || dot == 0)
      return make_error("the path " + path + " has no extension");
    return Json(last->substr(dot + 1));
  }

  static Result<Json> resolve_directory(const CommandCall& call) {
    auto directory = take_json_argument(call, "directory");
    if (!directory) return std::move(directory).take_error();
    if (!directory.value())
      return make_error(invalid_argument_text(
          call, "directory", "command " + call.name + " missing required key directory"));
    auto folder = parse_base_folder(*directory.value());
    if (!folder) return make_error(invalid_argument_text(call, "directory", folder.error()));
    auto resolved = resolve_base_folder(folder.value(), call.app.inner().context.identifier);
    if (!resolved) return std::move(resolved).take_error();
    auto below = take_optional_string_argument(call, "path");
    if (!below) return std::move(below).take_error();
    std::string text = resolved.value().string();
    if (below.value() && !below.value()->empty()) text = join({text, *below.value()});
    return Json(text);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_path_module() { return std::make_unique<PathModule>(); }

}  // namespace fw
