// The registry on Linux: every call reads the per-user hive under its lock,
// and every change is stored whole before the call returns; the desktop files
// that mirror the Run key and the URL schemes follow each stored change.
#include "platform/registry.h"

#include <glib.h>

#include <algorithm>
#include <new>

#include "platform/linux/desktop_integration.h"
#include "platform/linux/registry_hive.h"
#include "platform/os_error.h"

namespace platform {

struct RegKey::Impl {
  UniqueFd folder;  // the hive this key lives in
  std::vector<std::string> path;
  std::uint32_t access = 0;
};

RegKey::RegKey() noexcept = default;
RegKey::RegKey(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;
RegKey::~RegKey() = default;
void RegKey::close() noexcept { impl_.reset(); }

namespace {

constexpr const char* kRunKeyPath[] = {"Software", "Microsoft", "Windows", "CurrentVersion", "Run"};
constexpr const char* kClassesKeyPath[] = {"Software", "Classes"};
constexpr const char* kUrlProtocolValue = "URL Protocol";

bool valid_name(std::string_view name) {
  return name.find('\0') == std::string_view::npos &&
         g_utf8_validate_len(name.data(), name.size(), nullptr);
}

// Splits a subkey path into its key names. One trailing backslash is allowed;
// an empty name anywhere else is not.
std::uint32_t parse_subkey(std::string_view subkey, std::vector<std::string>& path) {
  path.clear();
  if (!valid_name(subkey)) return ERROR_INVALID_PARAMETER;
  if (!subkey.empty() && subkey.back() == '\\') subkey.remove_suffix(1);
  if (subkey.empty()) return ERROR_SUCCESS;
  for (std::size_t start = 0;;) {
    const std::size_t end = subkey.find('\\', start);
    const std::string_view name = subkey.substr(start, end == std::string_view::npos ? end : end - start);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    path.emplace_back(name);
    if (path.size() > hive::kMaxDepth) return ERROR_INVALID_PARAMETER;
    if (end == std::string_view::npos) return ERROR_SUCCESS;
    start = end + 1;
  }
}

template <class KeyT, class Names>
KeyT* resolve(KeyT& root, const Names& path) {
  KeyT* key = &root;
  for (const auto& name : path) {
    key = hive::find_subkey(*key, name);
    if (!key) return nullptr;
  }
  return key;
}

desktop::DesktopMirror mirror_of(const hive::Key& root) {
  desktop::DesktopMirror mirror;
  if (const hive::Key* run = resolve(root, kRunKeyPath)) {
    for (const auto& value : run->values) {
      if (value.type == REG_SZ) mirror.autostart.push_back({value.name, reg_text_from_data(value.data)});
    }
  }
  const hive::Key* classes = resolve(root, kClassesKeyPath);
  if (!classes) return mirror;
  for (const auto& scheme : classes->subkeys) {
    const bool is_scheme_name =
        g_ascii_isalpha(scheme.name.front()) && std::all_of(scheme.name.begin(), scheme.name.end(), [](char c) {
          return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
        });
    if (!is_scheme_name || !hive::find_value(scheme, kUrlProtocolValue)) continue;
    const hive::Key* command = resolve(scheme, std::vector<std::string>{"shell", "open", "command"});
    const hive::Value* open = command ? hive::find_value(*command, "") : nullptr;
    if (!open || open->type != REG_SZ) continue;
    const hive::Value* title = hive::find_value(scheme, "");
    mirror.url_handlers.push_back({scheme.name, title && title->type == REG_SZ ? reg_text_from_data(title->data) : "",
                                   reg_text_from_data(open->data)});
  }
  return mirror;
}

// Runs `change` on the locked hive; when it reports a change, stores the hive
// and brings the desktop files along.
template <class Change>
std::uint32_t change_hive(int folder_fd, Change&& change) {
  std::unique_ptr<hive::LockedHive> hive;
  if (auto status = hive::LockedHive::acquire(folder_fd, hive); status != ERROR_SUCCESS) return status;
  const desktop::DesktopMirror before = mirror_of(hive->root());
  bool changed = false;
  if (auto status = change(hive->root(), changed); status != ERROR_SUCCESS) return status;
  if (!changed) return ERROR_SUCCESS;
  if (auto status = hive->store(); status != ERROR_SUCCESS) return status;
  desktop::update_desktop_files(before, mirror_of(hive->root()));
  return ERROR_SUCCESS;
}

// Failures that escape as exceptions (memory) end as their Win32 code.
template <class Body>
std::uint32_t guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_INVALID_FUNCTION;
  }
}

std::uint32_t check_key(const RegKey& key, std::uint32_t needed_access) {
  if (!key.is_open()) return ERROR_INVALID_HANDLE;
  if ((key.impl()->access & needed_access) != needed_access) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

std::uint32_t open_or_create(std::string_view subkey, std::uint32_t access, bool create, RegKey& key,
                             std::uint32_t* disposition) {
  key.close();
  auto impl = std::make_unique<RegKey::Impl>();
  impl->access = access;
  if (auto status = parse_subkey(subkey, impl->path); status != ERROR_SUCCESS) return status;
  if (auto status = hive::open_hive_folder(impl->folder); status != ERROR_SUCCESS) return status;
  bool created = false;
  const auto status = change_hive(impl->folder.get(), [&](hive::Key& root, bool& changed) {
    hive::Key* at = &root;
    for (const auto& name : impl->path) {
      hive::Key* next = hive::find_subkey(*at, name);
      if (!next) {
        if (!create) return static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND);
        at->subkeys.push_back(hive::Key{name, {}, {}});
        next = &at->subkeys.back();
        created = true;
      }
      at = next;
    }
    changed = created;
    return static_cast<std::uint32_t>(ERROR_SUCCESS);
  });
  if (status != ERROR_SUCCESS) return status;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  key = RegKey(std::move(impl));
  return ERROR_SUCCESS;
}

}  // namespace

