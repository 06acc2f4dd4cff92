// The hand-over between a later launch and the running instance's listener
// on real Unix sockets: delivery only once handled, the search of 40 tries 25
// ms apart, the reply limit, malformed and silent peers, huge arguments, peers
// of another user, and the instance's lock and folders.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

#include "platform/linux/single_instance_socket.h"
#include "platform/single_instance.h"
#include "support/temp_folder.h"
#include "temp_runtime_dir.h"

namespace {

namespace fs = std::filesystem;
namespace si = platform::single_instance;
using namespace std::chrono_literals;
using namespace std::string_literals;

// What a listener received: the hand-overs with their replies, in order.
class Inbox {
 public:
  // The handler keeps a pointer to this inbox, so the inbox must outlive the listener. In the
  // tests it does: the listener is a local of the test body, the inbox a member of the fixture.
  // Storing the reply unsent keeps the launch at the other end waiting until the test decides.
  si::HandOverHandler handler() {
    return [this](si::HandOver hand_over, si::HandOverReply reply) {
      std::lock_guard lock(mutex_);
      items_.emplace_back(std::move(hand_over), std::move(reply));
      arrived_.notify_all();
    };
  }
  // Waits (bounded) for the next hand-over.
  std::optional<std::pair<si::HandOver, si::HandOverReply>> next() {
    std::unique_lock lock(mutex_);
    // The condition is also checked before sleeping, so a hand-over that came in earlier is not
    // missed. The mutex is released during the wait, which lets the handler add its item.
    if (!arrived_.wait_for(lock, 10s, [this] { return !items_.empty(); })) return std::nullopt;
    auto item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  // Counts what has arrived and has not yet been taken by next().
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::pair<si::HandOver, si::HandOverReply>> items_;
};

// A handler that answers every hand-over at once and counts them.
struct AnsweringHandler {
  // Shared, so that copies of the handler and the test see one count, and atomic, because the
  // handler runs while the test's thread is blocked in send().
  std::shared_ptr<std::atomic<int>> handled = std::make_shared<std::atomic<int>>(0);
  si::HandOverHandler handler() const {
    return [handled = handled](si::HandOver, si::HandOverReply reply) {
      // Counted before the answer goes out: when send() returns Delivered, the count already
      // includes that hand-over.
      ++*handled;
      reply.send();
    };
  }
};

class HandOver : public ::testing::Test {
 protected:
  // Runs in the calling thread and blocks until there is an outcome. A test that has to answer the
  // hand-over itself must therefore call it from another thread.
  si::HandOverOutcome send(const std::vector<std::string>& arguments,
                           si::HandOverOptions options = {}) {
    return si::hand_over(socket_, si::kArgumentsTag, si::arguments_message_data("/work", arguments),
                         {}, options);
  }

  // A bare connection without the framing, the retries or the peer check of hand_over(), for tests
  // that choose the bytes themselves. It tries once and gives an empty descriptor on failure.
  si::UniqueFd connect_raw() const {
    si::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = si::unix_socket_address(socket_);
    if (!fd || !address ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
      return {};
    }
    return fd;
  }

