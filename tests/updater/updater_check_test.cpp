// `check`: the manifest fetched from the configured endpoint, compared with the
// running version 1.6.19, and every way it can fail to be fetched or read.
#include <gtest/gtest.h>

#include "framework/plugins/updater_http.h"
#include "framework/plugins/updater_plugin.h"
#include "updater/updater_harness.h"

namespace {

using namespace updater_test;

TEST(UpdaterCheck, ANewerVersionIsOfferedWithItsFields) {
  UpdaterHarness harness;
  // Signs a 100-byte package and puts it on the local server with its manifest. The notes hold a
  // line break, which must come through JSON unchanged.
  harness.publish("1.7.0", sample_package(100, 1), Delivery::Sized,
                  "Faster start-up\nand fewer toasts");
  harness.start();
  auto update = harness.call("check");
  ASSERT_TRUE(update) << update.error();
  const auto& record = update.value();
  // Only the kind of value is pinned, as the number itself is just a handle.
  EXPECT_TRUE(record["rid"].is_number_unsigned());
  EXPECT_EQ(record["version"], "1.7.0");
  EXPECT_EQ(record["currentVersion"], "1.6.19");
  EXPECT_EQ(record["body"], "Faster start-up\nand fewer toasts");
  // The fixed date that sign_release passes to the release tool.
  EXPECT_EQ(record["date"], "2025-02-01T10:00:00Z");
}

TEST(UpdaterCheck, OffersOnlyVersionsAboveTheRunningOne) {
  UpdaterHarness harness;
  // Started once, before anything is published: the loop below changes the manifest under a
  // running app, so each check must fetch it again.
  harness.start();
  struct Case {
    const char* version;
    bool offered;
  };
  // Build metadata doesn't count, so 1.6.19+rebuilt equals the running version. 1.6.20-beta.1 is a
  // pre-release but still above 1.6.19, and 1.10.0 is above it because 10 > 6 as numbers.
  const Case cases[] = {
      {"1.6.19", false},      {"1.6.18", false},         {"1.0.0", false},
      {"1.6.19-rc.1", false}, {"1.6.19+rebuilt", false}, {"1.6.20-beta.1", true},
      {"1.6.20", true},       {"1.10.0", true},          {"2.0.0-alpha", true},
  };
  for (const auto& c : cases) {
    harness.publish(c.version, sample_package(64, 2));
    auto update = harness.call("check");
    ASSERT_TRUE(update) << c.version << ": " << update.error();
    if (c.offered) {
      ASSERT_TRUE(update.value().is_object()) << c.version;
      EXPECT_EQ(update.value()["version"], c.version);
    } else {
      // No update is a success with a null value, not an error; the ASSERT above has already ruled
      // an error out.
      EXPECT_TRUE(update.value().is_null()) << c.version << " offered as " << update.value().dump();
    }
  }
}

TEST(UpdaterCheck, AManifestWithoutNotesOrDateGivesARecordWithoutThem) {
  UpdaterHarness harness;
  auto manifest = harness.publish("1.7.0", sample_package(64, 3));
  manifest.erase("notes");
  manifest.erase("pub_date");
  // Replaces the manifest that publish had put on the server; the package stays as it was.
  harness.server.serve_manifest(manifest.dump());
  harness.start();
  auto update = harness.call("check");
  ASSERT_TRUE(update) << update.error();
  // The keys must be absent, not present with null.
  EXPECT_FALSE(update.value().contains("body"));
  EXPECT_FALSE(update.value().contains("date"));
  EXPECT_EQ(update.value()["version"], "1.7.0");
}

TEST(UpdaterCheck, AManifestThatCannotBeFetchedOrReadGivesTheFetchError) {
  UpdaterHarness harness;
  const auto good = harness.publish("1.7.0", sample_package(64, 4));
  // Changes a copy of the good manifest, so each case has exactly one fault and the others can't
  // hide it.
  auto with = [&](auto change) {
    fw::Json manifest = good;
    change(manifest);
    return manifest.dump();
  };
  // The explicit reference return is needed: with a deduced type the lambda would return a copy,
  // and the edits would never reach the manifest.
  auto linux_entry = [](fw::Json& m) -> fw::Json& { return m["platforms"]["linux-x86_64"]; };
  struct Case {
    const char* name;
    std::string body;  // empty: the endpoint answers 404
  };
  // Covers three stages: no usable answer, text that isn't a JSON object, and an object with one
  // field missing or of the wrong kind. "1.7" fails as a version needs three numbers, and the "v"
  // prefix isn't accepted either.
  const std::vector<Case> cases = {
      {"missing (404)", ""},
      {"not JSON", "<html><body>Not here</body></html>"},
      {"cut short", good.dump().substr(0, 40)},
      {"a JSON list", "[1, 2, 3]"},
      {"no version", with([](fw::Json& m) { m.erase("version"); })},
      {"version not semantic", with([](fw::Json& m) { m["version"] = "1.7"; })},
      {"version with a prefix", with([](fw::Json& m) { m["version"] = "v1.7.0"; })},
      {"version a number", with([](fw::Json& m) { m["version"] = 170; })},
      {"notes not text", with([](fw::Json& m) { m["notes"] = fw::Json::object(); })},
      {"no package for this platform",
       with([](fw::Json& m) { m["platforms"].erase("linux-x86_64"); })},
      {"package without signature", with([&](fw::Json& m) { linux_entry(m).erase("signature"); })},
      {"signature not Base64",
       with([&](fw::Json& m) { linux_entry(m)["signature"] = "not base64 at all!"; })},
      {"package on a local file",
       with([&](fw::Json& m) { linux_entry(m)["url"] = "file:///etc/passwd"; })},
      {"package over ftp",
       with([&](fw::Json& m) { linux_entry(m)["url"] = "ftp://127.0.0.1/package"; })},
  };
  harness.start();
  for (const auto& c : cases) {
    if (c.body.empty()) {
      harness.server.serve_manifest_status(404);
    } else {
      // Also sets the status back to 200, so the 404 case doesn't leak into the ones after it.
      harness.server.serve_manifest(c.body);
    }
    auto update = harness.call("check");
    ASSERT_FALSE(update) << c.name << " gave " << update.value().dump();
    // One message for every cause: the caller can't tell from it which check failed.
    EXPECT_EQ(update.error(), fw::kManifestFetchError) << c.name;
  }
}

TEST(UpdaterCheck, AnUnreachableEndpointGivesTheFetchError) {
  UpdaterHarness harness;
  // Nothing listens on this port, so the connection is refused at once and the test needs no
  // timeout.
  harness.start({"http://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/latest.json"});
  auto update = harness.call("check");
  ASSERT_FALSE(update);
  // Written out in full here, while the other tests use the constant, so a change of the wording
  // is noticed.
  EXPECT_EQ(update.error(), "Could not fetch a valid release JSON from the remote");
}

TEST(UpdaterCheck, ARedirectIsNotFollowed) {
  // Only the configured address is asked; "/moved.json" points at a good manifest.
  UpdaterHarness harness;
  harness.publish("1.7.0", sample_package(64, 5));
  // The server answers this path with a redirect to /latest.json, which offers 1.7.0. Following it
  // would therefore yield an update and fail the test.
  harness.start({harness.server.origin() + "/moved.json"});
  auto update = harness.call("check");
  ASSERT_FALSE(update) << update.value().dump();
  EXPECT_EQ(update.error(), fw::kManifestFetchError);
}

TEST(UpdaterCheck, TheNextEndpointIsTriedWhenOneFails) {
  UpdaterHarness harness;
  harness.publish("1.7.0", sample_package(64, 6));
  // The order matters: the refused endpoint comes first, so a result can only come from moving on
  // to the second.
  harness.start({"http://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/latest.json",
                 harness.server.manifest_url()});
  auto update = harness.call("check");
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update.value()["version"], "1.7.0");
}

