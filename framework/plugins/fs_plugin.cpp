// The "fs" plugin: file operations for the page, inside the file-system
// scope of the capability set. Every path is checked before anything
// touches the disk; the work runs on the run time's workers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <span>

#include "platform/unique_fd.h"
#include "framework/app_inner.h"
#include "framework/fs_scope.h"
#include "framework/plugins/base64_bytes.h"
#include "framework/plugins/module_arguments.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/resource_table.h"
#include "framework/runtime.h"
#include "platform/atomic_file.h"
#include "platform/os_error.h"

namespace fw {
namespace {

namespace stdfs = std::filesystem;

struct FsState {
  FsScope scope;
  std::string identifier;
};

// A file the page opened; closed with its resource.
class OpenFile final : public Resource {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() override { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};


Error failure(std::string_view what, const stdfs::path& path, int error) {
  return make_error("failed to " + std::string(what) + " " + path.string() + ": " +
                    platform::os_error_text_from_errno(error));
}

// 0 or the errno of the failed write.
int write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

std::int64_t milliseconds(const timespec& time) {
  return std::int64_t(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

Json file_info(const struct stat& info) {
  return {{"isFile", S_ISREG(info.st_mode)},
          {"isDirectory", S_ISDIR(info.st_mode)},
          {"isSymlink", S_ISLNK(info.st_mode)},
          {"size", std::int64_t(info.st_size)},
          {"mtime", milliseconds(info.st_mtim)},
          {"atime", milliseconds(info.st_atim)},
          {"birthtime", nullptr},
          {"readonly", (info.st_mode & 0222) == 0},
          {"mode", std::uint32_t(info.st_mode)},
          {"dev", std::uint64_t(info.st_dev)},
          {"ino", std::uint64_t(info.st_ino)},
          {"uid", std::uint32_t(info.st_uid)},
          {"gid", std::uint32_t(info.st_gid)},
          {"nlink", std::uint64_t(info.st_nlink)},
          {"rdev", std::uint64_t(info.st_rdev)},
          {"blksize", std::int64_t(info.st_blksize)},
          {"blocks", std::int64_t(info.st_blocks)}};
}

// The path argument `key`, made absolute against the base folder named by
// options[`base_key`] when it is relative, then checked against the scope.
Result<ScopedPath> scoped_path(const CommandCall& call, const FsState& state, std::string_view key,
                               const Json& options, std::string_view base_key) {
  auto text = take_string_argument(call, key);
  if (!text) return std::move(text).take_error();
  auto base = option_base_folder(call, options, base_key);
  if (!base) return std::move(base).take_error();
  std::string full = text.value();
  if (base.value() && (full.empty() || full[0] != '/')) {
    auto folder = resolve_base_folder(*base.value(), state.identifier);
    if (!folder) return std::move(folder).take_error();
    full = folder.value().string() + (full.empty() ? "" : "/" + full);
  }
  return state.scope.check(full);
}

Result<ScopedPath> scoped_path(const CommandCall& call, const FsState& state, const Json& options) {
  return scoped_path(call, state, "path", options, "baseDir");
}

// The "path" argument with the call's options, checked against the scope.
Result<ScopedPath> path_argument(const CommandCall& call, const FsState& state) {
  auto options = take_options_argument(call);
  if (!options) return std::move(options).take_error();
  return scoped_path(call, state, options.value());
}

Result<std::vector<std::uint8_t>> take_data(const CommandCall& call, bool text) {
  auto data = take_string_argument(call, "data");
  if (!data) return std::move(data).take_error();
  if (text) return std::vector<std::uint8_t>(data.value().begin(), data.value().end());
  auto bytes = decode_base64(data.value());
  if (!bytes) return make_error(invalid_argument_text(call, "data", bytes.error()));
  return bytes;
}

Result<mode_t> take_mode(const CommandCall& call, const Json& options, mode_t fallback) {
  auto mode = option_integer(call, options, "mode");
  if (!mode) return std::move(mode).take_error();
  if (!mode.value()) return fallback;
  if (*mode.value() < 0 || *mode.value() > 07777)
    return make_error(
        invalid_argument_text(call, "options.mode", "a permission mode between 0 and 0o7777"));
  return static_cast<mode_t>(*mode.value());
}

// ---- folders ----------------------------------------------------------------

Result<Json> make_folder(const CommandCall& call, const FsState& state) {
  auto options = take_options_argument(call);
  if (!options) return std::move(options).take_error();
  auto path = scoped_path(call, state, options.value());
  if (!path) return std::move(path).take_error();
  auto recursive = option_bool(call, options.value(), "recursive");
  if (!recursive) return std::move(recursive).take_error();
  auto mode = take_mode(call, options.value(), 0777);
  if (!mode) return std::move(mode).take_error();
  const stdfs::path& folder = path->real;
  if (!recursive.value().value_or(false)) {
    if (::mkdir(folder.c_str(), mode.value()) != 0)
      return failure("create the folder", path->written, errno);
    return Json(nullptr);
  }
  // Every missing folder on the way down, as `mkdir -p` makes them.
  stdfs::path prefix("/");
  for (const auto& part : folder.relative_path()) {
    prefix /= part;
    struct stat info {};
    if (::stat(prefix.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      return failure("create the folder", path->written, ENOTDIR);
    }
    if (::mkdir(prefix.c_str(), mode.value()) != 0 && errno != EEXIST)
      return failure("create the folder", path->written, errno);
  }
  return Json(nullptr);
}

Result<Json> list_folder(const CommandCall& call, const FsState& state) {
  auto path = path_argument(call, state);
  if (!path) return std::move(path).take_error();
  std::error_code error;
  Json entries = Json::array();
  for (stdfs::directory_iterator it(path->real, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code kind_error;
    auto kind = it->symlink_status(kind_error).type();
    entries.push_back({{"name", it->path().filename().string()},
                       {"isFile", kind == stdfs::file_type::regular},
                       {"isDirectory", kind == stdfs::file_type::directory},
                       {"isSymlink", kind == stdfs::file_type::symlink}});
  }
  if (error) return failure("list", path->written, error.value());
  return entries;
}

// ---- whole files ------------------------------------------------------------

// A name beside `target` that nothing else uses, for writing before renaming over it.
Result<Json> write_whole_file(const CommandCall& call, const FsState& state, bool text) {
  auto options = take_options_argument(call);
  if (!options) return std::move(options).take_error();
  auto path = scoped_path(call, state, options.value());
  if (!path) return std::move(path).take_error();
  auto bytes = take_data(call, text);
  if (!bytes) return std::move(bytes).take_error();
  auto append = option_bool(call, options.value(), "append");
  if (!append) return std::move(append).take_error();
  auto create = option_bool(call, options.value(), "create");
  if (!create) return std::move(create).take_error();
  auto create_new = option_bool(call, options.value(), "createNew");
  if (!create_new) return std::move(create_new).take_error();
  auto mode = take_mode(call, options.value(), 0666);
  if (!mode) return std::move(mode).take_error();
  const stdfs::path& file = path->real;

  // O_NOFOLLOW: a link put in the file's place after the check is not followed.
  if (append.value().value_or(false) || create_new.value().value_or(false)) {
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
    if (append.value().value_or(false)) flags |= O_APPEND;
    if (create.value().value_or(true) || create_new.value().value_or(false)) flags |= O_CREAT;
    if (create_new.value().value_or(false)) flags |= O_EXCL;
    platform::UniqueFd fd(::open(file.c_str(), flags, mode.value()));
    if (fd.get() < 0) return failure("write", path->written, errno);
    if (int error = write_all(fd.get(), bytes.value()))
      return failure("write", path->written, error);
    if (int error = fd.close() == 0 ? 0 : errno) return failure("write", path->written, error);
    return Json(nullptr);
  }

  if (!create.value().value_or(true)) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return failure("write", path->written, errno);
  }
  // Replaced whole, so a failed write leaves the earlier file as it was.
  std::optional<platform::AtomicFile> replacement;
  int error = platform::AtomicFile::begin(file, mode.value(), replacement);
  if (!error) error = replacement->write(std::as_bytes(std::span(bytes.value())));
  if (!error) error = replacement->commit();
  if (error) return failure("write", path->written, error);
  return Json(nullptr);
}

Result<Json> copy(const CommandCall& call, const FsState& state) {
  auto options = take_options_argument(call);
  if (!options) return std::move(options).take_error();
  auto from = scoped_path(call, state, "fromPath", options.value(), "fromPathBaseDir");
  if (!from) return std::move(from).take_error();
  auto to = scoped_path(call, state, "toPath", options.value(), "toPathBaseDir");
  if (!to) return std::move(to).take_error();
  std::error_code error;
  stdfs::copy_file(from->real, to->real, stdfs::copy_options::overwrite_existing, error);
  if (error) return failure("copy " + from->written.string() + " to", to->written, error.value());
  return Json(nullptr);
}

Result<Json> rename_entry(const CommandCall& call, const FsState& state) {
  auto options = take_options_argument(call);
  if (!options) return std::move(options).take_error();
  auto from = scoped_path(call, state, "oldPath", options.value(), "oldPathBaseDir");
  if (!from) return std::move(from).take_error();
  auto to = scoped_path(call, state, "newPath", options.value(), "newPathBaseDir");
  if (!to) return std::move(to).take_error();
  // The entries themselves move: a link is renamed, not its target.
  if (::rename(from->written.c_str(), to->written.c_str()) != 0)
    return failure("rename " + from->written.string() + " to", to->written, errno);
  return Json(nullptr);
}

Result<Json> remove_entry(const CommandCall& call, const FsState& state) {
  auto options = take_options_argument(call);
  if (!options) return std::move(options).take_error();
  auto path = scoped_path(call, state, options.value());
  if (!path) return std::move(path).take_error();
  auto recursive = option_bool(call, options.value(), "recursive");
  if (!recursive) return std::move(recursive).take_error();
  const stdfs::path& entry = path->written;  // a link goes, not what it points at
  struct stat info {};
  if (::lstat(entry.c_str(), &info) != 0) return failure("remove", entry, errno);
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(entry.c_str()) != 0) return failure("remove", entry, errno);
    return Json(nullptr);
  }
  if (!recursive.value().value_or(false)) {
    if (::rmdir(entry.c_str()) != 0) return failure("remove", entry, errno);
    return Json(nullptr);
  }
  std::error_code error;
  stdfs::remove_all(entry, error);  // never follows links below
  if (error) return failure("remove", entry, error.value());
  return Json(nullptr);
}

// ---- queries ----------------------------------------------------------------

Result<Json> exists(const CommandCall& call, const FsState& state) {
  auto path = path_argument(call, state);
  if (!path) return std::move(path).take_error();
  struct stat info {};
  if (::stat(path->real.c_str(), &info) == 0) return Json(true);
  if (errno == ENOENT || errno == ENOTDIR) return Json(false);
  return failure("look for", path->written, errno);
}

Result<Json> metadata(const CommandCall& call, const FsState& state, bool of_link) {
  auto path = path_argument(call, state);
  if (!path) return std::move(path).take_error();
  struct stat info {};
  int outcome = of_link ? ::lstat(path->written.c_str(), &info) : ::stat(path->real.c_str(), &info);
  if (outcome != 0) return failure("read the metadata of", path->written, errno);
  return file_info(info);
}

Result<Json> size(const CommandCall& call, const FsState& state) {
  auto path = path_argument(call, state);
  if (!path) return std::move(path).take_error();
  struct stat info {};
  if (::stat(path->real.c_str(), &info) != 0) return failure("measure", path->written, errno);
  if (!S_ISDIR(info.st_mode)) return Json(std::int64_t(info.st_size));
  // A folder: the files below it, links not followed.
  std::int64_t total = 0;
  std::error_code error;
  for (stdfs::recursive_directory_iterator it(path->real, error), end; !error && it != end;
       it.increment(error)) {
    struct stat entry {};
    if (::lstat(it->path().c_str(), &entry) == 0 && S_ISREG(entry.st_mode)) total += entry.st_size;
  }
  if (error) return failure("measure", path->written, error.value());
  return Json(total);
}

Result<Json> truncate_file(const CommandCall& call, const FsState& state) {
  auto path = path_argument(call, state);
  if (!path) return std::move(path).take_error();
  auto length = take_optional_integer_argument(call, "len");
  if (!length) return std::move(length).take_error();
  if (length.value().value_or(0) < 0)
    return make_error(invalid_argument_text(call, "len", "a length of 0 or more"));
  if (::truncate(path->real.c_str(), length.value().value_or(0)) != 0)
    return failure("truncate", path->written, errno);
  return Json(nullptr);
}

// ---- open files ---------------------------------------------------------------

Result<Json> open_file(const CommandCall& call, const FsState& state, bool create_only) {
  auto options = take_options_argument(call);
  if (!options) return std::move(options).take_error();
  auto path = scoped_path(call, state, options.value());
  if (!path) return std::move(path).take_error();
  int flags = O_CLOEXEC | O_NOFOLLOW;
  mode_t mode = 0666;
  if (create_only) {
    flags |= O_WRONLY | O_CREAT | O_TRUNC;
  } else {
    std::map<std::string, bool> wanted;
    for (const char* key : {"read", "write", "append", "truncate", "create", "createNew"}) {
      auto value = option_bool(call, options.value(), key);
      if (!value) return std::move(value).take_error();
      wanted[key] = value.value().value_or(false);
    }
    auto chosen_mode = take_mode(call, options.value(), 0666);
    if (!chosen_mode) return std::move(chosen_mode).take_error();
    mode = chosen_mode.value();
    const bool writes = wanted["write"] || wanted["append"];
    if ((wanted["truncate"] || wanted["create"] || wanted["createNew"]) && !writes)
      return make_error("creating or truncating a file needs `write` or `append`");
    const bool reads = wanted["read"] || !writes;
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    if (wanted["append"]) flags |= O_APPEND;
    if (wanted["truncate"]) flags |= O_TRUNC;
    if (wanted["create"] || wanted["createNew"]) flags |= O_CREAT;
    if (wanted["createNew"]) flags |= O_EXCL;
  }
  int fd = ::open(path->real.c_str(), flags, mode);
  if (fd < 0) return failure("open", path->written, errno);
  return Json(resource_table(call.app)->add(std::make_shared<OpenFile>(fd)));
}

Result<std::shared_ptr<OpenFile>> take_open_file(const CommandCall& call) {
  auto rid = take_integer_argument(call, "rid");
  if (!rid) return std::move(rid).take_error();
  if (rid.value() < 0 || rid.value() > std::int64_t(UINT32_MAX))
    return invalid_resource(rid.value());
  auto file = resource_table(call.app)->get<OpenFile>(static_cast<ResourceId>(rid.value()));
  if (!file) return invalid_resource(rid.value());
  return file;
}

Result<Json> write_open_file(const CommandCall& call, const FsState&) {
  auto file = take_open_file(call);
  if (!file) return std::move(file).take_error();
  auto bytes = take_data(call, false);
  if (!bytes) return std::move(bytes).take_error();
  if (int error = write_all(file.value()->fd(), bytes.value()))
    return make_error("failed to write: " + platform::os_error_text_from_errno(error));
  return Json(bytes.value().size());
}

Result<Json> open_file_metadata(const CommandCall& call, const FsState&) {
  auto file = take_open_file(call);
  if (!file) return std::move(file).take_error();
  struct stat info {};
  if (::fstat(file.value()->fd(), &info) != 0)
    return make_error("failed to read the metadata: " + platform::os_error_text_from_errno(errno));
  return file_info(info);
}

Result<Json> truncate_open_file(const CommandCall& call, const FsState&) {
  auto file = take_open_file(call);
  if (!file) return std::move(file).take_error();
  auto length = take_optional_integer_argument(call, "len");
  if (!length) return std::move(length).take_error();
  if (length.value().value_or(0) < 0)
    return make_error(invalid_argument_text(call, "len", "a length of 0 or more"));
  if (::ftruncate(file.value()->fd(), length.value().value_or(0)) != 0)
    return make_error("failed to truncate: " + platform::os_error_text_from_errno(errno));
  return Json(nullptr);
}

using Operation = Result<Json> (*)(const CommandCall&, const FsState&);

Operation find_operation(std::string_view command) {
  static const std::map<std::string, Operation, std::less<>> operations{
      {"mkdir", make_folder},
      {"read_dir", list_folder},
      {"write_file",
       [](const CommandCall& c, const FsState& s) { return write_whole_file(c, s, false); }},
      {"write_text_file",
       [](const CommandCall& c, const FsState& s) { return write_whole_file(c, s, true); }},
      {"copy_file", copy},
      {"rename", rename_entry},
      {"remove", remove_entry},
      {"exists", exists},
      {"stat", [](const CommandCall& c, const FsState& s) { return metadata(c, s, false); }},
      {"lstat", [](const CommandCall& c, const FsState& s) { return metadata(c, s, true); }},
      {"size", size},
      {"truncate", truncate_file},
      {"create", [](const CommandCall& c, const FsState& s) { return open_file(c, s, true); }},
      {"open", [](const CommandCall& c, const FsState& s) { return open_file(c, s, false); }},
      {"write", write_open_file},
      {"fstat", open_file_metadata},
      {"ftruncate", truncate_open_file},
  };
  auto it = operations.find(command);
  return it == operations.end() ? nullptr : it->second;
}

class FsPlugin final : public Plugin {
 public:
  std::string identifier() const override { return "fs"; }

  Result<void> setup(const AppRef& app, const Json&) override {
    const AppContext& context = app.inner().context;
    const Json& scopes = context.capabilities.scopes;
    auto scope = FsScope::from_json(
        scopes.is_object() && scopes.contains("fs") ? scopes["fs"] : Json(nullptr),
        context.identifier);
    if (!scope) return std::move(scope).take_error();
    state_ = std::make_shared<const FsState>(FsState{std::move(scope.value()), context.identifier});
    return {};
  }

  bool handle_command(CommandCall& call, std::string_view command) override {
    Operation operation = find_operation(command);
    if (!operation || !state_) return false;
    // Disk work stays off the event loop.
    auto moved = std::make_shared<CommandCall>(std::move(call));
    spawn_task(
        [state = state_, moved, operation] { answer_command(*moved, operation(*moved, *state)); });
    return true;
  }

 private:
  std::shared_ptr<const FsState> state_;
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace fw