  // Everything the other end sends until it closes (bounded by 10 s).
  static std::string read_until_closed(int fd) {
    std::string got;
    for (;;) {
      pollfd polled{fd, POLLIN, 0};
      // The limit starts anew with each read. The marker keeps a peer that stays silent apart from
      // one that closed without sending, which gives "".
      if (::poll(&polled, 1, 10000) <= 0) return got + "<still open>";
      char buffer[256];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // An error such as a reset connection counts as closed, just like a normal end.
      if (n <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }

  testing_support::TempFolder temp_;
  const fs::path folder_ = temp_.path();
  const fs::path socket_ = folder_ / "ai.talvexia.windows-siw";
  Inbox inbox_;
};

TEST_F(HandOver, IsDeliveredOnlyOnceTheRunningInstanceHasHandledIt) {
  auto listener = si::HandOverListener::start(socket_, inbox_.handler());
  ASSERT_TRUE(listener.ok()) << listener.error();
  const si::ActivationToken token{si::ActivationKind::XdgActivation, "activation-token-1"};
  // hand_over() returns only after the reply, which this thread sends further down, so it needs a
  // thread of its own.
  auto launch = std::async(std::launch::async, [&] {
    return si::hand_over(
        socket_, si::kArgumentsTag,
        si::arguments_message_data("/home/ada", {"/usr/bin/talvexia", "brisqueltane://callback"}),
        token);
  });
  auto received = inbox_.next();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->first.working_folder, "/home/ada");
  EXPECT_EQ(received->first.arguments,
            (std::vector<std::string>{"/usr/bin/talvexia", "brisqueltane://callback"}));
  EXPECT_EQ(received->first.activation, token);
  // The launch is still waiting: nothing has answered yet.
  EXPECT_EQ(launch.wait_for(0s), std::future_status::timeout);
  received->second.send();
  EXPECT_EQ(launch.get(), si::HandOverOutcome::Delivered);
}

TEST_F(HandOver, AHandOverDroppedUnansweredIsNotAcknowledged) {
  // The reply is destroyed unsent when the handler returns. The launch must not take the mere
  // arrival of its message for success.
  auto listener = si::HandOverListener::start(socket_, [](si::HandOver, si::HandOverReply) {});
  ASSERT_TRUE(listener.ok()) << listener.error();
  EXPECT_EQ(send({"/exe"}), si::HandOverOutcome::NotAcknowledged);
}

TEST_F(HandOver, TheLaunchKeepsLookingWhileTheInstanceIsNotListeningYet) {
  AnsweringHandler answering;
  // Declared outside the pause function so that the listener started in there lives on until the
  // hand-over is done.
  std::optional<si::HandOverListener> listener;
  std::vector<std::chrono::milliseconds> pauses;
  si::HandOverOptions options;
  // Takes the place of the real sleep: the test spends no time waiting and sees the length of each
  // pause.
  options.pause = [&](std::chrono::milliseconds pause) {
    pauses.push_back(pause);
    // Tries one to five find nothing and each is followed by a pause. The listener starts during
    // the fifth pause, so the sixth try succeeds and exactly five pauses are recorded.
    if (pauses.size() == 5) {
      auto started = si::HandOverListener::start(socket_, answering.handler());
      ASSERT_TRUE(started.ok()) << started.error();
      listener = std::move(started.value());
    }
  };
  EXPECT_EQ(send({"/exe"}, options), si::HandOverOutcome::Delivered);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(5, 25ms));
  EXPECT_EQ(*answering.handled, 1);
}

TEST_F(HandOver, TheLaunchGivesUpAfterFortyTries) {
  std::vector<std::chrono::milliseconds> pauses;
  si::HandOverOptions options;
  options.pause = [&](std::chrono::milliseconds pause) { pauses.push_back(pause); };
  EXPECT_EQ(send({"/exe"}, options), si::HandOverOutcome::NoInstance);
  // 40 tries: 39 pauses of 25 ms between them.
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(39, 25ms));

