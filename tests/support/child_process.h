// Starting and ending programs from tests: a child with extra environment,
// its output captured to a file, waits with a deadline, and shell commands
// whose output the test reads.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> extra_env = {});
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Exit code, or -signal when killed by one; nothing if still running at the deadline.
  std::optional<int> wait_for_exit(std::chrono::milliseconds deadline);
  void terminate();  // SIGTERM
  std::string output() const;  // stdout and stderr so far

 private:
  pid_t pid_ = -1;
  std::string log_path_;
  std::optional<int> status_;
};

// Runs `command` with /bin/sh and returns its standard output.
std::string run_shell(const std::string& command);

// Polls `probe` every 100 ms until it returns true or the deadline passes.
bool wait_until(const std::function<bool()>& probe, std::chrono::milliseconds deadline);

}  // namespace testing_support
