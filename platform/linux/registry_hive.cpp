#include "platform/linux/registry_hive.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/atomic_file.h"
#include "platform/linux/registry_locations.h"
#include "platform/os_error.h"

namespace platform::hive {
namespace {

constexpr std::string_view kFormatName = "talvexia-registry-hive";
constexpr std::uint64_t kFormatVersion = 1;

using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

std::uint32_t last_error() { return win32_code_from_errno(errno); }

// The name as compared: every character upper-cased on its own.
std::string folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const char* end = name.data() + name.size();
  for (const char* p = name.data(); p < end; p = g_utf8_next_char(p)) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
      continue;
    }
    char buffer[6];
    const gint length = g_unichar_to_utf8(g_unichar_toupper(g_utf8_get_char(p)), buffer);
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

template <class Item, class List>
Item* find_named(List& list, std::string_view name) {
  const std::string wanted = folded(name);
  for (auto& item : list) {
    if (folded(item.name) == wanted) return &item;
  }
  return nullptr;
}

std::string hex_from_bytes(const std::vector<std::byte>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (const std::byte b : data) {
    out.push_back(kDigits[std::to_integer<unsigned>(b) >> 4]);
    out.push_back(kDigits[std::to_integer<unsigned>(b) & 0xF]);
  }
  return out;
}

bool bytes_from_hex(std::string_view hex, std::vector<std::byte>& out) {
  if (hex.size() % 2 != 0) return false;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out.clear();
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<std::byte>(high * 16 + low));
  }
  return true;
}

OrderedJson key_to_json(const Key& key) {
  OrderedJson values = OrderedJson::array();
  for (const auto& value : key.values) {
    values.push_back({{"name", value.name}, {"type", value.type}, {"data", hex_from_bytes(value.data)}});
  }
  OrderedJson subkeys = OrderedJson::array();
  for (const auto& subkey : key.subkeys) subkeys.push_back(key_to_json(subkey));
  return {{"name", key.name}, {"values", std::move(values)}, {"subkeys", std::move(subkeys)}};
}

const Json* member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool key_from_json(const Json& json, bool is_root, std::size_t depth, Key& out) {
  if (depth > kMaxDepth || !json.is_object()) return false;
  const Json* name = member(json, "name");
  const Json* values = member(json, "values");
  const Json* subkeys = member(json, "subkeys");
  if (!name || !name->is_string() || !values || !values->is_array() || !subkeys || !subkeys->is_array()) {
    return false;
  }
  out.name = name->get<std::string>();
  if (is_root != out.name.empty() || out.name.find('\\') != std::string::npos) return false;

  std::set<std::string> seen;
  for (const Json& item : *values) {
    if (!item.is_object()) return false;
    const Json* value_name = member(item, "name");
    const Json* type = member(item, "type");
    const Json* data = member(item, "data");
    if (!value_name || !value_name->is_string() || !type || !type->is_number_unsigned() || !data ||
        !data->is_string() || type->get<std::uint64_t>() > UINT32_MAX) {
      return false;
    }
    Value value{value_name->get<std::string>(), static_cast<std::uint32_t>(type->get<std::uint64_t>()), {}};
    if (!bytes_from_hex(data->get_ref<const std::string&>(), value.data)) return false;
    if (!seen.insert(folded(value.name)).second) return false;
    out.values.push_back(std::move(value));
  }
  seen.clear();
  for (const Json& item : *subkeys) {
    Key subkey;
    if (!key_from_json(item, false, depth + 1, subkey)) return false;
    if (!seen.insert(folded(subkey.name)).second) return false;
    out.subkeys.push_back(std::move(subkey));
  }
  return true;
}

void add_path(Key& root, std::initializer_list<const char*> path) {
  Key* key = &root;
  for (const char* name : path) {
    Key* next = find_subkey(*key, name);
    if (!next) {
      key->subkeys.push_back(Key{name, {}, {}});
      next = &key->subkeys.back();
    }
    key = next;
  }
}

