// The running instance's listener: one thread polls the socket and every peer
// being read, so that no peer can hold up another or the caller's event loop.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/linux/single_instance_socket.h"
#include "platform/os_error.h"
#include "platform/single_instance.h"

namespace platform::single_instance {

namespace {

using Clock = std::chrono::steady_clock;
using platform::system_error_text;
// Upper limit for one recv; a longer frame takes several rounds of the loop in read_from.
constexpr std::size_t kReadChunk = 64 * 1024;

// One accepted connection whose frame is still being collected. The deadline is set once on
// accepting and is not extended by arriving bytes, so a peer that trickles data runs out of time
// too.
struct Peer {
  UniqueFd fd;
  std::string received;
  Clock::time_point deadline;
};

enum class PeerProgress { Waiting, Done };

}  // namespace

// Owned jointly by the HandOverListener and the thread's lambda, so it outlives a listener that is
// destroyed from inside the handler. Apart from the stop flag and the thread object, start() fills
// the fields in before the thread runs.
struct HandOverListener::Shared {
  UniqueFd listen_fd;
  UniqueFd wake_fd;
  HandOverHandler handler;
  ListenerOptions options;
  std::filesystem::path socket_file;
  // Identity of the socket file that start() bound. The destructor compares it so as not to remove
  // a socket that another instance has since put at the same path.
  dev_t bound_device = 0;
  ino_t bound_inode = 0;
  std::atomic<bool> stopping{false};
  std::thread thread;

