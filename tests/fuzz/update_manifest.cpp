// The update manifest "latest.json" as the update host (or whoever stands in
// its way) sends it: read, and its package picked for each platform, with and
// without plain http to loopback.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/plugins/updater_http.h"
#include "framework/plugins/updater_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = fw::parse_release_manifest(text);
  if (!manifest) return 0;
  for (const char* platform_key : {"linux-x86_64", "windows-x86_64", "darwin-aarch64"}) {
    for (auto loopback : {fw::LoopbackHttp::Allowed, fw::LoopbackHttp::Refused}) {
      const auto package = fw::package_for_platform(manifest.value(), platform_key, loopback);
      // What the updater will fetch passed its own address check.
      if (package && !fw::check_update_url(package.value().url, loopback)) std::abort();
      if (package && loopback == fw::LoopbackHttp::Refused &&
          !package.value().url.starts_with("https://"))
        std::abort();
    }
  }
  return 0;
}
