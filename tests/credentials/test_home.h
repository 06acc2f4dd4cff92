// A throw-away home for one test (the shared one) with a session bus address
// that leads nowhere, so the store runs against its key-file fallback and
// never touches the real user's keyring; and small file helpers.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_home.h"

namespace talvexia::testing {

class TestHome {
 public:
  TestHome() {
    std::filesystem::create_directories(data_home());
    home_.environment().set("DBUS_SESSION_BUS_ADDRESS",
                            "unix:path=" + (home_.root() / "no-bus").string());
  }
  std::filesystem::path data_home() const { return home_.data_home(); }
  std::filesystem::path product_folder() const { return data_home() / "Talvexia"; }
  std::filesystem::path credentials_folder() const { return product_folder() / "credentials"; }
  std::filesystem::path credential_file(const std::string& key) const {
    return credentials_folder() / (key + ".enc");
  }
  std::filesystem::path key_file() const { return product_folder() / "Protect" / "master.key"; }
  testing_support::ScopedEnvironment& environment() { return home_.environment(); }

 private:
  testing_support::TempHome home_;
};

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

inline unsigned permission_bits(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0xFFFF;
  return info.st_mode & 07777;
}

}  // namespace talvexia::testing
