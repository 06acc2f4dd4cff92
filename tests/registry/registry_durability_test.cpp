// The hive under stress: processes and threads writing at once lose nothing;
// a writer killed mid-write, a damaged hive file or a failed write never
// yields half-written data.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <thread>

#include "registry/temp_user_dirs.h"

namespace {

using namespace platform;
using namespace registry_test;

// Puts the hive file under load and damage and then reads it back through the ordinary registry
// calls. Writers in several processes or threads store numbered values that are checked one by
// one; other tests kill a writer, leave a stale temporary file, overwrite the hive with broken
// contents or make a write fail. What must hold throughout is that a read yields a complete
// earlier or later state, or an empty new hive after damage, but never a mixture. Forked writers
// reach the same hive because they inherit the test's folders.
constexpr const char* kKey = "Software\\Talvexia\\Stress";

class RegistryDurability : public ::testing::Test {
 protected:
  // What a writer killed between its temporary file and the rename leaves.
  fs::path temporary_file() const { return dirs_.hive_folder() / "HKCU.json.Xk3q9Z.tmp"; }
  std::vector<fs::path> damaged_copies() const {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(dirs_.hive_folder())) {
      if (entry.path().filename().string().starts_with("HKCU.json.damaged-")) copies.push_back(entry.path());
    }
    // A folder is listed in no fixed order, so the copies are sorted by path.
    std::sort(copies.begin(), copies.end());
    return copies;
  }

  TempUserDirs dirs_;
};

// Each writer opens its own key per value, as separate programs would.
int write_numbered_values(int writer, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = "writer " + std::to_string(writer) + " value " + std::to_string(i);
    // The number tells the writer and the round: writer 2, value 7 stores 2007. Values stay
    // distinct while count is at most 1000.
    if (write_value(kKey, name, REG_DWORD, reg_dword_data(static_cast<std::uint32_t>(writer * 1000 + i))) !=
        ERROR_SUCCESS) {
      // The result is returned, not asserted, because it serves as a child's exit code and as a
      // thread's result.
      return 1;
    }
  }
  return 0;
}

void expect_all_values(int writers, int count) {
  for (int writer = 0; writer < writers; ++writer) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "writer " + std::to_string(writer) + " value " + std::to_string(i);
      const auto [status, value] = read_value(kKey, name);
      ASSERT_EQ(status, ERROR_SUCCESS) << name;
      EXPECT_EQ(value.data, reg_dword_data(static_cast<std::uint32_t>(writer * 1000 + i))) << name;
    }
  }
}

TEST_F(RegistryDurability, ProcessesWritingAtOnceLoseNothing) {
  constexpr int kWriters = 4, kValues = 25;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child right here, without running on through the test or doing the exit-time
    // cleanup that belongs to the parent.
    if (pid == 0) _exit(write_numbered_values(writer, kValues));
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  expect_all_values(kWriters, kValues);
}