TEST(UpdaterAddresses, OnlyHttpsOrLoopbackHttpIsFetched) {
  struct Case {
    const char* url;
    bool allowed;  // where loopback http is allowed (endpoints, packages of a local manifest)
    bool allowed_strictly;  // where it is not (packages of an https manifest)
  };
  const Case cases[] = {
      {"https://releases.talvexia.example/desktop/latest.json", true, true},
      {"HTTPS://releases.talvexia.example/latest.json", true, true},
      {"http://127.0.0.1:47804/latest.json", true, false},
      {"http://127.45.0.9/latest.json", true, false},
      {"http://[::1]:8080/latest.json", true, false},
      {"http://localhost:47804/latest.json", true, false},
      {"HTTP://127.0.0.1/latest.json", true, false},
      {"http://releases.talvexia.example/latest.json", false, false},
      {"http://192.0.2.10/latest.json", false, false},
      {"http://127.0.0.1.nip.example/latest.json", false, false},
      {"http://[::ffff:10.0.0.1]/latest.json", false, false},
      {"ftp://127.0.0.1/latest.json", false, false},
      {"file:///etc/passwd", false, false},
      {"not an address", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fw::check_update_url(c.url, fw::LoopbackHttp::Allowed).ok(), c.allowed) << c.url;
    EXPECT_EQ(fw::check_update_url(c.url, fw::LoopbackHttp::Refused).ok(), c.allowed_strictly)
        << c.url;
  }
}

TEST(UpdaterSettings, ABadConfigurationStopsTheBuild) {
  // Never started; it only supplies a valid public key for the cases whose fault lies in the
  // endpoints.
  UpdaterHarness harness;
  const std::string endpoint = "https://releases.talvexia.example/latest.json";
  struct Case {
    fw::Json settings;
    std::string reason;
  };
  // The empty settings lack both entries and report the endpoints, so those are checked first. The
  // `pubkey` cases therefore carry a good endpoint, to get as far as the key.
  const std::vector<Case> cases = {
      {fw::Json::object(), "`endpoints` must list the address of the update manifest"},
      {{{"endpoints", fw::Json::array()}, {"pubkey", harness.key.config_pubkey}},
       "`endpoints` must list the address of the update manifest"},
      {{{"endpoints", {"http://192.0.2.10/latest.json"}}, {"pubkey", harness.key.config_pubkey}},
       "endpoint not allowed: \"http://192.0.2.10/latest.json\" is neither an https address nor an "
       "http address "
       "on this machine"},
      {{{"endpoints", {endpoint}}}, "`pubkey` must hold the update public key"},
      {{{"endpoints", {endpoint}}, {"pubkey", "RWS***"}}, "`pubkey` is not Base64 text"},
      {{{"endpoints", {endpoint}}, {"pubkey", "aGVsbG8gd29ybGQK"}},  // "hello world"
       "`pubkey`: the public key line is not a minisign key"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, because build_app takes over both the context and the builder.
    auto context = testing_support::TestApp::default_context();
    context.plugin_settings["updater"] = c.settings;
    fw::AppBuilder builder;
    fw::register_plugin(builder, fw::make_updater_plugin(fw::UpdaterOptions{}));
    auto built = fw::build_app(std::move(builder), std::move(context),
                               std::make_unique<testing_support::HeadlessBackend>());
    ASSERT_FALSE(built) << c.reason;
    // The reason is put between the quotes as it stands; quotes inside it, as around the refused
    // endpoint, aren't escaped.
    EXPECT_EQ(built.error(), "PluginInitialization(\"updater\", \"" + c.reason + "\")");
  }
}

}  // namespace
