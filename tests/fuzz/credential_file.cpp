// Credential files as the store reads them from disk, where any program of the
// user can change them: any content is read or refused with the store's texts,
// and a value written is read back the same.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "credentials/credential_text.h"
#include "credentials/utf8_text.h"

namespace {

// A machine id and a master key file of this run's own, in a private folder
// that goes when the run ends.
class Protection {
 public:
  Protection() {
    char folder[] = "/tmp/talvexia-fuzz-credentials-XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    root_ = folder;
    std::ofstream(root_ / "machine-id") << "0123456789abcdef0123456789abcdef\n";
    options_.machine_id_files = {root_ / "machine-id"};
    options_.key_file = root_ / "master.key";
    options_.use_secret_service = false;
  }
  ~Protection() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const platform::DataProtectionOptions& options() const { return options_; }

 private:
  std::filesystem::path root_;
  platform::DataProtectionOptions options_;
};

const platform::DataProtectionOptions& protection() {
  static const Protection protection;
  return protection.options();
}

bool known_refusal(const std::string& error) {
  for (std::string_view start : {"Failed to read credential file: ", "Failed to decode credential: ",
                                 "DPAPI decryption failed", "Failed to decode decrypted data: "}) {
    if (error.starts_with(start)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto read = talvexia::credential_from_file_text(bytes, protection());
  if (!read && !known_refusal(read.error())) std::abort();

  // The same bytes as a value: stored and read back whole.
  if (talvexia::find_utf8_fault(bytes)) return 0;
  const auto written = talvexia::credential_file_text(bytes, protection());
  if (!written) std::abort();
  const auto back = talvexia::credential_from_file_text(written.value(), protection());
  if (!back || back.value() != bytes) std::abort();
  return 0;
}
