// The updater's configuration ("plugins"."updater"): the manifest addresses
// and the update public key (Base64 of the two-line minisign key file).
#pragma once

#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/minisign.h"
#include "platform/result.h"

namespace fw {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // checked with check_update_url, in the configured order
  MinisignPublicKey public_key;
};

// `windows`.`installMode` is read by nothing here: installing on Linux never asks anything.
Result<UpdaterSettings> parse_updater_settings(const Json& settings);

}  // namespace fw
