/*
 * Starts a program by fork and execve with its output sent to a temporary log file, then polls for
 * its end. An empty `status_` means that the child has not been reaped yet; waiting, terminating
 * and destruction consult it before they touch the process id. The log is removed with the object,
 * so output has to be read before that.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

ChildProcess::ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> extra_env) {
  char log_template[] = "/tmp/talvexia-child-XXXXXX";
  int log_fd = mkstemp(log_template);
  if (log_fd < 0) throw std::runtime_error("cannot make a log file");
  log_path_ = log_template;
  // Everything the child needs is made before fork: between fork and exec only
  // async-signal-safe calls are allowed, and the parent may have threads.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Applied after the inherited entries, so on a shared name the caller's value wins.
  for (const auto& [key, value] : extra_env) merged[key] = value;
  std::vector<std::string> env_entries;
  for (const auto& [key, value] : merged) env_entries.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env_entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    // execve does not search PATH, so argv[0] must be a path. If it fails, _exit ends the child
    // with 127 without running exit handlers copied from the test process.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(log_fd);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (!log_path_.empty()) unlink(log_path_.c_str());
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds deadline) {
  // A reaped child cannot be waited for again, so later calls answer from the stored status.
  if (status_) return status_;
  auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // An exit with 1 gives 1; an end by SIGKILL, signal 9, gives -9.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ChildProcess::terminate() {
  if (pid_ > 0 && !status_) kill(pid_, SIGTERM);
}

std::string ChildProcess::output() const {
  std::ifstream in(log_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string run_shell(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  return out;
}

bool wait_until(const std::function<bool()>& probe, std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last look catches a condition that came true during the final sleep, and gives a zero
  // deadline one probe.
  return probe();
}

}  // namespace testing_support