  void run();
  void accept_peers(std::vector<Peer>& peers);
  PeerProgress read_from(Peer& peer);
};

HandOverReply::HandOverReply(HandOverReply&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
HandOverReply& HandOverReply::operator=(HandOverReply&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}
// Closing without send() ends the stream unanswered, which the waiting launch reports as
// NotAcknowledged.
HandOverReply::~HandOverReply() {
  if (fd_ >= 0) ::close(fd_);
}

// A single byte is the whole answer: hand_over counts its arrival as Delivered. The descriptor is
// closed afterwards, so a second call does nothing.
void HandOverReply::send() noexcept {
  if (fd_ < 0) return;
  const char handled = 1;
  // A peer that has gone away is no concern of ours.
  (void)::send(fd_, &handled, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(fd_);
  fd_ = -1;
}

// Takes waiting connections until none is left or max_peers is reached; the rest stay in the
// socket's backlog until a slot frees up.
void HandOverListener::Shared::accept_peers(std::vector<Peer>& peers) {
  while (peers.size() < options.max_peers) {
    UniqueFd fd(::accept4(listen_fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return;  // nobody waiting (or a passing error: poll tells us again)
    if (!peer_is_same_user(fd.get())) continue;
    peers.push_back(Peer{std::move(fd), {}, Clock::now() + options.peer_time_limit});
  }
}

// Alternates parsing and reading until the frame is whole, the frame is invalid, or the socket has
// nothing more for now. Waiting keeps the peer and its partial bytes for the next poll; Done makes
// run() drop it.
PeerProgress HandOverListener::Shared::read_from(Peer& peer) {
  for (;;) {
    FrameParse parse = parse_frame(peer.received);
    if (parse.state == FrameState::Invalid) return PeerProgress::Done;
    if (parse.state == FrameState::Complete) {
      try {
        // release() hands the descriptor over to the reply, so dropping the peer does not close it
        // and the handler can keep the reply and answer later.
        handler(std::move(parse.hand_over), HandOverReply(peer.fd.release()));
      } catch (...) {
        // The handler's failure is one lost hand-over, never the listener.
      }
      return PeerProgress::Done;
    }
    // Read no further than this frame: whatever follows it is not ours to take.
    const std::size_t wanted = parse.frame_bytes == 0 ? kFrameHeaderBytes : parse.frame_bytes;
    // An unfinished parse means fewer bytes than wanted have arrived, so the subtraction stays
    // above zero and a recv result of 0 can only mean that the peer closed. A frame with 5 data
    // bytes and no token is read as 16 header bytes, then 21 - 16 = 5.
    const std::size_t chunk = std::min(kReadChunk, wanted - peer.received.size());
    const std::size_t old_size = peer.received.size();
    peer.received.resize(old_size + chunk);
    const ssize_t n = ::recv(peer.fd.get(), peer.received.data() + old_size, chunk, 0);
    peer.received.resize(old_size + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n > 0) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
      return PeerProgress::Waiting;
    return PeerProgress::Done;  // closed before the frame was whole, or broken
  }
}

void HandOverListener::Shared::run() {
  std::vector<Peer> peers;
  std::vector<pollfd> polled;
  while (!stopping.load()) {
    polled.clear();
    polled.push_back({wake_fd.get(), POLLIN, 0});
    // The slot stays even when no more peers fit, so that peer i is found at polled[i + 2]. Asking
    // for no events then keeps a waiting connection from making poll return at once, over and
    // over.
    polled.push_back(
        {listen_fd.get(), static_cast<short>(peers.size() < options.max_peers ? POLLIN : 0), 0});
    int timeout_ms = -1;
    const auto now = Clock::now();
    for (const auto& peer : peers) {
      polled.push_back({peer.fd.get(), POLLIN, 0});
      // Rounded up, so that poll does not wake a fraction of a millisecond early and spin with a
      // zero timeout.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(peer.deadline - now).count();
      // A deadline already past must become 0: a negative value would read as the "no limit yet"
      // mark below. With 1500 ms and 200 ms left on two peers, poll waits 200.
      const int left_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
      timeout_ms = timeout_ms < 0 ? left_ms : std::min(timeout_ms, left_ms);
    }
    if (::poll(polled.data(), polled.size(), timeout_ms) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (polled[0].revents != 0) return;  // asked to stop
    // Peers first (the vector may grow below), by their slot in `polled`.
    std::vector<bool> finished(peers.size(), false);
    const auto checked_at = Clock::now();
    for (std::size_t i = 0; i < peers.size(); ++i) {
      // Reading comes before the deadline check, so a frame that completes in this round is still
      // delivered even if its time has just run out.
      if (polled[i + 2].revents != 0 && read_from(peers[i]) == PeerProgress::Done) {
        finished[i] = true;
      } else if (checked_at >= peers[i].deadline) {
        finished[i] = true;  // too slow: a silent peer holds nothing for long
      }
    }
    // Closes the gaps in place, keeping the order. With A, B, C and B finished, A stays, C moves
    // to slot 1, kept ends at 2 and resize drops the tail.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (finished[i]) continue;
      // Never move a peer onto itself: that would empty its buffer.
      if (kept != i) peers[kept] = std::move(peers[i]);
      ++kept;
    }
    peers.resize(kept);
    if (polled[1].revents != 0) accept_peers(peers);
  }
}

HandOverListener::HandOverListener(std::shared_ptr<Shared> shared) noexcept
    : shared_(std::move(shared)) {}
HandOverListener::HandOverListener(HandOverListener&&) noexcept = default;
HandOverListener& HandOverListener::operator=(HandOverListener&&) noexcept = default;

// Stops the thread, then removes the socket file. A moved-from listener has no shared state and
// skips all of it. Joining waits for a handler that is still running, so destruction can take as
// long as that handler does.
HandOverListener::~HandOverListener() {
  if (!shared_) return;
  shared_->stopping.store(true);
  // An eventfd takes an eight-byte value. Nothing reads it back, so the descriptor stays readable
  // and the thread sees the stop even if it was not in poll at the time.
  const std::uint64_t one = 1;
  (void)!::write(shared_->wake_fd.get(), &one, sizeof one);
  if (shared_->thread.joinable()) {
    // The last owner may be the handler itself, on the listener's thread.
    if (shared_->thread.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself, and destroying a joinable std::thread ends the process. The
      // lambda's own reference keeps the shared state alive until run() returns.
      shared_->thread.detach();
    } else {
      shared_->thread.join();
    }
  }
  struct stat info {};
  if (::lstat(shared_->socket_file.c_str(), &info) == 0 && info.st_dev == shared_->bound_device &&
      info.st_ino == shared_->bound_inode) {
    ::unlink(shared_->socket_file.c_str());
  }
}

// Binds the socket and starts the thread; failures come back as errors. The path is cleared
// without asking whether somebody still listens there, so the caller must already be established
// as the only instance.
fw::Result<HandOverListener> HandOverListener::start(const std::filesystem::path& socket_file,
                                                     HandOverHandler handler,
                                                     ListenerOptions options) {
  const auto address = unix_socket_address(socket_file);
  if (!address) return fw::make_error("the socket path " + socket_file.string() + " is too long");
  auto shared = std::make_shared<Shared>();
  shared->handler = std::move(handler);
  shared->options = options;
  shared->socket_file = socket_file;
  shared->wake_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!shared->wake_fd)
    return fw::make_error("cannot make an event fd: " + system_error_text(errno));
  shared->listen_fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!shared->listen_fd)
    return fw::make_error("cannot make a socket: " + system_error_text(errno));
  // Whatever is left at the path belongs to an instance that has ended.
  if (::unlink(socket_file.c_str()) != 0 && errno != ENOENT) {
    return fw::make_error("cannot replace " + socket_file.string() + ": " +
                          system_error_text(errno));
  }
  if (::bind(shared->listen_fd.get(), reinterpret_cast<const sockaddr*>(&*address),
             sizeof *address) != 0) {
    return fw::make_error("cannot listen on " + socket_file.string() + ": " +
                          system_error_text(errno));
  }
  if (::listen(shared->listen_fd.get(), 16) != 0) {
    // Saved first, since unlink may overwrite errno before the message is built.
    const int error = errno;
    ::unlink(socket_file.c_str());
    return fw::make_error("cannot listen on " + socket_file.string() + ": " +
                          system_error_text(error));
  }
  struct stat info {};
  if (::lstat(socket_file.c_str(), &info) == 0) {
    shared->bound_device = info.st_dev;
    shared->bound_inode = info.st_ino;
  }
  try {
    shared->thread = std::thread([shared] { shared->run(); });
  } catch (const std::system_error& error) {
    ::unlink(socket_file.c_str());
    return fw::make_error(std::string("cannot start the listener thread: ") + error.what());
  }
  return HandOverListener(std::move(shared));
}

}  // namespace platform::single_instance