// Moves the damaged hive to a name of its own ("HKCU.json.damaged-<UTC time>-<n>"),
// never over an earlier copy. The new name, or nothing when it cannot be moved.
std::optional<std::string> set_aside_damaged_hive(int folder_fd) {
  const std::time_t now = std::time(nullptr);
  std::tm utc {};
  char stamp[32] = "unknown-time";
  if (::gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  for (int counter = 1; counter <= 1000; ++counter) {
    std::string name = std::string(kDamagedFilePrefix) + stamp + "-" + std::to_string(counter);
    // A second name for the file, then the old one goes: a link never replaces.
    if (::linkat(folder_fd, kHiveFile, folder_fd, name.c_str(), 0) != 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    if (::unlinkat(folder_fd, kHiveFile, 0) != 0) {
      ::unlinkat(folder_fd, name.c_str(), 0);
      return std::nullopt;
    }
    ::fsync(folder_fd);
    return name;
  }
  return std::nullopt;
}

std::uint32_t read_all(int fd, std::string& out) {
  out.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return ERROR_SUCCESS;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

Key* find_subkey(Key& key, std::string_view name) { return find_named<Key>(key.subkeys, name); }
const Key* find_subkey(const Key& key, std::string_view name) {
  return find_named<const Key>(key.subkeys, name);
}
Value* find_value(Key& key, std::string_view name) { return find_named<Value>(key.values, name); }
const Value* find_value(const Key& key, std::string_view name) {
  return find_named<const Value>(key.values, name);
}

Key new_user_hive() {
  Key root;
  for (const char* top : {"AppEvents", "Console", "Control Panel", "Environment", "EUDC", "Keyboard Layout",
                          "Network", "Printers"}) {
    add_path(root, {top});
  }
  add_path(root, {"Software", "Classes"});
  add_path(root, {"Software", "Microsoft", "Windows", "CurrentVersion", "Explorer"});
  add_path(root, {"Software", "Microsoft", "Windows", "CurrentVersion", "Run"});
  add_path(root, {"Software", "Microsoft", "Windows", "CurrentVersion", "RunOnce"});
  add_path(root, {"Software", "Policies"});
  add_path(root, {"System"});
  return root;
}

std::string hive_to_text(const Key& root) {
  const OrderedJson document = {
      {"format", kFormatName}, {"version", kFormatVersion}, {"root", key_to_json(root)}};
  return document.dump(1, '\t', false, OrderedJson::error_handler_t::replace) + "\n";
}

std::optional<Key> hive_from_text(std::string_view text) {
  const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const Json* format = member(document, "format");
  const Json* version = member(document, "version");
  const Json* root = member(document, "root");
  if (!format || *format != kFormatName || !version || !version->is_number_unsigned() ||
      version->get<std::uint64_t>() != kFormatVersion || !root) {
    return std::nullopt;
  }
  Key key;
  if (!key_from_json(*root, true, 0, key)) return std::nullopt;
  return key;
}

std::uint32_t open_hive_folder(UniqueFd& folder) {
  std::filesystem::path path;
  if (auto status = registry_files::hive_folder(path); status != ERROR_SUCCESS) return status;
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) return last_error();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return last_error();
  folder = std::move(fd);
  return ERROR_SUCCESS;
}

std::uint32_t LockedHive::acquire(int folder_fd, std::unique_ptr<LockedHive>& out) {
  UniqueFd lock(::openat(folder_fd, kLockFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return last_error();
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return last_error();
  }
  std::unique_ptr<LockedHive> hive(new LockedHive(folder_fd, std::move(lock)));
  if (auto status = hive->load(); status != ERROR_SUCCESS) return status;
  out = std::move(hive);
  return ERROR_SUCCESS;
}

std::uint32_t LockedHive::load() {
  // Under the lock no other writer runs: what replacements left is dead.
  remove_atomic_leftovers_in(folder_fd_, kHiveFile);
  UniqueFd file(::openat(folder_fd_, kHiveFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.valid()) {
    if (errno != ENOENT) return last_error();
    root_ = new_user_hive();
    return ERROR_SUCCESS;
  }
  std::string text;
  if (auto status = read_all(file.get(), text); status != ERROR_SUCCESS) return status;
  if (auto parsed = hive_from_text(text)) {
    root_ = std::move(*parsed);
    return ERROR_SUCCESS;
  }
  // Never use a damaged hive as data; keep it for inspection and start over.
  const auto aside = set_aside_damaged_hive(folder_fd_);
  if (!aside) return ERROR_REGISTRY_CORRUPT;
  std::fprintf(stderr, "[Registry] The registry file was damaged; it was kept as %s and a new one started\n",
               aside->c_str());
  root_ = new_user_hive();
  return ERROR_SUCCESS;
}

std::uint32_t LockedHive::store() {
  const std::string text = hive_to_text(root_);
  std::optional<AtomicFile> file;
  int error = AtomicFile::begin_in(folder_fd_, kHiveFile, S_IRUSR | S_IWUSR, file);
  if (!error) error = file->write(text);
  if (!error) error = file->commit();
  return error ? win32_code_from_errno(error) : ERROR_SUCCESS;
}

}  // namespace platform::hive
