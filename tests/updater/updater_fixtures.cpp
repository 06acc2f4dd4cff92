/*
 * Makes the real inputs of the updater tests: keys and signed manifests come from running the
 * release tool and minisign as shell commands, and a local HTTP server hands them out in several
 * well-behaved and broken ways. A key is made first, then used to sign a package file already on
 * disk; the resulting manifest and bytes are given to the server, which can swap them while it
 * runs. The server answers on its own threads, so its manifest and package table are shared under
 * one mutex. Failures in the helpers mostly surface as exceptions, which end the test.
 */
#include "updater/updater_fixtures.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <httplib.h>
#include <sodium.h>

namespace updater_test {
namespace {

std::filesystem::path release_tool() {
  // The environment variable wins, so built tests can run against a source tree in another place
  // than the one compiled in.
  const char* source = std::getenv("TALVEXIA_SOURCE_DIR");
  std::filesystem::path root = source ? source : TALVEXIA_TEST_SOURCE_DIR;
  return root / "tools/release/update-release.sh";
}

// Makes one shell word out of any text. A single quote can't be escaped inside single quotes, so
// it closes them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string quoted(const std::filesystem::path& path) { return quoted(path.string()); }

}  // namespace

std::string run_command(const std::string& command) {
  // The deleter closes the pipe if reading throws, for example when `out` can't grow.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe.get()))
    out.append(buf.data(), n);
  // release() takes the pipe from the deleter, so it's closed only once and its exit status can be
  // read here.
  int status = pclose(pipe.release());
  if (status != 0) throw std::runtime_error("`" + command + "` failed: " + out);
  return out;
}

// A file that can't be opened gives an empty string, not an exception; make_signing_key and
// sign_release then fail on the missing content.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_bytes(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string encode_base64(const std::string& bytes) {
  // The macro's length includes the terminating NUL: 3 bytes need 4 characters, so the buffer has
  // 5 and is cut back to 4 below.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

Bytes sample_package(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  // A xorshift generator: the same seed gives the same bytes on each run, and a shorter package is
  // the start of a longer one. The state must not be 0, which would stay 0; the start value plus a
  // seed of at most 255 neither is 0 nor wraps.
  std::uint32_t x = 2463534242u + seed;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  // directory_iterator gives no fixed order, so tests could not compare the list without sorting.
  std::sort(names.begin(), names.end());
  return names;
}

// The tool writes update.key and update.pub into the folder, so each key needs a folder of its
// own.
SigningKey make_signing_key(const std::filesystem::path& folder) {
  SigningKey key;
  auto out = run_command(quoted(release_tool()) + " keygen --no-password --dir " + quoted(folder));
  key.secret_key = folder / "update.key";
  key.public_key = folder / "update.pub";
  // The first line the tool prints is the public key in the form the app's settings take.
  key.config_pubkey = out.substr(0, out.find('\n'));
  auto text = read_text(key.public_key);
  const std::string marker = "minisign public key ";
  auto at = text.find(marker);
  if (at == std::string::npos) throw std::runtime_error("unexpected public key file: " + text);
  // minisign writes the id without leading zeros; we name it in 16 digits.
  std::string id = text.substr(at + marker.size());
  // Cuts the id at the first character that isn't a hex digit, such as the line end.
  id = id.substr(0, id.find_first_not_of("0123456789ABCDEFabcdef"));
  // A 15-digit id gets one zero in front. The min keeps 16 - size from wrapping around if the id
  // were longer.
  key.key_id = std::string(16 - std::min<std::size_t>(16, id.size()), '0') + id;
  return key;
}

fw::Json sign_release(const SigningKey& key, const std::filesystem::path& package,
                      const std::string& version, const std::string& url,
                      const std::string& notes) {
  // The manifest lands beside the package: talvexia-1.7.0 gets talvexia-1.7.0.latest.json.
  auto manifest = package.parent_path() / (package.filename().string() + ".latest.json");
  run_command(quoted(release_tool()) + " sign --key " + quoted(key.secret_key) + " --package " +
              quoted(package) + " --version " + quoted(version) + " --url " + quoted(url) +
              " --notes " + quoted(notes) + " --date 2025-02-01T10:00:00Z --out " +
              quoted(manifest));
  return fw::Json::parse(read_text(manifest));
}

std::string minisign_signature_file(const SigningKey& key, const std::filesystem::path& package,
                                    const std::string& trusted_comment, bool legacy) {
  // Two calls of the same kind for one package write the same file. That does no harm, as the text
  // is returned and earlier results don't depend on the file.
  auto signature = package.parent_path() /
                   (package.filename().string() + (legacy ? ".legacy" : ".other") + ".minisig");
  run_command(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " + quoted(key.secret_key) +
              " -m " + quoted(package) + " -x " + quoted(signature) + " -t " +
              quoted(trusted_comment) + " >/dev/null");
  return read_text(signature);
}

UpdateServer::UpdateServer() : server_(std::make_unique<httplib::Server>()) {
  // Handlers run on the server's threads while a test may be changing the manifest, hence the
  // lock. A status other than 200 is sent without a body.
  server_->Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    res.status = manifest_status_;
    if (manifest_status_ == 200) res.set_content(manifest_, "application/json");
  });
  server_->Get("/moved.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/latest.json");
  });
  server_->Get(R"(/packages/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    // The shared pointer keeps the package alive for the whole transfer, even if serve_package
    // replaces it meanwhile. The lock covers just the lookup, so a slow download doesn't block the
    // test.
    std::shared_ptr<const Package> package;
    {
      std::lock_guard lock(mutex_);
      auto it = packages_.find(req.matches[1]);
      if (it != packages_.end()) package = it->second;
    }
    if (!package) {
      res.status = 404;
      return;
    }
    const auto& bytes = package->bytes;
    switch (package->delivery) {
      case Delivery::Sized:
        res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
        break;
      case Delivery::Chunked:
        // Sends no total size, so the client can't know it beforehand. 10000 bytes go out as 4096,
        // 4096 and 1808; the next call finds the offset at the end and finishes the stream.
        res.set_chunked_content_provider(
            "application/octet-stream", [package](std::size_t offset, httplib::DataSink& sink) {
              const auto& data = package->bytes;
              if (offset < data.size()) {
                auto n = std::min<std::size_t>(4096, data.size() - offset);
                sink.write(reinterpret_cast<const char*>(data.data()) + offset, n);
              } else {
                sink.done();
              }
              return true;
            });
        break;
      case Delivery::CutMidway:
        // Announces the whole size, sends half, then drops the connection.
        res.set_content_provider(
            bytes.size(), "application/octet-stream",
            [package](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
              // Of 100 bytes, 50 are sent; the call at offset 50 returns false, which makes the
              // server give up the connection.
              const std::size_t half = package->bytes.size() / 2;
              if (offset >= half) return false;
              sink.write(reinterpret_cast<const char*>(package->bytes.data()) + offset,
                         std::min(length, half - offset));
              return true;
            });
        break;
      case Delivery::Trickle:
        res.set_content_provider(
            bytes.size(), "application/octet-stream",
            [this, package](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              // One byte each 200 ms: a 100-byte package takes about 20 seconds, long enough to
              // act during the download. stopping_ is read after the sleep, so a shutdown waits
              // for about one pause, not for the rest of the package.
              std::this_thread::sleep_for(std::chrono::milliseconds(200));
              return !stopping_ &&
                     sink.write(reinterpret_cast<const char*>(package->bytes.data()) + offset, 1);
            });
        break;
    }
  });
  // Bound here, before the thread starts, so that origin() has the real port as soon as the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server could not bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

