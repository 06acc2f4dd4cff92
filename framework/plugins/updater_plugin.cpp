/*
 * Answers the page's update commands by taking one release through check, download and install on
 * background tasks. A check files a newer release's package under a rid; a download streams that
 * package into a staged file while hashing it, and hands the file on only once the signature
 * holds; an install renames it over the program. The setup method has to run first, because it
 * fills the state the tasks share and read without a lock. Work on one rid is kept exclusive by a
 * busy flag.
 */
#include "framework/plugins/updater_plugin.h"

#include <curl/curl.h>

#include <atomic>
#include <limits>

#include "framework/app_inner.h"
#include "framework/channel.h"
#include "framework/minisign.h"
#include "framework/paths.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/resource_table.h"
#include "framework/plugins/updater_http.h"
#include "framework/plugins/updater_install.h"
#include "framework/plugins/updater_manifest.h"
#include "framework/plugins/updater_settings.h"
#include "framework/runtime.h"
#include "framework/semver.h"

namespace fw {
namespace {

// A manifest is a few hundred bytes; anything this large is not one.
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
constexpr std::string_view kInstallBeforeDownload = "Update.install called before Update.download";

void log_line(const std::string& text) { print_line("[Updater] " + text); }

// One update found by `check`, held in the application's resource table so
// the page can address it by rid and close it (which drops a kept download).
struct PendingUpdate final : Resource {
  std::string version_text;
  ReleasePackage package;
  std::atomic<bool> busy{false};  // a download or install runs
  // Verified, waiting for `install`; touched only while busy.
  std::optional<StagedProgram> downloaded;
};

// Filled by setup and passed to the background work as const, which is why it has no lock.
struct UpdaterState {
  UpdaterSettings settings;
  std::string platform_key;
  // Holds an error until setup runs, and keeps one if the running program's path cannot be found.
  // That does not stop checks; it is reported when a download starts.
  Result<std::filesystem::path> install_target = make_error("the updater is not set up");
  SemanticVersion current_version;
  std::string current_version_text;
  std::string user_agent;
  UpdateTransferLimits package_limits;
};

// One download or install of an update at a time.
class UpdateClaim {
 public:
  // Looks up the rid and marks its update as busy, or fails if the rid is unknown or the update is
  // already claimed. The claim shares ownership, so the update stays alive even if the page closes
  // the rid during the work.
  static Result<UpdateClaim> take(std::shared_ptr<ResourceTable> table, ResourceId rid) {
    auto update = table->get<PendingUpdate>(rid);
    if (!update) return invalid_resource(rid);
    // Exchange tests and sets in one step: of two tasks arriving together, one sees false and goes
    // on, the other sees true and is turned away.
    if (update->busy.exchange(true)) {
      return make_error("The update " + update->version_text + " is already being installed");
    }
    return UpdateClaim(std::move(table), rid, std::move(update));
  }
  // Moving leaves the source's pointer null, so its destructor does not clear the flag while the
  // new claim still relies on it.
  UpdateClaim(UpdateClaim&& other) noexcept
      : table_(std::move(other.table_)), rid_(other.rid_), update_(std::move(other.update_)) {}
  UpdateClaim(const UpdateClaim&) = delete;
  UpdateClaim& operator=(const UpdateClaim&) = delete;
  UpdateClaim& operator=(UpdateClaim&&) = delete;
  // Clears the flag on every way out, including errors, so a failed download or install can be
  // tried again under the same rid.
  ~UpdateClaim() {
    if (update_) update_->busy = false;
  }
  PendingUpdate& update() { return *update_; }
  // An installed update is done with.
  void forget() { table_->close(rid_); }

