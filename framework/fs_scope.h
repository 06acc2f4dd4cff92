// The file-system scope: the allowed path patterns over the base-folder
// variables ("$APPDATA/**"), and the check that a path from the page lies
// inside them both as written and where it really leads, links followed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "platform/result.h"

namespace fw {

struct ScopedPath {
  // Absolute and lexically normal: for operations on the entry itself
  // (lstat, remove, rename), which must not follow a link.
  std::filesystem::path written;
  // Every symbolic link resolved: for operations on the content.
  std::filesystem::path real;
};

class FsScope {
 public:
  // `patterns`: absolute paths or "$VARIABLE" followed by "/..." components,
  // where "*" matches within one component and "**" any number of them.
  FsScope(std::vector<std::string> patterns, std::string identifier);
  // The scope of a capability set: a JSON array of pattern texts.
  static Result<FsScope> from_json(const Json& patterns, std::string identifier);

  // The path when the scope admits it, else "forbidden path: ..." with the reason.
  Result<ScopedPath> check(std::string_view path) const;

 private:
  std::vector<std::string> patterns_;
  std::string identifier_;
};

// Where an absolute path really leads: each symbolic link on the way is
// resolved, a dangling one too; the part that does not exist stays as written.
Result<std::filesystem::path> real_location(const std::filesystem::path& absolute);

}  // namespace fw
