#include "platform/linux/desktop_integration.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/linux/registry_locations.h"
#include "platform/linux/windows_command_line.h"
#include "platform/os_error.h"

namespace platform::desktop {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
// Marks the files written here, so that nothing else is ever removed.
constexpr const char* kMarkerKey = "X-Talvexia-Registry-Mirror";
constexpr const char* kDefaultsGroup = "Default Applications";

// Characters that oblige an Exec argument to be quoted.
constexpr std::string_view kReservedCharacters = " \t\n\"'\\><~|&;$*?#()`";

bool has_unwritable_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F;
  });
}

// One Exec argument: literal '%' doubled; quoted (with ", `, $ and \ escaped)
// when it holds a reserved character or when `always_quote`. The key file
// layer adds the general string escapes on top.
std::string exec_argument(std::string_view arg, bool always_quote) {
  std::string percent_escaped;
  for (const char c : arg) {
    percent_escaped.push_back(c);
    if (c == '%') percent_escaped.push_back('%');
  }
  if (!always_quote && !percent_escaped.empty() &&
      percent_escaped.find_first_of(kReservedCharacters) == std::string::npos) {
    return percent_escaped;
  }
  std::string quoted = "\"";
  for (const char c : percent_escaped) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::optional<std::string> autostart_exec(std::string_view program) {
  if (program.empty() || has_unwritable_control_character(program)) return std::nullopt;
  return exec_argument(program, true);
}

// The Windows open command as an Exec line; the argument "%1" (the link)
// becomes the field code %u.
std::optional<std::string> url_handler_exec(std::string_view command) {
  if (has_unwritable_control_character(command)) return std::nullopt;
  const auto args = split_windows_command_line(command);
  if (args.empty() || args.front().empty()) return std::nullopt;
  std::string exec = exec_argument(args.front(), true);
  for (std::size_t i = 1; i < args.size(); ++i) {
    exec += ' ';
    exec += args[i] == "%1" ? "%u" : exec_argument(args[i], false);
  }
  return exec;
}

bool usable_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         !has_unwritable_control_character(name);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A desktop file ID with dot-separated elements of [A-Za-z0-9_-].
std::string url_handler_id(std::string_view scheme) {
  std::string element = lower_ascii(scheme);
  for (char& c : element) {
    if (!g_ascii_isalnum(c) && c != '-') c = '_';
  }
  return "talvexia.url." + element + ".desktop";
}

std::optional<fs::path> autostart_folder() {
  fs::path config;
  if (registry_files::config_home(config) != ERROR_SUCCESS) return std::nullopt;
  return config / "autostart";
}

std::optional<fs::path> applications_folder() {
  fs::path data;
  if (registry_files::data_home(data) != ERROR_SUCCESS) return std::nullopt;
  return data / "applications";
}

std::optional<fs::path> mimeapps_file() {
  fs::path config;
  if (registry_files::config_home(config) != ERROR_SUCCESS) return std::nullopt;
  return config / "mimeapps.list";
}

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

KeyFile new_entry(const std::string& name, const std::string& exec) {
  KeyFile file(g_key_file_new());
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, name.c_str());
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
  return file;
}

std::optional<std::string> file_contents(const fs::path& path) {
  gchar* data = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &data, &length, nullptr)) return std::nullopt;
  GText owned(data);
  return std::string(data, length);
}

// Writes the entry unless the file already holds exactly it.
void write_entry(const fs::path& folder, const std::string& file_name, GKeyFile* entry) {
  g_key_file_set_boolean(entry, kGroup, kMarkerKey, TRUE);
  gsize length = 0;
  GText data(g_key_file_to_data(entry, &length, nullptr));
  const fs::path path = folder / file_name;
  if (file_contents(path) == std::string_view(data.get(), length)) return;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return;
  GError* error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), data.get(), static_cast<gssize>(length),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error)) {
    g_clear_error(&error);
  }
}

void remove_entry_written_here(const fs::path& path) {
  KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return;
  if (!g_key_file_get_boolean(file.get(), kGroup, kMarkerKey, nullptr)) return;
  g_unlink(path.c_str());
}

