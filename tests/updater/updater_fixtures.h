// Fixtures of the updater's tests: a temporary folder, signing keys and
// signed packages made by the release tooling and the real minisign, a
// loopback HTTP server for the manifest and packages, and a folder that even
// root cannot write into.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/json.h"
#include "support/temp_folder.h"

namespace httplib {
class Server;
}

namespace updater_test {

using Bytes = std::vector<std::uint8_t>;

// Runs a shell command; throws with its output when it does not exit with 0.
std::string run_command(const std::string& command);

std::string read_text(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const Bytes& bytes);
// Standard Base64 with padding, as the manifest carries signature files.
std::string encode_base64(const std::string& bytes);
// Deterministic, not repetitive bytes.
Bytes sample_package(std::size_t size, std::uint8_t seed);
// Names in a folder, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

using TempFolder = testing_support::TempFolder;

// A fresh minisign key pair made by tools/release/update-release.sh.
struct SigningKey {
  std::filesystem::path secret_key;
  std::filesystem::path public_key;
  std::string config_pubkey;  // Base64 of the public key file
  std::string key_id;         // as minisign prints it
};
SigningKey make_signing_key(const std::filesystem::path& folder);

// Signs `package` through the release tooling; returns the manifest it wrote.
fw::Json sign_release(const SigningKey& key, const std::filesystem::path& package,
                      const std::string& version, const std::string& url, const std::string& notes);

// Signs `package` with minisign directly; `legacy` makes the old non-prehashed form.
std::string minisign_signature_file(const SigningKey& key, const std::filesystem::path& package,
                                    const std::string& trusted_comment, bool legacy);

// Trickle: announces the size, then sends one byte every 200 ms.
enum class Delivery { Sized, Chunked, CutMidway, Trickle };

// An HTTP server on 127.0.0.1 serving "/latest.json" (or a status) and packages
// under "/packages/<name>"; "/moved.json" redirects to "/latest.json".
class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  std::string origin() const;  // http://127.0.0.1:<port>
  std::string manifest_url() const { return origin() + "/latest.json"; }
  std::string package_url(const std::string& name) const { return origin() + "/packages/" + name; }

  void serve_manifest(const std::string& body);
  void serve_manifest_status(int status);
  void serve_package(const std::string& name, Bytes bytes, Delivery delivery = Delivery::Sized);

 private:
  struct Package {
    Bytes bytes;
    Delivery delivery;
  };
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::string manifest_;
  int manifest_status_ = 200;
  std::map<std::string, std::shared_ptr<const Package>> packages_;
  std::atomic<bool> stopping_{false};  // ends a trickle the client does not give up
};

// A port on 127.0.0.1 where nothing listens.
int unused_loopback_port();

// Makes a folder unwritable for the life of the object: immutable when the
// file system and privileges allow it (root ignores permissions), else mode 0555.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::filesystem::path folder);
  ~UnwritableFolder();
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  // False when neither way stopped a new file from being made.
  bool effective() const { return effective_; }

 private:
  std::filesystem::path folder_;
  bool immutable_ = false;
  bool effective_ = false;
};

}  // namespace updater_test
