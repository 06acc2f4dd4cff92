// The "process" plugin's commands. A restart execs in place rather than
// starting a second process and exiting: every descriptor is closed by the
// exec, the single-instance lock among them, before the new program runs, so
// the new start never finds (and hands over to) the instance it replaces.
#include "framework/plugins/process_plugin.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/plugins/plugins.h"
#include "platform/os_error.h"

namespace fw {
namespace {

using platform::system_error_text;

constexpr std::string_view kDeletedSuffix = " (deleted)";

// Descriptors opened without close-on-exec would outlive the exec; none should.
void close_all_descriptors_on_exec() {
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  std::error_code error;
  std::vector<int> descriptors;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const auto name = entry.path().filename().string();
    char* end = nullptr;
    const long fd = std::strtol(name.c_str(), &end, 10);
    if (end != name.c_str() && *end == '\0' && fd > 2) descriptors.push_back(static_cast<int>(fd));
  }
  for (int fd : descriptors) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// Returns only when the exec failed.
Error relaunch(const RelaunchCommand& command) {
  std::fflush(nullptr);
  close_all_descriptors_on_exec();
  std::vector<char*> argv;
  for (const auto& argument : command.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(command.executable.c_str(), argv.data());
  return make_error("Failed to restart: " + system_error_text(errno));
}

class ProcessPlugin final : public Plugin {
 public:
  std::string identifier() const override { return "process"; }

  bool handle_command(CommandCall& call, std::string_view command) override {
    if (command == "exit") {
      exit_with_code(call);
    } else if (command == "restart") {
      restart(call);
    } else {
      return false;
    }
    return true;
  }

 private:
  static void exit_with_code(CommandCall& call) {
    auto code = take_optional_integer_argument(call, "code");
    if (!code) return answer_command(call, std::move(code).take_error());
    const auto value = code.value().value_or(0);
    if (value < INT_MIN || value > INT_MAX) {
      return answer_command(call, make_error("invalid args `code` for command `" + call.name +
                                             "`: expected a 32-bit signed integer"));
    }
    AppRef app = call.app;
    answer_command(call, Json(nullptr));
    exit_app(app, static_cast<int>(value));
  }

  // On the event loop, so that no further loop work starts once the exec begins.
  static void restart(CommandCall& call) {
    auto command = own_relaunch_command();
    if (!command) return answer_command(call, std::move(command).take_error());
    AppRef app = call.app;
    auto pending = std::make_shared<CommandCall>(std::move(call));
    auto posted = post_to_event_loop(app, [pending, command = std::move(command.value())] {
      answer_command(*pending, relaunch(command));
    });
    if (!posted) answer_command(*pending, std::move(posted).take_error());
  }
};

}  // namespace

Result<RelaunchCommand> own_relaunch_command() {
  RelaunchCommand command;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(cmdline)),
                         std::istreambuf_iterator<char>());
  if (!cmdline.eof() && cmdline.fail()) return make_error("Failed to read the command line");
  // Each argument ends with a NUL; an empty argument is a NUL alone.
  std::string argument;
  for (char c : text) {
    if (c == '\0') {
      command.arguments.push_back(std::move(argument));
      argument.clear();
    } else {
      argument += c;
    }
  }
  if (!argument.empty()) command.arguments.push_back(std::move(argument));
  if (command.arguments.empty()) return make_error("Failed to read the command line");

  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return make_error("Failed to find the executable: " + system_error_text(error.value()));
  std::string path = executable.string();
  // An update replaced the file: the new program at the same path is the one to start.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 && path.size() > kDeletedSuffix.size() &&
      path.compare(path.size() - kDeletedSuffix.size(), kDeletedSuffix.size(), kDeletedSuffix) ==
          0) {
    path.resize(path.size() - kDeletedSuffix.size());
  }
  command.executable = std::move(path);
  return command;
}

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace fw