TEST_F(RegistryDurability, ThreadsWritingAtOnceLoseNothing) {
  constexpr int kWriters = 4, kValues = 25;
  // Each thread writes only its own element, so no lock is needed, and a -1 left over shows a
  // writer that never stored its result.
  std::vector<int> results(kWriters, -1);
  std::vector<std::thread> threads;
  for (int writer = 0; writer < kWriters; ++writer) {
    threads.emplace_back([&results, writer] { results[writer] = write_numbered_values(writer, kValues); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(results, std::vector<int>(kWriters, 0));
  expect_all_values(kWriters, kValues);
}

// A blob whose every byte repeats its round number: any mix of two writes,
// or a cut-off one, shows.
std::vector<std::byte> blob(std::uint32_t round) {
  // Length, fill and header all follow from the round. Round 1 is 8193 bytes of 0x01 and round 257
  // has the same fill, but it is 8449 bytes long and its first four bytes differ.
  std::vector<std::byte> data(8192 + round % 4096, static_cast<std::byte>(round & 0xFF));
  const auto header = reg_dword_data(round);
  std::copy(header.begin(), header.end(), data.begin());
  return data;
}

TEST_F(RegistryDurability, AWriterKilledMidWriteLeavesAWholeHive) {
  // The fixed seed repeats the same delays in each run, though the point at which the kill lands
  // still depends on scheduling.
  std::mt19937 random(20240611);
  for (int attempt = 0; attempt < 25; ++attempt) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      for (std::uint32_t round = 1;; ++round) {
        if (write_value(kKey, "blob", REG_BINARY, blob(round)) != ERROR_SUCCESS) _exit(1);
        // Only the first round reports, so the parent does not start its delay before a blob is
        // stored.
        if (round == 1 && write(ready[1], "x", 1) != 1) _exit(1);
      }
    }
    // Without this close, the read below would wait forever if the child ended early, since the
    // parent itself would keep the pipe open.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);  // at least one write is in
    close(ready[0]);
    usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // An exit instead of a signal means that one of the child's own writes failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

    const auto [read_status, value] = read_value(kKey, "blob");
    ASSERT_EQ(read_status, ERROR_SUCCESS) << "attempt " << attempt;
    ASSERT_GE(value.data.size(), 4u);
    // Rebuilds the round from its four bytes, lowest first: 01 01 00 00 gives 1 + 256 = 257. The
    // size check above keeps these reads in range.
    const std::uint32_t round = std::to_integer<std::uint32_t>(value.data[0]) |
                                std::to_integer<std::uint32_t>(value.data[1]) << 8 |
                                std::to_integer<std::uint32_t>(value.data[2]) << 16 |
                                std::to_integer<std::uint32_t>(value.data[3]) << 24;
    // Any round is acceptable, as long as the rest of the blob belongs to the round in its header.
    EXPECT_EQ(value.data, blob(round)) << "attempt " << attempt;
    EXPECT_TRUE(damaged_copies().empty()) << "attempt " << attempt;
  }
}

TEST_F(RegistryDurability, ALeftoverTemporaryFileIsNeverRead) {
  ASSERT_EQ(write_value(kRunKey, "Talvexia", REG_SZ, reg_text_data("/opt/old/talvexia")), ERROR_SUCCESS);
  // What a writer killed before its rename leaves: a newer hive, cut short.
  ASSERT_EQ(write_value(kRunKey, "Talvexia", REG_SZ, reg_text_data("/opt/new/talvexia")), ERROR_SUCCESS);
  // The newer text comes from a real write, and the old value is put back before half of that text
  // is planted as the leftover.
  const std::string newer = read_file(dirs_.hive_file());
  ASSERT_EQ(write_value(kRunKey, "Talvexia", REG_SZ, reg_text_data("/opt/old/talvexia")), ERROR_SUCCESS);
  write_file(temporary_file(), newer.substr(0, newer.size() / 2));

  EXPECT_EQ(read_value(kRunKey, "Talvexia").second.data, reg_text_data("/opt/old/talvexia"));
  // The next write starts its temporary file afresh.
  ASSERT_EQ(write_value(kRunKey, "Other", REG_DWORD, reg_dword_data(5)), ERROR_SUCCESS);
  EXPECT_EQ(read_value(kRunKey, "Talvexia").second.data, reg_text_data("/opt/old/talvexia"));
  EXPECT_EQ(read_value(kRunKey, "Other").second.data, reg_dword_data(5));
  EXPECT_FALSE(fs::exists(temporary_file()));
}

TEST_F(RegistryDurability, ADamagedHiveIsNotReadAsData) {
  ASSERT_EQ(write_value(kRunKey, "Talvexia", REG_SZ, reg_text_data("/opt/talvexia/talvexia")), ERROR_SUCCESS);
  const std::string whole = read_file(dirs_.hive_file());
  const std::size_t last_brace = whole.rfind('}');
  ASSERT_NE(last_brace, std::string::npos);

  // The last three cases are well-formed JSON, so parsing alone is not enough: one has no format
  // and version, one has a value with no data, and "abc" is three hex digits, which do not make
  // whole bytes.
  const struct {
    const char* what;
    std::string contents;
  } cases[] = {
      {"cut in half", whole.substr(0, whole.size() / 2)},
      {"cut before its last brace", whole.substr(0, last_brace)},
      {"empty", ""},
      {"zeros", std::string(whole.size(), '\0')},
      {"not JSON", "HKCU\x01\x02garbage"},
      {"another JSON document", R"({"root": {"name": "", "values": [], "subkeys": []}})"},
      {"a value without its data", R"({"format": "talvexia-registry-hive", "version": 1, "root": {"name": "",
          "values": [{"name": "Talvexia", "type": 1}], "subkeys": []}})"},
      {"odd hex data", R"({"format": "talvexia-registry-hive", "version": 1, "root": {"name": "",
          "values": [{"name": "Talvexia", "type": 1, "data": "abc"}], "subkeys": []}})"},
  };
  std::vector<std::string> kept;
  for (const auto& c : cases) {
    write_file(dirs_.hive_file(), c.contents);

    ::testing::internal::CaptureStderr();
    // This first read meets the damage and sets the file aside, so only its error output is
    // captured.
    EXPECT_EQ(read_value(kRunKey, "Talvexia").first, ERROR_FILE_NOT_FOUND) << c.what;
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Two of the cases put a Talvexia value in the root, and it must not be salvaged from a hive
    // that was rejected.
    EXPECT_EQ(read_value("", "Talvexia").first, ERROR_FILE_NOT_FOUND) << c.what;
    // It is kept aside as it was, under a name of its own, and a new user's
    // hive takes its place; one line says where.
    kept.push_back(c.contents);
    const auto copies = damaged_copies();
    ASSERT_EQ(copies.size(), kept.size()) << c.what << ": an earlier copy was overwritten";
    std::vector<std::string> contents;
    for (const auto& copy : copies) contents.push_back(read_file(copy));
    // The copies are sorted by name, which need not be the order of the cases, so the contents are
    // compared in any order.
    EXPECT_TRUE(std::is_permutation(contents.begin(), contents.end(), kept.begin())) << c.what;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    const bool names_a_copy = std::any_of(copies.begin(), copies.end(), [&](const fs::path& copy) {
      return said.find(copy.filename().string()) != std::string::npos;
    });
    EXPECT_TRUE(names_a_copy) << said;
    RegKey key;
    // The replacement hive is not bare: this key can be opened before anything is written to it.
    EXPECT_EQ(reg_open_key("Software\\Classes", KEY_READ, key), ERROR_SUCCESS) << c.what;
    ASSERT_EQ(write_value(kRunKey, "Talvexia", REG_SZ, reg_text_data("/opt/again")), ERROR_SUCCESS) << c.what;
    EXPECT_EQ(read_value(kRunKey, "Talvexia").second.data, reg_text_data("/opt/again")) << c.what;
  }
}

TEST_F(RegistryDurability, AFailedWriteKeepsTheHiveAsItWas) {
  ASSERT_EQ(write_value(kKey, "kept", REG_SZ, reg_text_data("before")), ERROR_SUCCESS);
  const std::string before = read_file(dirs_.hive_file());

  // The file size limit makes the write of the new hive fail part way.
  const int code = run_in_child([] {
    // By default this signal would kill the child at the limit; ignored, it lets the write return
    // an error instead. The limit is set in a child so that the test process keeps its own.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
    const auto status = write_value(kKey, "kept", REG_SZ, reg_text_data("after, and long enough to matter"));
    // A wrong status is mapped to 1 to 100, so even an unexpected success, status 0, ends the
    // child with 1.
    return status == ERROR_FILE_TOO_LARGE ? 0 : static_cast<int>(status % 100 + 1);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file(dirs_.hive_file()), before);
  EXPECT_FALSE(fs::exists(temporary_file()));
  EXPECT_EQ(read_value(kKey, "kept").second.data, reg_text_data("before"));
}

}  // namespace
