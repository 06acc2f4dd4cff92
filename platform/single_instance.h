// Single-instance hand-over for the current user: the lock file that marks the
// running instance, the socket where it listens, and the message a later launch
// sends it (data tag plus working folder and arguments, as WM_COPYDATA carries them).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform::single_instance {

// Data tags. 0x607: the working folder, then for each argument a NUL and the
// argument. 0x606: the same pieces separated by "|", ending at the first NUL.
inline constexpr std::uint32_t kArgumentsTag = 0x607;
inline constexpr std::uint32_t kBarSeparatedTag = 0x606;

// Largest message data and activation token a running instance accepts. A
// launch's arguments cannot outgrow its command line: ARG_MAX is 2 MiB under
// the default 8 MiB stack limit, for arguments and environment together; the
// working folder (at most PATH_MAX) comes on top.
inline constexpr std::size_t kMaxDataBytes = 2 * 1024 * 1024 + 4096;
inline constexpr std::size_t kMaxTokenBytes = 4096;

// What lets the running instance take the focus on the launch's behalf: an
// xdg-activation token (XDG_ACTIVATION_TOKEN) or a startup-notification id
// (DESKTOP_STARTUP_ID), passed on beside the message.
enum class ActivationKind : std::uint32_t { None = 0, XdgActivation = 1, StartupNotification = 2 };

struct ActivationToken {
  ActivationKind kind = ActivationKind::None;
  std::string value;
  bool operator==(const ActivationToken&) const = default;
};

// The token this process was launched with, if any (xdg-activation first).
ActivationToken activation_token_from_environment();

// A second launch as the running instance receives it. Texts are UTF-8: bytes
// that were not became U+FFFD.
struct HandOver {
  std::string working_folder;
  std::vector<std::string> arguments;
  ActivationToken activation;
};

// ---- the message ------------------------------------------------------------

// The data of a kArgumentsTag message (bytes as given, not re-encoded).
std::string arguments_message_data(std::string_view working_folder,
                                   const std::vector<std::string>& arguments);

// The folder and arguments of a message with either tag; nothing for any other tag.
std::optional<HandOver> decode_message_data(std::uint32_t tag, std::string_view data);

// On the socket a message travels as one frame: four little-endian 32-bit
// numbers (tag, data length, activation kind, token length), the data, the
// token. The running instance answers one byte once the hand-over is handled.
inline constexpr std::size_t kFrameHeaderBytes = 16;
std::string encode_frame(std::uint32_t tag, std::string_view data,
                         const ActivationToken& activation);

enum class FrameState { Incomplete, Complete, Invalid };
struct FrameParse {
  FrameState state = FrameState::Incomplete;
  std::size_t frame_bytes = 0;  // once the header is read: the whole frame's length
  HandOver hand_over;           // when Complete
};
// Reads a frame from the bytes received so far.
FrameParse parse_frame(std::string_view received);

// ---- where the running instance is found --------------------------------------

struct InstanceLocation {
  std::filesystem::path lock_file;    // <folder>/<identifier>-sim
  std::filesystem::path socket_file;  // <folder>/<identifier>-sic/<identifier>-siw
};

// The names under $XDG_RUNTIME_DIR when that is a private folder of this user
// in which the socket folder can be made and the lock file opened, else under
// a private folder /tmp/<identifier>-<uid>. Creates the folders (0700) as
// needed and refuses ones that another user could reach.
fw::Result<InstanceLocation> prepare_instance_location(std::string_view identifier);

// The running instance's mark: an exclusive lock on the lock file, held while
// the object lives (and released by the system when the process ends).
class InstanceLock {
 public:
  InstanceLock(InstanceLock&&) noexcept;
  InstanceLock& operator=(InstanceLock&&) noexcept;
  ~InstanceLock();

  // The lock, or nothing when another process holds it.
  static fw::Result<std::optional<InstanceLock>> try_acquire(
      const std::filesystem::path& lock_file);

 private:
  explicit InstanceLock(int fd) noexcept;
  int fd_ = -1;
};

// ---- the running instance's side ------------------------------------------------

// The answer to one hand-over: send() tells the launch it has been handled.
// Dropped unsent, the launch sees the connection close unanswered.
class HandOverReply {
 public:
  HandOverReply() = default;
  explicit HandOverReply(int fd) noexcept : fd_(fd) {}
  HandOverReply(HandOverReply&& other) noexcept;
  HandOverReply& operator=(HandOverReply&& other) noexcept;
  HandOverReply(const HandOverReply&) = delete;
  HandOverReply& operator=(const HandOverReply&) = delete;
  ~HandOverReply();

  void send() noexcept;  // never blocks

 private:
  int fd_ = -1;
};

// Called on the listener's own thread for every well-formed hand-over.
using HandOverHandler = std::function<void(HandOver, HandOverReply)>;

struct ListenerOptions {
  // A peer that has not sent its whole message by then is dropped.
  std::chrono::milliseconds peer_time_limit{10000};
  // Connections being read at once; more wait in the backlog.
  std::size_t max_peers = 16;
};

// Accepts launches of the same user on the socket, reads their frames on a
// thread of its own and hands each good one to the handler. Peers of another
// user, malformed frames and silent peers are closed unanswered.
class HandOverListener {
 public:
  HandOverListener(HandOverListener&&) noexcept;
  HandOverListener& operator=(HandOverListener&&) noexcept;
  ~HandOverListener();  // stops the thread, removes the socket

  // Binds `socket_file` (a stale one is replaced: the caller holds the lock).
  static fw::Result<HandOverListener> start(const std::filesystem::path& socket_file,
                                            HandOverHandler handler, ListenerOptions options = {});

  struct Shared;

 private:
  explicit HandOverListener(std::shared_ptr<Shared> shared) noexcept;
  std::shared_ptr<Shared> shared_;
};

// ---- the later launch's side -------------------------------------------------------

enum class HandOverOutcome {
  Delivered,        // the running instance handled it
  NoInstance,       // nobody listened within the tries
  PeerRefused,      // the listener belongs to another user: nothing sent
  NotAcknowledged,  // sent (or sending), but no answer within the limit
};

struct HandOverOptions {
  int tries = 40;
  std::chrono::milliseconds interval{25};
  std::chrono::milliseconds reply_limit{10000};
  // How to wait between tries; the default sleeps.
  std::function<void(std::chrono::milliseconds)> pause;
};

// Looks for the listener at `socket_file` and hands it the message.
HandOverOutcome hand_over(const std::filesystem::path& socket_file, std::uint32_t tag,
                          std::string_view data, const ActivationToken& activation,
                          const HandOverOptions& options = {});

}  // namespace platform::single_instance