std::string first_listed_application(GKeyFile* mimeapps, const std::string& mime_type) {
  GText value(g_key_file_get_string(mimeapps, kDefaultsGroup, mime_type.c_str(), nullptr));
  if (!value) return {};
  const std::string_view list(value.get());
  return std::string(list.substr(0, list.find(';')));
}

// Sets or clears this handler as the default for its scheme in mimeapps.list,
// keeping the rest of the file (comments included) as it was.
void update_default_handler(const std::string& scheme, bool make_default) {
  const auto path = mimeapps_file();
  if (!path) return;
  KeyFile mimeapps(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_file(mimeapps.get(), path->c_str(),
                                 static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                 &error)) {
    const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    g_clear_error(&error);
    if (!missing) return;  // an unreadable list is not overwritten
  }
  const std::string mime_type = "x-scheme-handler/" + lower_ascii(scheme);
  const std::string id = url_handler_id(scheme);
  const bool is_default = first_listed_application(mimeapps.get(), mime_type) == id;
  if (make_default == is_default) return;
  if (make_default) {
    g_key_file_set_string(mimeapps.get(), kDefaultsGroup, mime_type.c_str(), id.c_str());
  } else {
    g_key_file_remove_key(mimeapps.get(), kDefaultsGroup, mime_type.c_str(), nullptr);
  }
  if (g_mkdir_with_parents(path->parent_path().c_str(), 0700) != 0) return;
  if (!g_key_file_save_to_file(mimeapps.get(), path->c_str(), &error)) g_clear_error(&error);
}

void write_autostart_entry(const fs::path& folder, const AutostartEntry& entry) {
  const auto exec = autostart_exec(entry.program);
  if (!exec) {
    remove_entry_written_here(folder / (entry.name + ".desktop"));
    return;
  }
  KeyFile file = new_entry(entry.name, *exec);
  write_entry(folder, entry.name + ".desktop", file.get());
}

void write_url_handler(const fs::path& folder, const UrlHandler& handler) {
  const std::string id = url_handler_id(handler.scheme);
  const auto exec = url_handler_exec(handler.command);
  if (!exec) {
    remove_entry_written_here(folder / id);
    update_default_handler(handler.scheme, false);
    return;
  }
  const bool usable_name =
      !handler.display_name.empty() && !has_unwritable_control_character(handler.display_name);
  const std::string name = usable_name ? handler.display_name : handler.scheme;
  KeyFile file = new_entry(name, *exec);
  g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
  // Launchers hand a link's launch an activation token only when asked to;
  // the running instance uses it to come forward.
  g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_STARTUP_NOTIFY, TRUE);
  const std::string mime_types = "x-scheme-handler/" + lower_ascii(handler.scheme) + ";";
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, mime_types.c_str());
  write_entry(folder, id, file.get());
  update_default_handler(handler.scheme, true);
}

template <class List, class Same>
bool contains(const List& list, const Same& same) {
  return std::any_of(list.begin(), list.end(), same);
}

}  // namespace

void update_desktop_files(const DesktopMirror& before, const DesktopMirror& now) {
  if (const auto folder = autostart_folder()) {
    for (const auto& old : before.autostart) {
      if (!usable_file_name(old.name)) continue;
      if (!contains(now.autostart, [&](const AutostartEntry& e) { return e.name == old.name; })) {
        remove_entry_written_here(*folder / (old.name + ".desktop"));
      }
    }
    for (const auto& entry : now.autostart) {
      if (usable_file_name(entry.name)) write_autostart_entry(*folder, entry);
    }
  }
  if (const auto folder = applications_folder()) {
    for (const auto& old : before.url_handlers) {
      const std::string id = url_handler_id(old.scheme);
      if (!contains(now.url_handlers, [&](const UrlHandler& h) { return url_handler_id(h.scheme) == id; })) {
        remove_entry_written_here(*folder / id);
        update_default_handler(old.scheme, false);
      }
    }
    for (const auto& handler : now.url_handlers) write_url_handler(*folder, handler);
  }
}

}  // namespace platform::desktop