 private:
  UpdateClaim(std::shared_ptr<ResourceTable> table, ResourceId rid,
              std::shared_ptr<PendingUpdate> update)
      : table_(std::move(table)), rid_(rid), update_(std::move(update)) {}
  std::shared_ptr<ResourceTable> table_;
  ResourceId rid_;
  std::shared_ptr<PendingUpdate> update_;
};

// Returns null when there is nothing newer, otherwise a record with the rid the page uses for
// later commands. The first endpoint whose manifest can be read decides: later ones are not asked,
// even if that manifest is older or lacks this platform.
Result<Json> check_for_update(const UpdaterState& state, ResourceTable& table) {
  std::optional<ReleaseManifest> manifest;
  // The local stand-in serves over loopback http; a real release host's
  // manifest may not send the program to plain http.
  LoopbackHttp package_loopback_http = LoopbackHttp::Refused;
  for (const auto& endpoint : state.settings.endpoints) {
    // Only the size is lowered. The default speed rule still applies, so a silent endpoint can
    // take about 60 seconds before the next one is tried.
    UpdateTransferLimits manifest_limits;
    manifest_limits.max_bytes = kMaxManifestBytes;
    auto text = fetch_text({endpoint, state.user_agent, manifest_limits});
    if (!text) {
      log_line("could not fetch " + endpoint + ": " + text.error());
      continue;
    }
    auto parsed = parse_release_manifest(text.value());
    if (!parsed) {
      log_line("could not read the manifest of " + endpoint + ": " + parsed.error());
      continue;
    }
    manifest = std::move(parsed.value());
    if (endpoint.starts_with("http:")) package_loopback_http = LoopbackHttp::Allowed;
    break;
  }
  if (!manifest) return make_error(std::string(kManifestFetchError));
  // An equal or older release is not an update: with 1.4.0 running, a manifest naming 1.4.0 or
  // 1.3.9 answers null, and 1.4.1 goes on.
  if (compare_semantic_versions(manifest->version, state.current_version) <= 0)
    return Json(nullptr);

  auto package = package_for_platform(*manifest, state.platform_key, package_loopback_http);
  if (!package) {
    // The log gets the precise reason, while the page gets the same general text as for a failed
    // fetch.
    log_line("could not read the manifest of " + manifest->version_text + ": " + package.error());
    return make_error(std::string(kManifestFetchError));
  }
  auto update = std::make_shared<PendingUpdate>();
  update->version_text = manifest->version_text;
  update->package = std::move(package.value());
  const ResourceId rid = table.add(std::move(update));
  Json record = {{"rid", rid},
                 {"version", manifest->version_text},
                 {"currentVersion", state.current_version_text}};
  // Notes and date are left out of the record, not sent as null, when the manifest has none.
  if (manifest->notes) record["body"] = *manifest->notes;
  if (manifest->pub_date) record["date"] = *manifest->pub_date;
  return record;
}

// Streams the package beside the installed program, reporting progress, and
// verifies it; the result is ready to install and nothing else has changed.
Result<StagedProgram> download_verified(const UpdaterState& state, const PendingUpdate& update,
                                        const Channel& progress) {
  if (!state.install_target)
    return make_error("Failed to install the update: " + state.install_target.error());
  // A local owner until the very end: each error return below destroys it, and the partly written
  // or unverified file goes with it.
  auto staged = StagedProgram::create_beside(state.install_target.value());
  if (!staged) return std::move(staged).take_error();

  // Hashing the pieces as they pass means the package is neither held in memory nor read back from
  // disk for the signature check.
  Blake2b512 digest;
  DownloadSink sink;
  sink.started = [&](std::optional<std::uint64_t> length) {
    Json data = Json::object();
    // Without an announced size the event carries an empty data object, so the page cannot rely on
    // a total.
    if (length) data["contentLength"] = *length;
    (void)progress.send({{"event", "Started"}, {"data", data}});
  };
  // Sends the size of this piece, not a running total: pieces of 1000 and 500 bytes report 1000,
  // then 500. A failed write ends the transfer, but a failed progress message is ignored, since
  // the update does not depend on it.
  sink.piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
    digest.update(piece);
    auto written = staged.value().write(piece);
    if (!written) return written;
    (void)progress.send({{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}});
    return {};
  };
  auto fetched = download({update.package.url, state.user_agent, state.package_limits}, sink);
  if (!fetched) return make_error("Failed to download the update: " + fetched.error());
  (void)progress.send({{"event", "Finished"}});