UpdateServer::~UpdateServer() {
  // Set before stop() so that a trickling download ends early. The join must come last in this
  // body: the thread and the handlers use members that are destroyed right after it.
  stopping_ = true;
  server_->stop();
  thread_.join();
}

std::string UpdateServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void UpdateServer::serve_manifest(const std::string& body) {
  std::lock_guard lock(mutex_);
  manifest_ = body;
  manifest_status_ = 200;
}

void UpdateServer::serve_manifest_status(int status) {
  std::lock_guard lock(mutex_);
  // The manifest text is kept but isn't sent until serve_manifest sets 200 again.
  manifest_status_ = status;
}

void UpdateServer::serve_package(const std::string& name, Bytes bytes, Delivery delivery) {
  std::lock_guard lock(mutex_);
  // Swaps the pointer and leaves the old package untouched, so a transfer under way goes on with
  // its old bytes.
  packages_[name] = std::make_shared<const Package>(Package{std::move(bytes), delivery});
}

int unused_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0, so bind lets the kernel pick a free port and getsockname reads back which
  // one it was.
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);  // bound but never listening: connecting there is refused
  return ntohs(address.sin_port);
}

// Tries the immutable flag first, because permission bits don't hold back root. Setting it takes a
// privilege and a file system that supports it; without them the folder becomes 0555.
UnwritableFolder::UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
  int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    int flags = 0;
    // The present flags are read first so that only the one bit changes.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
  }
  if (!immutable_) std::filesystem::permissions(folder_, std::filesystem::perms(0555));
  auto probe = folder_ / ".probe";
  // Tries to create a file, which shows whether the folder really refuses writes: as root without
  // the flag it doesn't. effective_ is then false, and the probe is removed again.
  int made = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  effective_ = made < 0;
  if (made >= 0) {
    ::close(made);
    ::unlink(probe.c_str());
  }
}

UnwritableFolder::~UnwritableFolder() {
  // Undoes whichever means was used. An immutable folder could not be emptied or deleted
  // afterwards, not even by root.
  if (immutable_) {
    int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      int flags = 0;
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      ::close(fd);
    }
  } else {
    // Sets 0755 whatever the mode was before.
    std::filesystem::permissions(folder_, std::filesystem::perms(0755));
  }
}

}  // namespace updater_test
