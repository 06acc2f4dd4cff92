// The store across processes: a save killed half-way or stopped by a full disk
// leaves the old value or the new one, never a mix or garbage; processes racing
// on first use agree on one master key.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "credentials/credential_store.h"
#include "credentials/test_home.h"

// POSIX leaves this declaration to the program. Handing it to the child passes on the variables
// that point to the throw-away home, so both processes work on the same store.
extern char** environ;

namespace talvexia {
namespace {

namespace fs = std::filesystem;
using testing::TestHome;

// Looks beside the running test binary, so the working directory does not matter.
fs::path helper_program() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "credential_store_helper";
}

// One run of the helper program, its standard output caught.
class HelperProcess {
 public:
  // Starts the helper at once. When the pipe or the start fails, the failure is recorded and the
  // members stay at or return to -1, which the other methods treat as nothing to do.
  explicit HelperProcess(const std::vector<std::string>& arguments) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe and drops the read end, which belongs to
    // the parent.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const std::string program = helper_program().string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    // The error comes back as the return value, hence the test against zero and not against -1.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "could not start " << program;
      pid_ = -1;
    }
    // The parent then closes its own write end; while that stayed open, output() would wait for an
    // end of file that never comes.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    output_fd_ = pipe_fds[0];
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  // Leaves -1 in the source, so its destructor neither kills the process nor closes the pipe that
  // the new object owns. The vector in the racing test moves its elements when it grows.
  HelperProcess(HelperProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), output_fd_(std::exchange(other.output_fd_, -1)) {}
  // Kills and reaps a child that was not waited for, so a test that stops early leaves no process
  // at work on its home.
  ~HelperProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (output_fd_ >= 0) ::close(output_fd_);
  }

  // Only sends the signal; wait() must follow to collect the process. After wait() it does
  // nothing.
  void kill_now() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }

  // Waits for the end; the exit code, or -1 when it was killed.
  int wait() {
    int status = 0;
    // A signal can interrupt waitpid, and then the wait is simply repeated.
    while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the number may be given to another process, so it must not be signalled again.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Reads until the child's end of the pipe is closed. The tests call it after wait(), which works
  // as long as the text fits the pipe's buffer; a child with more to say would block before it
  // could end.
  std::string output() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(output_fd_, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
};

class CredentialProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(fs::exists(helper_program())) << helper_program() << " was not built";
  }
  // Lists what is not a finished credential: "k.enc" is skipped, while a temporary name ending in
  // ".tmp" is reported.
  std::vector<std::string> leftover_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home_.credentials_folder())) {
      if (entry.path().extension() != ".enc") names.push_back(entry.path().filename().string());
    }
    return names;
  }
  TestHome home_;
};

TEST_F(CredentialProcessesTest, SaveKilledAtAnyMomentLeavesTheOldOrTheNewValue) {
  // Equal lengths and different letters: a mix of the two would have a plausible size, and only
  // comparing the content exposes it.
  const std::string first(40000, 'a');
  const std::string second(40000, 'b');
  ASSERT_TRUE(save_credential("refresh_token", first));

  // The fixed seed repeats the same pauses in each run, though where in a save each kill falls
  // still depends on the machine.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_us(0, 20000);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      HelperProcess saver({"save-loop", "refresh_token", first, second});
      // The pause of 0 to 20 ms counts from the start of the process, so some kills can come
      // before its first save and others in the middle of one.
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
      saver.kill_now();
      saver.wait();
      EXPECT_EQ(saver.output(), "") << "the saving process reported an error";
    }
    auto read = get_credential("refresh_token");
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(read.value().has_value());
    EXPECT_TRUE(*read.value() == first || *read.value() == second)
        << "read back " << read.value()->size() << " bytes that are neither value";
  }
  // Whatever the kills left behind, the next save replaces the credential and
  // leaves no sealed copy of an earlier value beside it.
  ASSERT_TRUE(save_credential("refresh_token", "after"));
  EXPECT_EQ(get_credential("refresh_token").value(), "after");
  EXPECT_EQ(leftover_files(), std::vector<std::string>{});
}

TEST_F(CredentialProcessesTest, SaveThatCannotWriteItAllKeepsTheOldValue) {
  ASSERT_TRUE(save_credential("id_token", "old"));
  // The file-size limit stops the write part-way, as a full disk would.
  HelperProcess saver({"save", "id_token", std::string(50000, 'n'), "20000"});
  // 50000 bytes is within the store's own limit for a value, so the refusal comes from the write
  // and not from the length check.
  EXPECT_EQ(saver.wait(), 1);
  EXPECT_EQ(saver.output(),
            "Failed to write credential file: The file size exceeds the limit allowed and cannot "
            "be saved. (os error 223)");
  // The limit applied to the helper alone; this process reads the store as usual.
  EXPECT_EQ(get_credential("id_token").value(), "old");
  EXPECT_EQ(leftover_files(), std::vector<std::string>{}) << "the failed save left a file behind";
}

TEST_F(CredentialProcessesTest, ProcessesRacingOnFirstUseAgreeOnOneMasterKey) {
  constexpr int kProcesses = 8;
  std::vector<HelperProcess> savers;
  for (int i = 0; i < kProcesses; ++i) {
    // All eight are started before the first is waited for, so their first uses of the empty home
    // can overlap.
    savers.emplace_back(
        std::vector<std::string>{"save", "key" + std::to_string(i), "value " + std::to_string(i)});
  }
  for (int i = 0; i < kProcesses; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(savers[static_cast<std::size_t>(i)].wait(), 0);
    EXPECT_EQ(savers[static_cast<std::size_t>(i)].output(), "ok");
  }
  for (int i = 0; i < kProcesses; ++i) {
    SCOPED_TRACE(i);
    // Read by a further process, this one, with the key that ended up on disk. Had two savers each
    // kept a key of their own, the values sealed under the losing one would not open.
    auto read = get_credential("key" + std::to_string(i));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value(), "value " + std::to_string(i));
  }
}

}  // namespace
}  // namespace talvexia
