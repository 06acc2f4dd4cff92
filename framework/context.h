// The generated application context: everything fixed at build time that the
// framework needs (identity, windows, plugin settings, capabilities, assets).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/assets.h"
#include "framework/json.h"

namespace fw {

struct WindowConfig {
  std::string label;
  std::string url;  // an application asset, e.g. "index.html"
  std::string title;
  double width = 800.0;
  double height = 600.0;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool decorations = true;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string description;
  std::string package_name;
  std::string authors;
};

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
};

// A window label pattern with "*" as the only wildcard.
struct LabelPattern {
  std::string pattern;
  bool matches(std::string_view label) const;
};

// What the page may call besides the application's own commands.
struct CapabilitySet {
  std::vector<LabelPattern> windows;
  std::vector<std::string> granted_commands;  // "plugin:<id>|<command>"
  Json scopes = Json::object();               // per-plugin scope data, e.g. "http", "fs"

  bool allows(std::string_view window_label, std::string_view command) const;
};

struct AppContext {
  std::string product_name;
  SemanticVersion version;
  std::string version_text;
  std::string identifier;
  std::vector<WindowConfig> windows;
  PackageInfo package;
  std::optional<Icon> default_window_icon;
  Json plugin_settings = Json::object();  // keyed by plugin identifier
  CapabilitySet capabilities;
  const AssetTable* assets = nullptr;
};

// Parses "major.minor.patch[-pre][+build]"; nothing when the text is not one.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace fw
