// The update manifest "latest.json": the release's version, notes and date,
// and per platform the package address and its minisign signature (Base64 of
// the .minisig file).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/context.h"
#include "framework/json.h"
#include "framework/minisign.h"
#include "framework/plugins/updater_http.h"
#include "platform/result.h"

namespace fw {

struct ReleaseManifest {
  SemanticVersion version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  Json platforms;  // as sent; read through package_for_platform
};

struct ReleasePackage {
  std::string url;  // checked with check_update_url
  MinisignSignature signature;
};

Result<ReleaseManifest> parse_release_manifest(std::string_view text);

// The package the manifest names for `platform_key` (e.g. "linux-x86_64").
// A manifest that came over https may name https packages only.
Result<ReleasePackage> package_for_platform(const ReleaseManifest& manifest,
                                            std::string_view platform_key,
                                            LoopbackHttp loopback_http);

}  // namespace fw
