/*
 * Checks a requested path against a list of patterns twice: first as it was written, then at the
 * place its symbolic links lead to. Both passes split the path into components and match them
 * against patterns compiled afresh for that pass, with the base folder taken as written or
 * resolved to suit. The caller gets both forms of the path only when both passes succeed.
 */
#include "framework/fs_scope.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "framework/base_folders.h"
#include "framework/wildcard.h"

namespace fw {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows when it resolves a path

using Components = std::vector<std::string>;

// The components below the root, dropping empty and "." ones.
Components components_of(const std::filesystem::path& absolute) {
  Components parts;
  // A ".." component is kept, since real_location must apply it only after the links before it are
  // resolved.
  for (const auto& part : absolute.relative_path()) {
    auto text = part.string();
    if (text.empty() || text == ".") continue;
    parts.push_back(std::move(text));
  }
  return parts;
}

std::filesystem::path path_of(const Components& parts) {
  std::filesystem::path path("/");
  for (const auto& part : parts) path /= part;
  return path;
}

// A compiled pattern: components that are literal (from a resolved folder)
// or globs (from the pattern's own text).
struct PatternPart {
  std::string text;
  bool literal = false;
};

bool matches(const std::vector<PatternPart>& pattern, std::size_t p, const Components& path,
             std::size_t t) {
  if (p == pattern.size()) return t == path.size();
  const PatternPart& part = pattern[p];
  if (!part.literal && part.text == "**") {
    for (std::size_t skip = t; skip <= path.size(); ++skip)
      if (matches(pattern, p + 1, path, skip)) return true;
    return false;
  }
  if (t == path.size()) return false;
  // A literal part is compared as plain text, so that a "*" in a real folder's name does not act
  // as a wildcard.
  bool same = part.literal ? part.text == path[t] : wildcard_match(part.text, path[t]);
  return same && matches(pattern, p + 1, path, t + 1);
}

// The pattern with its variable replaced by the folder, itself resolved
// through links when `real` is set; nothing when the folder is unknown.
std::optional<std::vector<PatternPart>> compile(std::string_view pattern,
                                                std::string_view identifier, bool real) {
  std::vector<PatternPart> parts;
  std::string_view rest = pattern;
  if (!rest.empty() && rest[0] == '$') {
    auto slash = rest.find('/');
    auto variable = rest.substr(0, slash);
    auto folder_kind = base_folder_of_variable(variable);
    if (!folder_kind) return std::nullopt;
    auto folder = resolve_base_folder(*folder_kind, identifier);
    if (!folder) return std::nullopt;
    std::filesystem::path base = folder.value();
    // The second pass compares resolved paths, so a base folder that is itself reached through a
    // link must be resolved too, or paths below it would not match.
    if (real) {
      auto resolved = real_location(base);
      if (!resolved) return std::nullopt;
      base = resolved.value();
    }
    for (auto& text : components_of(base)) parts.push_back({std::move(text), true});
    // With no slash after the variable nothing is left, and the pattern admits the folder alone.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  } else if (rest.empty() || rest[0] != '/') {
    return std::nullopt;  // a pattern is absolute or starts with a variable
  }
  while (!rest.empty()) {
    auto start = rest.find_first_not_of('/');
    if (start == std::string_view::npos) break;
    rest = rest.substr(start);
    auto end = rest.find('/');
    auto text = rest.substr(0, end);
    if (text != ".") parts.push_back({std::string(text), false});
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  return parts;
}

bool admitted(const std::vector<std::string>& patterns, std::string_view identifier,
              const Components& path, bool real) {
  for (const auto& pattern : patterns) {
    // A pattern that does not compile, say for an unknown variable, is passed over and admits
    // nothing; the others still count.
    auto compiled = compile(pattern, identifier, real);
    if (compiled && matches(*compiled, 0, path, 0)) return true;
  }
  return false;
}

Error forbidden(std::string_view path, std::string_view reason = {}) {
  std::string text = "forbidden path: " + std::string(path);
  if (!reason.empty()) text += ": " + std::string(reason);
  return make_error(std::move(text));
}

}  // namespace

Result<std::filesystem::path> real_location(const std::filesystem::path& absolute) {
  // The pending components form a stack with the next one at the back, so a link's target can be
  // put in front of what remains.
  Components pending = components_of(absolute);
  std::reverse(pending.begin(), pending.end());  // processed from the back
  std::filesystem::path result("/");
  bool exists = true;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // The result holds no unresolved link by now, so its parent is the true one; at the root it
      // stays the root.
      result = result.parent_path();
      continue;
    }
    std::filesystem::path candidate = result / part;
    struct stat info {};
    if (!exists || ::lstat(candidate.c_str(), &info) != 0) {
      exists = false;  // nothing below a missing entry exists either
      result = candidate;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      result = candidate;
      continue;
    }
    // The count covers the whole walk, so links that point at each other end here and not in an
    // endless loop.
    if (++links > kMaxLinks) return make_error("too many levels of symbolic links");
    std::error_code error;
    auto target = std::filesystem::read_symlink(candidate, error);
    if (error)
      return make_error("cannot read the link " + candidate.string() + ": " + error.message());
    // A relative target goes on from the link's own folder, which result still holds: for "/a/l"
    // leading to "../b", ".." takes "/a" to "/" and "b" then gives "/b".
    if (target.is_absolute()) result = "/";
    Components target_parts;
    for (const auto& piece : target.relative_path()) target_parts.push_back(piece.string());
    for (auto it = target_parts.rbegin(); it != target_parts.rend(); ++it) pending.push_back(*it);
  }
  return result;
}

FsScope::FsScope(std::vector<std::string> patterns, std::string identifier)
    : patterns_(std::move(patterns)), identifier_(std::move(identifier)) {}

Result<FsScope> FsScope::from_json(const Json& patterns, std::string identifier) {
  std::vector<std::string> texts;
  // A null scope gives an empty list, which admits no path.
  if (!patterns.is_null()) {
    if (!patterns.is_array()) return make_error("the fs scope is not a list of paths");
    for (const auto& entry : patterns) {
      if (!entry.is_string())
        return make_error("the fs scope holds a path that is not text: " + entry.dump());
      texts.push_back(entry.get<std::string>());
    }
  }
  return FsScope(std::move(texts), std::move(identifier));
}

Result<ScopedPath> FsScope::check(std::string_view text) const {
  // A path handed to the system as a C string would end at the NUL, so the path checked and the
  // path used could differ.
  if (text.find('\0') != std::string_view::npos)
    return forbidden("(with a NUL character)", "not a valid path");
  std::filesystem::path path{std::string(text)};
  if (!path.is_absolute()) return forbidden(text, "not an absolute path");
  for (const auto& part : path)
    if (part == "..") return forbidden(text, "`..` is not allowed");
  Components written = components_of(path);
  if (!admitted(patterns_, identifier_, written, false)) return forbidden(text);
  auto real = real_location(path_of(written));
  if (!real) return forbidden(text, real.error());
  if (!admitted(patterns_, identifier_, components_of(real.value()), true))
    return forbidden(text, "a symbolic link leads outside the allowed folders");
  return ScopedPath{path_of(written), real.value()};
}

}  // namespace fw