  // A socket file nobody listens on (an instance that died) counts as none.
  si::UniqueFd dead(::socket(AF_UNIX, SOCK_STREAM, 0));
  const auto address = si::unix_socket_address(socket_);
  ASSERT_EQ(::bind(dead.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
  // Closing the socket leaves its file in the folder. Connecting now is refused, whereas in the
  // first half there was no file at all; both must lead to the same search.
  dead.reset();
  pauses.clear();
  EXPECT_EQ(send({"/exe"}, options), si::HandOverOutcome::NoInstance);
  EXPECT_EQ(pauses.size(), 39u);
}

TEST_F(HandOver, TheLaunchStopsWaitingAtTheReplyLimit) {
  // A peer that takes connections into its backlog and never answers.
  si::UniqueFd mute(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const auto address = si::unix_socket_address(socket_);
  ASSERT_EQ(::bind(mute.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
  // The kernel completes connections into the backlog without any accept(), so the launch can
  // connect and send, and then waits for a reply that does not come.
  ASSERT_EQ(::listen(mute.get(), 4), 0);
  si::HandOverOptions options;
  options.reply_limit = 100ms;
  EXPECT_EQ(send({"/exe", "brisqueltane://x"}, options), si::HandOverOutcome::NotAcknowledged);

  // What it was sent is exactly one frame.
  si::UniqueFd peer(::accept(mute.get(), nullptr, nullptr));
  ASSERT_TRUE(peer);
  // The launch has given up and closed its end, but what it sent is still queued in the
  // connection. The read therefore gets those bytes and then the end, and a single extra byte
  // would show in the comparison.
  EXPECT_EQ(
      read_until_closed(peer.get()),
      si::encode_frame(si::kArgumentsTag,
                       si::arguments_message_data("/work", {"/exe", "brisqueltane://x"}), {}));
}

TEST_F(HandOver, MalformedMessagesGetNoAnswerAndTheListenerServesTheNextOne) {
  AnsweringHandler answering;
  auto listener = si::HandOverListener::start(socket_, answering.handler());
  ASSERT_TRUE(listener.ok()) << listener.error();
  // The s suffix keeps the NUL inside the literal. The data is 7 bytes long: "/w", the NUL and
  // "/exe".
  const std::string good = si::encode_frame(si::kArgumentsTag, "/w\0/exe"s, {});
  std::string unknown_tag = good;
  // The tag is stored low byte first, 07 06 00 00, so this turns 0x607 into 0x608, which is no
  // hand-over tag.
  unknown_tag[0] = 0x08;
  std::string over_limit = good;
  // Byte 7 is the highest byte of the data length: 7 becomes 0x7F000007.
  over_limit[7] = 0x7F;  // data length far beyond the limit
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing at all", ""},
      {"half a header", good.substr(0, 7)},
      {"header only", good.substr(0, si::kFrameHeaderBytes)},
      {"data cut short", good.substr(0, good.size() - 1)},
      {"unknown tag", unknown_tag},
      {"length over the limit", over_limit},
      {"garbage", std::string(64, '\xFF')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fd = connect_raw();
    ASSERT_TRUE(fd);
    // The listener may close as soon as it sees a bad header. MSG_NOSIGNAL turns a write to a
    // closed connection into an error instead of a signal that would end the test program.
    ASSERT_EQ(::send(fd.get(), c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.bytes.size()));
    ::shutdown(fd.get(), SHUT_WR);
    // The sending side is shut down by now, so a frame cut short cannot grow any further. Only a
    // close without a single byte in return gives "" here.
    EXPECT_EQ(read_until_closed(fd.get()), "");
  }
  EXPECT_EQ(*answering.handled, 0);
  EXPECT_EQ(send({"/exe"}), si::HandOverOutcome::Delivered);
  EXPECT_EQ(*answering.handled, 1);
}

TEST_F(HandOver, ASilentPeerHoldsUpNobodyAndIsDroppedAtItsLimit) {
  AnsweringHandler answering;
  si::ListenerOptions options;
  // Well below the 10 s that read_until_closed() waits, so a close caused by this limit is seen
  // before the helper gives up.
  options.peer_time_limit = 200ms;
  auto listener = si::HandOverListener::start(socket_, answering.handler(), options);
  ASSERT_TRUE(listener.ok()) << listener.error();
  auto silent = connect_raw();
  ASSERT_TRUE(silent);
  // The silent connection was made first and is still held by this test while the hand-over runs.
  EXPECT_EQ(send({"/exe"}), si::HandOverOutcome::Delivered);
  // The listener closes the silent connection itself.
  EXPECT_EQ(read_until_closed(silent.get()), "");
}

TEST_F(HandOver, AsMuchAsACommandLineCarriesArrivesWholeAndMoreIsRefused) {
  auto listener = si::HandOverListener::start(socket_, inbox_.handler());
  ASSERT_TRUE(listener.ok()) << listener.error();
  // Working folder "/work", then NUL "/exe" NUL and the argument: data at the limit exactly.
  std::string largest(si::kMaxDataBytes - "/work\0/exe\0"s.size(), 'a');
  // A different last letter, so that a lost or shifted end of the argument shows up. The other
  // parts of the data take 11 bytes: 5 for "/work", 4 for "/exe" and two NULs.
  largest.back() = 'z';
  auto launch = std::async(std::launch::async, [&] { return send({"/exe", largest}); });
  auto received = inbox_.next();
  ASSERT_TRUE(received.has_value());
  ASSERT_EQ(received->first.arguments.size(), 2u);
  // Compared inside EXPECT_TRUE so that a failure does not print the huge strings.
  EXPECT_TRUE(received->first.arguments[1] == largest);
  received->second.send();
  EXPECT_EQ(launch.get(), si::HandOverOutcome::Delivered);

  // 8 MiB in one frame: closed unanswered, nothing handed on.
  EXPECT_EQ(send({"/exe", std::string(8 * 1024 * 1024, 'a')}),
            si::HandOverOutcome::NotAcknowledged);
  // next() has already taken the first hand-over out, so anything left would have to come from the
  // refused frame.
  EXPECT_EQ(inbox_.count(), 0u);
}

// ---- peers of another user (needs root to become one) ----------------------------

constexpr uid_t kOtherUser = 65534;  // nobody

// Gives the exit code, or -1 if the wait failed or a signal ended the child, so a crash is not
// mistaken for 0.
int wait_for_child(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HandOver, TheListenerRefusesAPeerOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The other user must be able to pass through the folder to reach the socket.
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  AnsweringHandler answering;
  auto listener = si::HandOverListener::start(socket_, answering.handler());
  ASSERT_TRUE(listener.ok()) << listener.error();
  // Connecting needs write permission on the socket file. Without this the file mode would stop
  // the child, and the listener's own check of the peer would not be tested.
  ASSERT_EQ(::chmod(socket_.c_str(), 0777), 0);
  const std::string frame = si::encode_frame(si::kArgumentsTag, "/w\0/exe"s, {});

  const pid_t child = fork();
  if (child == 0) {
    // The group has to change first: once the user id is given up, the process may no longer
    // change its group.
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(10);
    auto fd = connect_raw();
    // Separate exit codes tell a failed setup (10, 11) from an answer or a connection left open
    // (12). _exit also skips the destructors, so the child does not remove the temporary folder
    // the parent still uses.
    if (!fd) _exit(11);
    (void)!::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
    _exit(read_until_closed(fd.get()).empty() ? 0 : 12);  // 0: closed unanswered
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(wait_for_child(child), 0);
  EXPECT_EQ(*answering.handled, 0);
  // The refusal must not stop the listener: a peer of the same user is still served afterwards.
  EXPECT_EQ(send({"/exe"}), si::HandOverOutcome::Delivered);
}

TEST_F(HandOver, TheLaunchSendsNothingToAListenerOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The child creates its socket in this folder as the other user, so it needs write permission
  // here.
  ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
  // `ready` tells the parent that the child is listening; `go` tells the child that the launch has
  // returned and the connection can be examined.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(10);
    si::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    const auto address = si::unix_socket_address(socket_);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(socket_.c_str(), 0777) != 0 || ::listen(fd.get(), 4) != 0) {
      _exit(11);
    }
    (void)!::write(ready[1], "r", 1);
    char byte;
    (void)!::read(go[0], &byte, 1);
    // Accepted after the launch has ended. The connection waited in the backlog, and anything
    // written to it would still be there to read.
    si::UniqueFd peer(::accept(fd.get(), nullptr, nullptr));
    if (!peer) _exit(12);
    _exit(read_until_closed(peer.get()).empty() ? 0 : 13);  // 0: it sent nothing
  }
  ASSERT_GT(child, 0);
  char byte;
  // Waits for the child's byte, so that the socket is bound and listening before the launch looks
  // for it.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(send({"/exe", "brisqueltane://callback?code=secret"}),
            si::HandOverOutcome::PeerRefused);
  (void)!::write(go[1], "g", 1);
  EXPECT_EQ(wait_for_child(child), 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// ---- the instance's folders and lock ---------------------------------------------------

TEST(InstanceLocation, NamesFromTheIdentifierInThePrivateRuntimeFolder) {
  single_instance_test::TempRuntimeDir runtime;
  auto location = si::prepare_instance_location("ai.talvexia.windows");
  ASSERT_TRUE(location.ok()) << location.error();
  EXPECT_EQ(location->lock_file, runtime.path() / "ai.talvexia.windows-sim");
  EXPECT_EQ(location->socket_file,
            runtime.path() / "ai.talvexia.windows-sic" / "ai.talvexia.windows-siw");
  struct stat info {};
  ASSERT_EQ(::stat(location->socket_file.parent_path().c_str(), &info), 0);
  // The mask drops the file type bits. The folder must already exist when the call returns, open
  // to its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(InstanceLocation, AnUnsafeRuntimeFolderGivesWayToAPrivateOneInTmp) {
  single_instance_test::TempRuntimeDir runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);  // others could reach it
  // The process id keeps test runs at the same time from sharing one folder in /tmp.
  const std::string identifier = "talvexia-location-test-" + std::to_string(getpid());
  const fs::path fallback = fs::path("/tmp") / (identifier + "-" + std::to_string(geteuid()));
  auto location = si::prepare_instance_location(identifier);
  ASSERT_TRUE(location.ok()) << location.error();
  EXPECT_EQ(location->lock_file, fallback / (identifier + "-sim"));
  struct stat info {};
  ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Cleared away so that mkdir() below can make the same folder with the wrong mode.
  fs::remove_all(fallback);

  // A fallback folder someone made reachable is refused, not used.
  ASSERT_EQ(::mkdir(fallback.c_str(), 0755), 0);
  // mkdir() is subject to the umask: under 077 the folder would come out as 0700 and be private
  // after all. chmod() sets the mode regardless.
  ASSERT_EQ(::chmod(fallback.c_str(), 0755), 0);
  auto refused = si::prepare_instance_location(identifier);
  EXPECT_FALSE(refused.ok());
  fs::remove_all(fallback);
}

// Runs `probe` in a child process as a user without root's way past file
// modes (nobody when the test runs as root); its exit code, 0 for success.
int as_plain_user(const std::function<int()>& probe) {
  const pid_t child = fork();
  if (child == 0) {
    // Root may write to a folder whatever its mode, so the probe would prove nothing if it ran as
    // root. Code 100 marks a failed switch of user.
    if (geteuid() == 0 && (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)) _exit(100);
    // The result travels as an exit code, of which only the low 8 bits survive.
    _exit(probe());
  }
  return wait_for_child(child);
}

TEST(InstanceLocation, ARuntimeFolderThatCannotTakeOurFilesGivesWayToThePrivateOne) {
  const std::string identifier = "talvexia-location-test-" + std::to_string(getpid());
  // Read-only for its owner: nothing can be made in it.
  single_instance_test::TempRuntimeDir runtime;
  if (geteuid() == 0) {
    // The child runs as this user and must own the folder, so that the mode 0500 is what stands in
    // its way and not a foreign owner.
    ASSERT_EQ(::chown(runtime.path().c_str(), kOtherUser, kOtherUser), 0);
  }
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0500), 0);
  const int code = as_plain_user([&] {
    // Worked out inside the child, because the folder's name ends in the user id: run from root,
    // that is 65534 and not 0.
    const fs::path fallback = fs::path("/tmp") / (identifier + "-" + std::to_string(geteuid()));
    auto location = si::prepare_instance_location(identifier);
    const bool moved = location.ok() && location->lock_file == fallback / (identifier + "-sim");
    std::error_code ignored;
    // The fallback belongs to the child's user and is removed here. The error code keeps a failed
    // removal from throwing in the child.
    fs::remove_all(fallback, ignored);
    return moved ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);

  // The lock file's name taken by a folder, here and in the fallback: the
  // error says what is in the way.
  const fs::path fallback = fs::path("/tmp") / (identifier + "-" + std::to_string(geteuid()));
  fs::create_directories(runtime.path() / (identifier + "-sim"));
  auto moved = si::prepare_instance_location(identifier);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->lock_file, fallback / (identifier + "-sim"));
  // The name has to be free before a folder can be made there: create_directories() fails if a
  // plain file has it.
  fs::remove(fallback / (identifier + "-sim"));
  fs::create_directories(fallback / (identifier + "-sim"));
  auto refused = si::prepare_instance_location(identifier);
  ASSERT_FALSE(refused.ok());
  // With both places blocked, the error must carry the system's own reason, and the next check
  // rules out a message about access.
  EXPECT_NE(refused.error().find("Is a directory"), std::string::npos) << refused.error();
  EXPECT_EQ(refused.error().find("Access is denied"), std::string::npos) << refused.error();
  fs::remove_all(fallback);
}

TEST(InstanceLocation, AnIdentifierThatIsNoFileNameIsRefused) {
  single_instance_test::TempRuntimeDir runtime;
  for (const char* identifier : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(si::prepare_instance_location(identifier).ok()) << identifier;
  }
}

TEST(InstanceLock, IsHeldByOneOwnerAtATime) {
  single_instance_test::TempRuntimeDir runtime;
  const fs::path lock_file = runtime.path() / "ai.talvexia.windows-sim";
  // Two layers: an error means that the lock could not be tried, while success with an empty value
  // means that someone else holds it.
  auto first = si::InstanceLock::try_acquire(lock_file);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first.value().has_value());
  // Asked for by the same process on purpose: holding the lock already does not let a second
  // request through.
  auto second = si::InstanceLock::try_acquire(lock_file);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second.value().has_value());
  // Destroying the owner releases the lock, which the third attempt then gets.
  first.value().reset();
  auto third = si::InstanceLock::try_acquire(lock_file);
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_TRUE(third.value().has_value());
}

}  // namespace
