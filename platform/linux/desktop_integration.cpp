#include "platform/linux/desktop_integration.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"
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
  // The form the shell registers, quote + program + quote + ' "%1"', with a
  // program whose path holds a quote (which no Windows path does): the
  // Windows rules would cut the path at that quote.
  constexpr std::string_view kLinkArgument = "\" \"%1\"";
  if (command.size() > 1 + kLinkArgument.size() && command.front() == '"' &&
      command.ends_with(kLinkArgument)) {
    const std::string program(command.substr(1, command.size() - 1 - kLinkArgument.size()));
    std::error_code error;
    if (program.find('"') != std::string::npos && fs::is_regular_file(program, error)) {
      return exec_argument(program, true) + " %u";
    }
  }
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
  (void)replace_file_atomically(path, std::string_view(data.get(), length), 0644);
}

void remove_entry_written_here(const fs::path& path) {
  KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return;
  if (!g_key_file_get_boolean(file.get(), kGroup, kMarkerKey, nullptr)) return;
  g_unlink(path.c_str());
}

// One line of a text, its line feed excluded.
struct Line {
  std::size_t start;
  std::size_t length;
};

std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back({start, end - start});
    start = end + 1;
  }
  return lines;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The key of a "key=value" line, blanks around it dropped; empty for others.
std::string_view key_of(std::string_view line) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos || trimmed(line).starts_with('#')) return {};
  return trimmed(line.substr(0, equals));
}

// `mimeapps` with the default application of `mime_type` set to `id` (or
// removed when there is none), changing that one line and nothing else;
// nothing when the text already says so.
std::optional<std::string> with_default_application(std::string_view mimeapps,
                                                    std::string_view mime_type,
                                                    const std::optional<std::string>& id) {
  const auto lines = lines_of(mimeapps);
  const std::string group_header = std::string("[") + kDefaultsGroup + "]";
  std::optional<std::size_t> found;        // our key's line
  std::optional<std::size_t> group_end;    // where a new key of the group goes
  bool in_group = false;
  for (std::size_t i = 0; i < lines.size() && !found; ++i) {
    const std::string_view line = mimeapps.substr(lines[i].start, lines[i].length);
    const std::string_view content = trimmed(line);
    if (content.starts_with('[')) {
      in_group = content == group_header;
      if (in_group && !group_end) group_end = lines[i].start + lines[i].length;
      continue;
    }
    if (!in_group) continue;
    if (key_of(line) == mime_type) found = i;
    if (!content.empty() && group_end && *group_end <= lines[i].start) {
      group_end = lines[i].start + lines[i].length;
    }
  }
  const std::string wanted = id ? std::string(mime_type) + "=" + *id : std::string();
  std::string out(mimeapps);
  if (found) {
    const Line line = lines[*found];
    const std::string_view current = mimeapps.substr(line.start, line.length);
    if (id) {
      const std::string_view value = trimmed(current.substr(current.find('=') + 1));
      if (value.substr(0, value.find(';')) == *id) return std::nullopt;
      out.replace(line.start, line.length, wanted);
    } else {
      const std::size_t end = std::min(line.start + line.length + 1, mimeapps.size());
      out.erase(line.start, end - line.start);
    }
    return out;
  }
  if (!id) return std::nullopt;
  if (group_end) {
    out.insert(*group_end, "\n" + wanted);
    return out;
  }
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  out += group_header + "\n" + wanted + "\n";
  return out;
}

// Sets or clears this handler as the default for its scheme in mimeapps.list,
// changing only that line. A list that is a symbolic link (kept with the
// user's dotfiles) is changed where it points, and keeps its mode.
void update_default_handler(const std::string& scheme, bool make_default) {
  const auto path = mimeapps_file();
  if (!path) return;
  std::error_code error;
  fs::path target = *path;
  if (fs::is_symlink(*path, error)) {
    target = fs::canonical(*path, error);
    if (error) return;  // a link to nowhere is not ours to replace
  }
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return;
  std::string text;
  if (exists) {
    auto contents = file_contents(target);
    if (!contents) return;  // an unreadable list is not overwritten
    text = std::move(*contents);
  }
  const std::string mime_type = "x-scheme-handler/" + lower_ascii(scheme);
  const auto updated = with_default_application(
      text, mime_type, make_default ? std::optional<std::string>(url_handler_id(scheme)) : std::nullopt);
  if (!updated) return;
  if (g_mkdir_with_parents(target.parent_path().c_str(), 0700) != 0) return;
  std::optional<AtomicFile> file;
  if (AtomicFile::begin(target, 0644, file) != 0) return;
  if (exists && file->set_mode(info.st_mode & 07777) != 0) return;
  if (file->write(*updated) != 0) return;
  (void)file->commit();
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
