// The deep-link plugin's state, kept in the AppStateStore: the configured link
// schemes, the current link, and what a launch's arguments do to them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"

namespace fw {

inline constexpr const char* kNewUrlEvent = "deep-link://new-url";

class DeepLinkState {
 public:
  DeepLinkState(const AppRef& app, std::vector<std::string> schemes);

  // Of a launch's arguments (the executable path first), exactly one more
  // that parses as a URL of a configured scheme becomes the current link and
  // is announced as "deep-link://new-url" with a one-link array, and the
  // result is true. Anything else changes nothing.
  bool handle_link_arguments(const std::vector<std::string>& arguments) const;

  std::optional<std::string> current_link() const;
  const std::vector<std::string>& schemes() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The plugin, handling `own_arguments` at set-up as this launch's own.
std::unique_ptr<Plugin> make_deep_link_plugin(std::vector<std::string> own_arguments);

}  // namespace fw
