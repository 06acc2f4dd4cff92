#include "credentials/credential_store.h"

#include "credentials/credential_files.h"
#include "credentials/credential_key.h"
#include "credentials/credential_text.h"
#include "platform/atomic_file.h"
#include "platform/known_folders.h"

namespace talvexia {
namespace {

// The product's display name names the folder, as it does the tray tooltip.
constexpr const char* kProductFolder = "Talvexia";
constexpr const char* kCredentialsFolder = "credentials";
constexpr const char* kFileExtension = ".enc";

constexpr std::size_t kMaxKeyBytes = 200;
constexpr std::size_t kMaxValueBytes = 50000;

constexpr const char* kInvalidKey = "Invalid credential key (must be a plain file name)";

std::filesystem::path credential_file(const std::filesystem::path& folder, const std::string& key) {
  return folder / (key + kFileExtension);
}

}  // namespace

fw::Result<std::filesystem::path> credentials_dir() {
  auto data = platform::local_app_data_folder();
  if (!data) return fw::make_error("Could not determine local app data directory");
  auto folder = data.value() / kProductFolder / kCredentialsFolder;
  // Whatever answers the query (even a plain file) is taken as the folder; what
  // it really is shows in the file operation that follows.
  if (!attributes_readable(folder)) {
    if (auto created = create_folder_with_parents(folder); !created) {
      return fw::make_error("Failed to create credentials directory: " + created.error());
    }
  }
  // A save killed midway leaves a complete sealed record under a temporary
  // name; it must not outlive the key's next save or delete, nor a restart.
  platform::remove_atomic_leftovers(folder);
  return folder;
}

fw::Result<void> save_credential(std::string key, std::string value) {
  if (key.size() > kMaxKeyBytes) return fw::make_error("Credential key too long (max 200 chars)");
  if (!is_plain_file_name(key)) return fw::make_error(kInvalidKey);
  if (value.size() > kMaxValueBytes) {
    return fw::make_error("Credential value too long (max 50000 chars)");
  }
  auto folder = credentials_dir();
  if (!folder) return std::move(folder).take_error();
  const auto file = credential_file(folder.value(), key);

  auto text = credential_file_text(value);
  if (!text) return std::move(text).take_error();
  if (auto written = replace_file_contents(file, text.value()); !written) {
    return fw::make_error("Failed to write credential file: " + written.error());
  }
  return {};
}

fw::Result<std::optional<std::string>> get_credential(std::string key) {
  if (!is_plain_file_name(key)) return fw::make_error(kInvalidKey);
  auto folder = credentials_dir();
  if (!folder) return std::move(folder).take_error();
  const auto file = credential_file(folder.value(), key);
  if (!attributes_readable(file)) return std::optional<std::string>();

  auto text = read_whole_file(file);
  if (!text) return fw::make_error("Failed to read credential file: " + text.error());
  auto value = credential_from_file_text(text.value());
  if (!value) return std::move(value).take_error();
  return std::optional<std::string>(std::move(value).value());
}

fw::Result<void> delete_credential(std::string key) {
  if (!is_plain_file_name(key)) return fw::make_error(kInvalidKey);
  auto folder = credentials_dir();
  if (!folder) return std::move(folder).take_error();
  const auto file = credential_file(folder.value(), key);
  if (!attributes_readable(file)) return {};
  if (auto removed = remove_file(file); !removed) {
    return fw::make_error("Failed to delete credential: " + removed.error());
  }
  return {};
}

}  // namespace talvexia
