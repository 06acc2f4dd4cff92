/*
 * Builds a temporary release folder, signing key and installed program, then runs the updater
 * plugin in an application against the loopback server. The constructor's key ties the two sides
 * together: publish signs with it, and start gives the plugin its public half. The calls that go
 * through app need start to have run first, because app stays null until then. The last two checks
 * read the install folder from disk, so they judge what an install really left there.
 */
#include "updater/updater_harness.h"

#include <gtest/gtest.h>

#include "framework/plugins/updater_plugin.h"

namespace updater_test {

UpdaterHarness::UpdaterHarness() {
  // publish writes its packages here without creating the folder itself.
  std::filesystem::create_directories(folder.path() / "release");
  key = make_signing_key(folder.path() / "key");
  install_dir = folder.path() / "install";
  std::filesystem::create_directories(install_dir);
  installed = install_dir / "talvexia";
  std::string old = kOldProgram;
  write_bytes(installed, Bytes(old.begin(), old.end()));
  // Set explicitly, because the mode of a newly written file depends on the umask and
  // program_untouched compares it exactly.
  std::filesystem::permissions(installed, kProgramMode);
}

void UpdaterHarness::start(std::vector<std::string> endpoints) {
  if (endpoints.empty()) endpoints.push_back(server.manifest_url());
  auto context = testing_support::TestApp::default_context();
  context.plugin_settings["updater"] = {{"endpoints", endpoints},
                                        {"pubkey", key.config_pubkey},
                                        {"windows", {{"installMode", "passive"}}}};
  // The page's window and the commands it may call must both be listed here; the names match the
  // prefix that call adds.
  context.capabilities.windows.push_back({"main"});
  for (const char* command : {"check", "download", "install", "download_and_install"}) {
    context.capabilities.granted_commands.push_back(std::string("plugin:updater|") + command);
  }
  fw::AppBuilder builder;
  fw::UpdaterOptions options;
  // Aims the install at the temporary program.
  options.install_target = installed;
  // Read at this point, so a test has to change package_limits before it calls start.
  options.package_limits = package_limits;
  fw::register_plugin(builder, fw::make_updater_plugin(options));
  app = std::make_unique<testing_support::TestApp>(std::move(builder), std::move(context));
}

fw::Result<fw::Json> UpdaterHarness::call(const std::string& command, fw::Json args) {
  return app->call_from_page("plugin:updater|" + command, std::move(args));
}

std::vector<fw::Json> UpdaterHarness::channel_messages(std::uint64_t id) {
  app->on_loop([] {});  // everything sent before now has been delivered
  std::vector<fw::Json> messages;
  for (const auto& event : app->backend().delivered_events()) {
    // Channel 41, for example, arrives as events named "__channel__:41".
    if (event.name == "__channel__:" + std::to_string(id)) messages.push_back(event.payload);
  }
  return messages;
}

fw::Json UpdaterHarness::publish(const std::string& version, const Bytes& bytes, Delivery delivery,
                                 const std::string& notes) {
  const std::string name = "talvexia-" + version + "-linux-x86_64";
  auto package = folder.path() / "release" / name;
  write_bytes(package, bytes);
  // The package must already be on disk, since the tooling signs the file rather than the bytes in
  // memory.
  auto manifest = sign_release(key, package, version, server.package_url(name), notes);
  server.serve_package(name, bytes, delivery);
  server.serve_manifest(manifest.dump());
  return manifest;
}

std::uint64_t UpdaterHarness::check_rid() {
  auto update = call("check");
  EXPECT_TRUE(update) << update.error();
  // EXPECT_TRUE does not leave the function, so this guard keeps a failed or empty answer away
  // from the rid lookup. The caller then gets 0 in a test already marked as failed.
  if (!update || !update.value().is_object()) {
    ADD_FAILURE() << "check offered no update";
    return 0;
  }
  return update.value()["rid"].get<std::uint64_t>();
}

::testing::AssertionResult UpdaterHarness::program_untouched() const {
  auto text = read_text(installed);
  if (text != kOldProgram)
    return ::testing::AssertionFailure()
           << "the program now holds " << text.size() << " other bytes";
  auto mode = std::filesystem::status(installed).permissions();
  if (mode != kProgramMode) return ::testing::AssertionFailure() << "the program's mode changed";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult UpdaterHarness::folder_clean() const {
  auto names = folder_entries(install_dir);
  if (names == std::vector<std::string>{"talvexia"}) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the install folder holds:";
  for (const auto& name : names) failure << " " << name;
  return failure;
}

}  // namespace updater_test
