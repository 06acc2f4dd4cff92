/*
 * Checks the whole updater configuration before any of it is used: the endpoints first, in order,
 * then the public key. The first problem ends the parse with an error, so a caller never gets a
 * partly filled result.
 */
#include "framework/plugins/updater_settings.h"

#include "framework/plugins/updater_http.h"

namespace fw {

Result<UpdaterSettings> parse_updater_settings(const Json& settings) {
  UpdaterSettings parsed;
  // Stays null unless the settings are an object, so passing the next test also makes the later
  // `pubkey` lookup valid.
  const Json* endpoints =
      settings.is_object() && settings.contains("endpoints") ? &settings["endpoints"] : nullptr;
  if (!endpoints || !endpoints->is_array() || endpoints->empty()) {
    return make_error("`endpoints` must list the address of the update manifest");
  }
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return make_error("every entry of `endpoints` must be an address");
    // Loopback http is accepted for manifests here; whether packages may use it is decided
    // separately, from the endpoint that answered.
    auto url = check_update_url(endpoint.get<std::string>(), LoopbackHttp::Allowed);
    if (!url) return make_error("endpoint not allowed: " + url.error());
    parsed.endpoints.push_back(std::move(url.value()));
  }

  if (!settings.contains("pubkey") || !settings["pubkey"].is_string()) {
    return make_error("`pubkey` must hold the update public key");
  }
  auto text = decode_base64_text(settings["pubkey"].get<std::string>());
  if (!text) return make_error("`pubkey` is not Base64 text");
  auto key = parse_minisign_public_key(*text);
  if (!key) return make_error("`pubkey`: " + key.error());
  parsed.public_key = key.value();
  return parsed;
}

}  // namespace fw