std::uint32_t reg_open_key(std::string_view subkey, std::uint32_t access, RegKey& key) {
  return guarded([&] { return open_or_create(subkey, access, false, key, nullptr); });
}

std::uint32_t reg_create_key(std::string_view subkey, std::uint32_t access, RegKey& key,
                             std::uint32_t* disposition) {
  return guarded([&] { return open_or_create(subkey, access, true, key, disposition); });
}

std::uint32_t reg_set_value(const RegKey& key, std::string_view name, std::uint32_t type,
                            std::span<const std::byte> data) {
  return guarded([&]() -> std::uint32_t {
    if (auto status = check_key(key, KEY_SET_VALUE); status != ERROR_SUCCESS) return status;
    if (!valid_name(name) || data.size() > UINT32_MAX) return ERROR_INVALID_PARAMETER;
    return change_hive(key.impl()->folder.get(), [&](hive::Key& root, bool& changed) -> std::uint32_t {
      hive::Key* at = resolve(root, key.impl()->path);
      if (!at) return ERROR_KEY_DELETED;
      std::vector<std::byte> bytes(data.begin(), data.end());
      if (hive::Value* value = hive::find_value(*at, name)) {
        value->type = type;
        value->data = std::move(bytes);
      } else {
        at->values.push_back(hive::Value{std::string(name), type, std::move(bytes)});
      }
      changed = true;
      return ERROR_SUCCESS;
    });
  });
}

std::uint32_t reg_query_value(const RegKey& key, std::string_view name, std::span<std::byte> buffer,
                              RegValueInfo& info) {
  return guarded([&]() -> std::uint32_t {
    if (auto status = check_key(key, KEY_QUERY_VALUE); status != ERROR_SUCCESS) return status;
    if (!valid_name(name)) return ERROR_INVALID_PARAMETER;
    return change_hive(key.impl()->folder.get(), [&](hive::Key& root, bool&) -> std::uint32_t {
      const hive::Key* at = resolve(root, key.impl()->path);
      if (!at) return ERROR_KEY_DELETED;
      const hive::Value* value = hive::find_value(*at, name);
      if (!value) return ERROR_FILE_NOT_FOUND;
      info.type = value->type;
      info.size = static_cast<std::uint32_t>(value->data.size());
      if (value->data.size() > buffer.size()) return ERROR_MORE_DATA;
      std::copy(value->data.begin(), value->data.end(), buffer.begin());
      return ERROR_SUCCESS;
    });
  });
}

std::uint32_t reg_delete_value(const RegKey& key, std::string_view name) {
  return guarded([&]() -> std::uint32_t {
    if (auto status = check_key(key, KEY_SET_VALUE); status != ERROR_SUCCESS) return status;
    if (!valid_name(name)) return ERROR_INVALID_PARAMETER;
    return change_hive(key.impl()->folder.get(), [&](hive::Key& root, bool& changed) -> std::uint32_t {
      hive::Key* at = resolve(root, key.impl()->path);
      if (!at) return ERROR_KEY_DELETED;
      const hive::Value* value = hive::find_value(*at, name);
      if (!value) return ERROR_FILE_NOT_FOUND;
      at->values.erase(at->values.begin() + (value - at->values.data()));
      changed = true;
      return ERROR_SUCCESS;
    });
  });
}

std::uint32_t reg_delete_key(std::string_view subkey) {
  return guarded([&]() -> std::uint32_t {
    std::vector<std::string> path;
    if (auto status = parse_subkey(subkey, path); status != ERROR_SUCCESS) return status;
    if (path.empty()) return ERROR_ACCESS_DENIED;  // the root itself
    UniqueFd folder;
    if (auto status = hive::open_hive_folder(folder); status != ERROR_SUCCESS) return status;
    return change_hive(folder.get(), [&](hive::Key& root, bool& changed) -> std::uint32_t {
      hive::Key* parent = resolve(root, std::span(path).first(path.size() - 1));
      hive::Key* key = parent ? hive::find_subkey(*parent, path.back()) : nullptr;
      if (!key) return ERROR_FILE_NOT_FOUND;
      if (!key->subkeys.empty()) return ERROR_ACCESS_DENIED;
      parent->subkeys.erase(parent->subkeys.begin() + (key - parent->subkeys.data()));
      changed = true;
      return ERROR_SUCCESS;
    });
  });
}

}  // namespace platform
