// The updater plugin in a headless application, wired to a loopback update
// server, a fresh signing key and an installed "program" in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "framework/plugins/updater_http.h"
#include "support/headless_backend.h"
#include "updater/updater_fixtures.h"

namespace updater_test {

inline constexpr const char* kOldProgram = "#!/bin/sh\necho 'Talvexia 1.6.19'\n";
inline constexpr std::filesystem::perms kProgramMode = std::filesystem::perms(0751);

class UpdaterHarness {
 public:
  UpdaterHarness();

  // Builds the application; by default its one endpoint is the server's manifest.
  void start(std::vector<std::string> endpoints = {});
  fw::Result<fw::Json> call(const std::string& command, fw::Json args = fw::Json::object());
  // The messages channel `id` delivered to the page so far, in order.
  std::vector<fw::Json> channel_messages(std::uint64_t id);

  // Signs `bytes` as the package of `version` and offers it in the manifest.
  fw::Json publish(const std::string& version, const Bytes& bytes,
                   Delivery delivery = Delivery::Sized,
                   const std::string& notes = "Faster start-up");
  // The rid of the update `check` offers; fails the test when there is none.
  std::uint64_t check_rid();

  // The installed program is the old one, byte for byte and mode.
  ::testing::AssertionResult program_untouched() const;
  // Only the installed program is in its folder (no staged file left behind).
  ::testing::AssertionResult folder_clean() const;

  // The package download's limits, as `start` hands them to the plugin.
  fw::UpdateTransferLimits package_limits;

  TempFolder folder;
  SigningKey key;
  UpdateServer server;
  std::filesystem::path install_dir;
  std::filesystem::path installed;
  std::unique_ptr<testing_support::TestApp> app;
};

}  // namespace updater_test
