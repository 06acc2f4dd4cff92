// The per-user hive behind the registry stand-in: its tree of keys and values,
// its file format (JSON, data as hex bytes), and its safe update. One process
// at a time holds the hive's lock; a change is written to a temporary file,
// synced and renamed over the hive, so a reader finds the old hive or the new
// one, never a mix. A hive that does not read back whole is never used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace platform::hive {

struct Value {
  std::string name;
  std::uint32_t type = 0;
  std::vector<std::byte> data;
};

struct Key {
  std::string name;
  std::vector<Value> values;
  std::vector<Key> subkeys;
};

// Deepest nesting of keys below the root, as on Windows.
inline constexpr std::size_t kMaxDepth = 512;

// File names inside the hive folder.
inline constexpr const char* kHiveFile = "HKCU.json";
// A damaged hive is kept as this prefix + its UTC time + "-" + a counter.
inline constexpr const char* kDamagedFilePrefix = "HKCU.json.damaged-";
inline constexpr const char* kLockFile = "HKCU.lock";

// Registry names compare without regard to letter case (simple upper-casing
// of each character, as Windows does). Both must be valid UTF-8.
bool same_name(std::string_view a, std::string_view b);

Key* find_subkey(Key& key, std::string_view name);
const Key* find_subkey(const Key& key, std::string_view name);
Value* find_value(Key& key, std::string_view name);
const Value* find_value(const Key& key, std::string_view name);

// The keys every new Windows user has.
Key new_user_hive();

std::string hive_to_text(const Key& root);

// Nothing when the text is not a whole hive in this format.
std::optional<Key> hive_from_text(std::string_view text);


// Opens the current user's hive folder, creating it (mode 0700) when missing.
std::uint32_t open_hive_folder(UniqueFd& folder);

// The hive, read under its lock; the lock is held until the object goes.
class LockedHive {
 public:
  // Waits for the lock, then reads the hive. A missing hive reads as a new
  // user's; a damaged one is moved aside under a name of its own (one line
  // on standard error says where) and a new user's hive takes its place.
  static std::uint32_t acquire(int folder_fd, std::unique_ptr<LockedHive>& out);

  Key& root() noexcept { return root_; }

  // Makes root() the hive on disk. On failure the file keeps what it held.
  std::uint32_t store();

 private:
  LockedHive(int folder_fd, UniqueFd lock) : folder_fd_(folder_fd), lock_(std::move(lock)) {}
  std::uint32_t load();

  int folder_fd_;
  UniqueFd lock_;
  Key root_;
};

}  // namespace platform::hive