  // Has to wait for the whole body, because the signature covers the digest of all of it.
  // "Finished" has been sent by now, so that event means the transfer ended, not that the package
  // was accepted.
  auto verified =
      verify_minisign(state.settings.public_key, update.package.signature, digest.finish());
  if (!verified) return make_error("The update's signature is not valid: " + verified.error());
  return std::move(staged.value());
}

// Tells a missing rid, which is an argument error, from a number no resource can have, which is
// answered like an unknown rid.
Result<ResourceId> take_rid(const CommandCall& call) {
  auto rid = take_optional_integer_argument(call, "rid");
  if (!rid) return std::move(rid).take_error();
  if (!rid.value())
    return make_error("invalid args `rid` for command `" + call.name + "`: command " + call.name +
                      " missing required key rid");
  // Both bounds are tested before the cast, which would otherwise wrap a negative or too large
  // number into some other update's rid.
  if (*rid.value() < 0 || *rid.value() > std::numeric_limits<ResourceId>::max())
    return invalid_resource(*rid.value());
  return static_cast<ResourceId>(*rid.value());
}

void report_failure(const std::string& version, const std::string& error) {
  log_line("update " + version + " not installed: " + error);
}

// Serves both download commands. With then_install false the verified file is parked in the update
// for a later install; with true it is installed at once and never stored there.
Result<Json> run_download(const UpdaterState& state, std::shared_ptr<ResourceTable> table,
                          ResourceId rid, const Channel& progress, bool then_install) {
  auto claim = UpdateClaim::take(std::move(table), rid);
  if (!claim) return std::move(claim).take_error();
  // Points into the claimed update, so it must not be used after the claim is gone.
  PendingUpdate& update = claim.value().update();
  auto staged = download_verified(state, update, progress);
  if (!staged) {
    report_failure(update.version_text, staged.error());
    return std::move(staged).take_error();
  }
  if (!then_install) {
    // A repeated download replaces the file kept by an earlier one. A repeated download that fails
    // returns before this line and leaves the earlier file in place.
    update.downloaded = std::move(staged.value());
    return Json(nullptr);
  }
  auto installed = staged.value().install();
  if (!installed) {
    report_failure(update.version_text, installed.error());
    return std::move(installed).take_error();
  }
  log_line("installed " + update.version_text + " at " +
           path_to_text(staged.value().installed_path()));
  // Closing the rid stops a second install of the same update. The claim still holds the object,
  // so its destructor can clear the flag afterwards.
  claim.value().forget();
  return Json(nullptr);
}

// Installs what an earlier download kept. On failure the staged file stays in the update, so the
// page can call install again without downloading.
Result<Json> run_install(std::shared_ptr<ResourceTable> table, ResourceId rid) {
  auto claim = UpdateClaim::take(std::move(table), rid);
  if (!claim) return std::move(claim).take_error();
  PendingUpdate& update = claim.value().update();
  // Tested after the claim is taken, because a running download may be writing this member.
  if (!update.downloaded) return make_error(std::string(kInstallBeforeDownload));
  auto installed = update.downloaded->install();
  if (!installed) {
    report_failure(update.version_text, installed.error());
    return std::move(installed).take_error();
  }
  log_line("installed " + update.version_text + " at " +
           path_to_text(update.downloaded->installed_path()));
  claim.value().forget();
  return Json(nullptr);
}

// Keeps commands short on the calling thread: arguments are read and refused at once, and the slow
// part is handed to a task that answers when it ends.
class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterOptions options) : options_(std::move(options)) {}

  std::string identifier() const override { return "updater"; }

  Result<void> setup(const AppRef& app, const Json& settings) override {
    auto parsed = parse_updater_settings(settings);
    if (!parsed) return std::move(parsed).take_error();
    // Comes before any transfer can start, and after the settings are accepted, so a bad
    // configuration fails without starting libcurl.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      return make_error("libcurl could not start");
    state_->settings = std::move(parsed.value());
    state_->platform_key =
        options_.platform_key.empty() ? default_platform_key() : options_.platform_key;
    // Taken now: once replaced, the running program's own path no longer names it.
    state_->install_target = options_.install_target
                                 ? Result<std::filesystem::path>(*options_.install_target)
                                 : current_exe_path();
    const AppContext& context = app.inner().context;
    state_->current_version = context.version;
    state_->current_version_text = context.version_text;
    state_->user_agent = context.product_name + "/" + context.version_text;
    state_->package_limits = options_.package_limits;
    return {};
  }

  // Returning true means the call has been or will be answered, also when its arguments were bad;
  // false leaves an unknown command unanswered.
  bool handle_command(CommandCall& call, std::string_view command) override {
    if (command == "check") {
      run_in_background(call, [state = state_, table = resource_table(call.app)] {
        return check_for_update(*state, *table);
      });
      return true;
    }
    if (command == "download" || command == "download_and_install") {
      auto rid = take_rid(call);
      if (!rid) return answer(call, std::move(rid).take_error());
      auto progress = take_channel_argument(call, "onEvent");
      if (!progress) return answer(call, std::move(progress).take_error());
      const bool then_install = command == "download_and_install";
      // The captures are evaluated before run_in_background moves the call away, so everything
      // needed from it must be taken here. Sharing the state keeps it alive if the plugin is
      // destroyed while the task runs.
      run_in_background(call, [state = state_, table = resource_table(call.app), rid = rid.value(),
                               progress = progress.value(), then_install] {
        return run_download(*state, table, rid, progress, then_install);
      });
      return true;
    }
    if (command == "install") {
      auto rid = take_rid(call);
      if (!rid) return answer(call, std::move(rid).take_error());
      run_in_background(call, [table = resource_table(call.app), rid = rid.value()] {
        return run_install(table, rid);
      });
      return true;
    }
    return false;
  }

 private:
  // Network and disk work never runs on the event loop.
  template <class Work>
  static void run_in_background(CommandCall& call, Work work) {
    // The task takes the call over, so the caller's object must not be used once this returns. The
    // work's result, value or error, becomes the answer.
    spawn_task([call = std::make_shared<CommandCall>(std::move(call)), work = std::move(work)] {
      answer_command(*call, work());
    });
  }

  static bool answer(CommandCall& call, Error error) {
    answer_command(call, std::move(error));
    return true;
  }

  UpdaterOptions options_;
  std::shared_ptr<UpdaterState> state_ = std::make_shared<UpdaterState>();
};

}  // namespace

// Chosen when compiling, so it names the architecture this program was built for, not the
// machine's: a 32-bit x86 build on a 64-bit system still asks for "linux-i686".
std::string default_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

std::unique_ptr<Plugin> make_updater_plugin(UpdaterOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options));
}

std::unique_ptr<Plugin> make_updater_plugin() { return make_updater_plugin(UpdaterOptions{}); }

}  // namespace fw
