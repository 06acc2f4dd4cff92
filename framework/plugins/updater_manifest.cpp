/*
 * Turns the text of a release manifest into checked values in two steps. parse_release_manifest
 * reads the release-wide fields and keeps the platform table unread; package_for_platform later
 * picks one entry from it and checks the address and signature format. A release that is not newer
 * can therefore be dismissed without its packages being looked at.
 */
#include "framework/plugins/updater_manifest.h"

#include "framework/plugins/updater_http.h"

namespace fw {
namespace {

// A missing key and a JSON null both succeed with an empty optional; a value of another type, such
// as a number, is an error.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return make_error(std::string("`") + key + "` is not a text");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
  // With exceptions switched off, malformed text gives a discarded value, which the next test
  // catches together with arrays and bare values.
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object())
    return make_error("the manifest is not a JSON object");
  ReleaseManifest manifest;
  auto version = json.find("version");
  if (version == json.end() || !version->is_string()) return make_error("`version` is missing");
  manifest.version_text = version->get<std::string>();
  auto parsed = parse_semantic_version(manifest.version_text);
  if (!parsed)
    return make_error("`version` \"" + manifest.version_text + "\" is not a semantic version");
  manifest.version = std::move(*parsed);
  auto notes = optional_text(json, "notes");
  if (!notes) return std::move(notes).take_error();
  manifest.notes = std::move(notes.value());
  auto date = optional_text(json, "pub_date");
  if (!date) return std::move(date).take_error();
  manifest.pub_date = std::move(date.value());
  // Nothing is checked here. Without the key the member stays null, and package_for_platform then
  // reports that no package is named.
  if (auto platforms = json.find("platforms"); platforms != json.end())
    manifest.platforms = *platforms;
  return manifest;
}

Result<ReleasePackage> package_for_platform(const ReleaseManifest& manifest,
                                            std::string_view platform_key,
                                            LoopbackHttp loopback_http) {
  const std::string key(platform_key);
  // Each lookup is guarded by contains, because indexing a const JSON object with an absent key is
  // not allowed.
  if (!manifest.platforms.is_object() || !manifest.platforms.contains(key) ||
      !manifest.platforms[key].is_object()) {
    return make_error("the manifest names no package for " + key);
  }
  const Json& entry = manifest.platforms[key];
  if (!entry.contains("url") || !entry["url"].is_string())
    return make_error("the package of " + key + " has no `url`");
  if (!entry.contains("signature") || !entry["signature"].is_string()) {
    return make_error("the package of " + key + " has no `signature`");
  }
  auto url = check_update_url(entry["url"].get<std::string>(), loopback_http);
  if (!url) return std::move(url).take_error();
  auto signature_text = decode_base64_text(entry["signature"].get<std::string>());
  if (!signature_text) return make_error("the `signature` of " + key + " is not Base64 text");
  // This only reads the signature's format; the package bytes are checked against it after the
  // download.
  auto signature = parse_minisign_signature(*signature_text);
  if (!signature) return std::move(signature).take_error();
  return ReleasePackage{std::move(url.value()), std::move(signature.value())};
}

}  // namespace fw
