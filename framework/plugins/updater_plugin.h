// The "updater" plugin: checks the configured manifest, downloads the package
// with progress on a channel, verifies its minisign signature and installs it
// in place of the running program. Commands: check, download, install,
// download_and_install.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/plugins/updater_http.h"

namespace fw {

// The only text the page sees for a manifest that cannot be fetched or read.
inline constexpr std::string_view kManifestFetchError =
    "Could not fetch a valid release JSON from the remote";

struct UpdaterOptions {
  // The file an update replaces; the running executable when not given.
  std::optional<std::filesystem::path> install_target;
  // The manifest's platform key for this build.
  std::string platform_key;
  // The package download's size and speed limits.
  UpdateTransferLimits package_limits;
};

// "linux-<architecture>", e.g. "linux-x86_64".
std::string default_platform_key();

std::unique_ptr<Plugin> make_updater_plugin(UpdaterOptions options);

}  // namespace fw
