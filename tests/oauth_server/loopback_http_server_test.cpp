/*
 * Exercises the loopback HTTP server through real sockets on 127.0.0.1. A test opens a server on a
 * free port, usually lets a client thread send a request, takes that request from the queue with
 * wait_request() and answers it with send_response(). The client must run on another thread
 * because it blocks until the answer arrives, which the test itself has to give. Other tests reach
 * past the interface to the listening descriptor, found in this same process, to inspect its
 * options or break it. Destroying the server is what releases the port.
 */
#include "oauth_server/loopback_http_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <future>
#include <regex>
#include <stdexcept>
#include <thread>

#include "loopback_test_support.h"

namespace talvexia {
namespace {

using namespace std::chrono_literals;
using oauth_test::find_free_port_range;
using oauth_test::find_listening_socket;
using oauth_test::port_is_bindable;
using oauth_test::send_raw;

// Long enough that a request sent just before always arrives in it.
constexpr auto kWait = 20s;

// A port found free can be taken by another process before the server binds it, so a failed open
// is retried on a new port. After ten failures the result is null, which callers must check before
// use.
std::unique_ptr<LoopbackHttpServer> open_on_free_port() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    auto server = open_loopback_server("127.0.0.1", find_free_port_range(1));
    if (server) return std::move(server).value();
  }
  return nullptr;
}

// Content-Length, Date and Server are not set here, yet the tests find them in the reply: they are
// added on the way out.
HttpAnswer text_answer(int status, std::string body) {
  HttpAnswer answer;
  answer.status = status;
  answer.headers.emplace_back("Content-Type", "text/plain; charset=UTF-8");
  answer.body = std::move(body);
  return answer;
}

// Two things can go wrong and are kept apart: an error from the server, and an empty value when
// the wait runs out. Both throw, since gtest's ASSERT macros cannot be used in a function that
// returns a value; gtest reports the exception as a failure of the test.
IncomingRequest take_one(LoopbackHttpServer& server) {
  auto waited = wait_request(server, kWait);
  if (!waited) throw std::runtime_error("server error: " + waited.error());
  if (!waited.value()) throw std::runtime_error("no request arrived");
  return std::move(*waited.value());
}

TEST(LoopbackHttpServer, BindsALoopbackSocketThatCannotBeSharedWithABacklogOf128) {
  auto server = open_on_free_port();
  ASSERT_TRUE(server);
  const int fd = find_listening_socket(server->port());
  ASSERT_GE(fd, 0);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(bound.sin_family, AF_INET);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
  // Never shared with another socket (the library's own default sets
  // SO_REUSEPORT); SO_REUSEADDR only covers connections in TIME_WAIT.
  for (auto [option, wanted] : {std::pair{SO_REUSEPORT, 0}, std::pair{SO_REUSEADDR, 1}}) {
    // Starts at a value the kernel would not report for a flag, and is compared below as zero or
    // non-zero, not as an exact number.
    int reuse = -1;
    socklen_t flag_length = sizeof reuse;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, option, &reuse, &flag_length), 0);
    EXPECT_EQ(reuse != 0, wanted != 0) << "option " << option;
  }
  // The kernel reports a listening socket's backlog as its send-queue size.
  tcp_info info{};
  socklen_t info_length = sizeof info;
  ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &info_length), 0);
  // For a listening socket Linux puts the backlog limit in tcpi_sacked and the current queue
  // length in tcpi_unacked. The limit is capped by net.core.somaxconn, so a machine set below 128
  // would fail here.
  EXPECT_EQ(info.tcpi_sacked, 128u);
}

TEST(LoopbackHttpServer, ThePortBindsAgainAtOnceAfterTheServerClosedAConnectionFirst) {
  auto server = open_on_free_port();
  ASSERT_TRUE(server);
  const auto port = server->port();
  // A browser keeps its connection open, so the server is the side that
  // closes first and its end of the connection lingers in TIME_WAIT.
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string request =
      "GET /callback?code=1 HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n";
  // No client thread is needed here: the kernel holds the sent bytes until the server reads them,
  // and the reply is read later, after it has been sent.
  ASSERT_EQ(::send(client, request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  auto incoming = take_one(*server);
  ASSERT_TRUE(send_response(incoming, text_answer(200, "ok")));
  char reply[256];
  // Waits for the reply to reach the client, so that the connection is fully in use when the
  // server goes.
  ASSERT_GT(::recv(client, reply, sizeof reply, 0), 0);
  server.reset();  // closes its end while the client's is still open
  // Without SO_REUSEADDR on the new socket, the old connection left on this port would make the
  // bind fail with "address in use".
  auto again = open_loopback_server("127.0.0.1", port);
  EXPECT_TRUE(again) << (again ? "" : again.error());
  ::close(client);
}

// The held port fails because the holder is already listening on it. "localhost" is tried on a
// port just found free, so the refusal comes from the name, not from the port.
TEST(LoopbackHttpServer, RefusesAPortThatIsHeldAndAnAddressThatIsNotALiteral) {
  const auto port = find_free_port_range(1);
  oauth_test::PortHolder holder(port);
  ASSERT_TRUE(holder.holds());
  EXPECT_FALSE(open_loopback_server("127.0.0.1", port));
  EXPECT_FALSE(open_loopback_server("localhost", find_free_port_range(1)));
}

TEST(LoopbackHttpServer, HandsOverTheTargetByteForByteAndWritesTheAnswer) {
  auto server = open_on_free_port();
  ASSERT_TRUE(server);
  // Each piece would change under some form of tidying: encoded dots in the path, %2F and + in a
  // value, an encoded and a plain tilde, empty parameters and an encoded zero byte.
  const std::string target = "/callback/%2e%2E/x?code=a%2Fb+c&state=%7E~&empty=&&x=%00";
  auto client = std::async(std::launch::async, [&] {
    return send_raw(
        server->port(),
        "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nAccept-Encoding: gzip, br\r\n\r\n");
  });
  IncomingRequest request = take_one(*server);
  EXPECT_EQ(request.target(), target);
  EXPECT_TRUE(send_response(request, text_answer(418, "short and stout")).ok());

  const auto response = client.get();
  ASSERT_TRUE(response.received);
  EXPECT_EQ(response.status, 418);
  EXPECT_EQ(response.body, "short and stout");
  EXPECT_EQ(response.headers.at("content-type"), "text/plain; charset=UTF-8");
  // "short and stout" is 15 bytes. The client offered gzip and br, so a compressed answer would
  // show up here as well as in the content-encoding check.
  EXPECT_EQ(response.headers.at("content-length"), "15");
  EXPECT_EQ(response.headers.at("server"), "Talvexia");
  EXPECT_EQ(response.headers.count("content-encoding"), 0u);
  // Checks the form of the date, not whether the time is right. Names such as "date" are looked up
  // in lower case because send_raw() stores them so.
  const std::regex imf_fixdate(R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT)");
  EXPECT_TRUE(std::regex_match(response.headers.at("date"), imf_fixdate))
      << response.headers.at("date");
}

// The header still announces the 4 bytes of "body" although none follow. The head flag tells
// send_raw() not to wait for them; without it the client would sit there until the connection
// closed or its time limit passed.
TEST(LoopbackHttpServer, AnswersHeadWithTheHeadersAlone) {
  auto server = open_on_free_port();
  ASSERT_TRUE(server);
  auto client = std::async(std::launch::async, [&] {
    return send_raw(server->port(), "HEAD /callback?code=1 HTTP/1.1\r\nHost: localhost\r\n\r\n",
                    /*head=*/true);
  });
  IncomingRequest request = take_one(*server);
  EXPECT_EQ(request.target(), "/callback?code=1");
  EXPECT_TRUE(send_response(request, text_answer(200, "body")).ok());
  const auto response = client.get();
  ASSERT_TRUE(response.received);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers.at("content-length"), "4");
  EXPECT_EQ(response.body, "");
}

TEST(LoopbackHttpServer, QueuesRequestsWhileOneIsTakenAndAnswersEachOnItsOwnConnection) {
  auto server = open_on_free_port();
  ASSERT_TRUE(server);
  const auto port = server->port();
  auto first_client =
      std::async(std::launch::async, [port] { return oauth_test::http_get(port, "/first"); });
  // Taking the first request before the second client starts fixes the order in the queue; two
  // clients started together could arrive either way round.
  IncomingRequest first = take_one(*server);
  ASSERT_EQ(first.target(), "/first");
  // The first is still unanswered: the second waits in the queue meanwhile.
  auto second_client =
      std::async(std::launch::async, [port] { return oauth_test::http_get(port, "/second"); });
  IncomingRequest second = take_one(*server);
  ASSERT_EQ(second.target(), "/second");
  // The answers go out in the reverse order of arrival, with different statuses and bodies, so a
  // mix-up of connections would show.
  EXPECT_TRUE(send_response(second, text_answer(200, "for the second")).ok());
  EXPECT_TRUE(send_response(first, text_answer(404, "for the first")).ok());
  const auto first_response = first_client.get();
  const auto second_response = second_client.get();
  EXPECT_EQ(first_response.status, 404);
  EXPECT_EQ(first_response.body, "for the first");
  EXPECT_EQ(second_response.status, 200);
  EXPECT_EQ(second_response.body, "for the second");
  // One answer per request.
  EXPECT_FALSE(send_response(first, text_answer(200, "again")).ok());
}

// The request is destroyed at the closing brace of its block without send_response() having been
// called, and the client still gets a 503 instead of waiting.
TEST(LoopbackHttpServer, ARequestDroppedUnansweredDoesNotHoldItsConnection) {
  auto server = open_on_free_port();
  ASSERT_TRUE(server);
  const auto port = server->port();
  auto client = std::async(std::launch::async,
                           [port] { return oauth_test::http_get(port, "/callback?code=1"); });
  { IncomingRequest dropped = take_one(*server); }
  const auto response = client.get();
  EXPECT_TRUE(response.received);
  EXPECT_EQ(response.status, 503);
}

TEST(LoopbackHttpServer, ReleaseWithRequestsWaitingEndsThemAndFreesThePort) {
  auto server = open_on_free_port();
  ASSERT_TRUE(server);
  const auto port = server->port();
  std::vector<std::future<oauth_test::RawResponse>> clients;
  // Nothing waits for these requests to arrive, so at the release some may be queued, some still
  // connecting and some not yet sent.
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::async(
        std::launch::async, [port] { return oauth_test::http_get(port, "/callback?code=1"); }));
  }
  EXPECT_FALSE(port_is_bindable(port));
  server.reset();
  EXPECT_TRUE(port_is_bindable(port));
  // Whether or not each request was queued in time, none is left hanging:
  // it gets 503 or its connection goes.
  for (auto& client : clients) {
    const auto response = client.get();
    if (response.received) {
      EXPECT_EQ(response.status, 503);
    }
  }
  // With the server gone the connection is refused, which send_raw() reports as a response not
  // received.
  EXPECT_FALSE(oauth_test::http_get(port, "/callback?code=1").received);
}

TEST(LoopbackHttpServer, RequestsTheLibraryCannotParseNeverReachTheQueue) {
  auto server = open_on_free_port();
  ASSERT_TRUE(server);
  const auto port = server->port();
  // The last entry passes its length, 7, because it starts with a zero byte: built from the bare
  // literal, the string would end there and be empty.
  const std::vector<std::string> malformed = {
      "garbage\r\n\r\n",
      "BREW /callback?code=1 HTTP/1.1\r\n\r\n",
      "GET /callback?code=1 HTTP/9.9\r\n\r\n",
      "GET /callback?code=1\r\n\r\n",
      "GET /callback?code=1 HTTP/1.1 extra\r\n\r\n",
      "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
      "GET /callback?code=1 HTTP/1.1\r\nX: " + std::string(9000, 'h') + "\r\n\r\n",
      std::string("\0\xff\xfe\r\n\r\n", 7),
  };
  for (const auto& request : malformed) {
    const auto response = send_raw(port, request);
    // Closing the connection without an answer is accepted too; if there is an answer, it must be
    // an error status.
    if (response.received) {
      EXPECT_GE(response.status, 400) << request.substr(0, 40);
    }
  }
  // Cut off half-way. Once the server has closed such a connection it is
  // done with it; a request it had queued would hold it open for its answer.
  for (const char* unfinished :
       {"GET /callback?code=1 HTT",
        "POST /callback?code=1 HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
        "POST /callback?code=1 HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n"}) {
    EXPECT_TRUE(oauth_test::server_closes_after(port, unfinished)) << unfinished;
  }
  // A zero wait looks at the queue as it stands. The result must be ok but empty: no request got
  // through, and bad input did not put the server into its error state.
  auto waited = wait_request(*server, 0s);
  ASSERT_TRUE(waited.ok());
  EXPECT_FALSE(waited.value().has_value());

  // The server still serves the next well-formed request.
  auto client = std::async(std::launch::async,
                           [port] { return oauth_test::http_get(port, "/callback?code=2"); });
  IncomingRequest request = take_one(*server);
  EXPECT_EQ(request.target(), "/callback?code=2");
  EXPECT_TRUE(send_response(request, text_answer(200, "ok")).ok());
  EXPECT_EQ(client.get().body, "ok");
}

TEST(LoopbackHttpServer, IdleConnectionsDoNotHoldUpTheCallback) {
  auto server = open_on_free_port();
  ASSERT_TRUE(server);
  const auto port = server->port();
  // More than any machine's worth of threads, fewer than the backlog.
  std::vector<platform::UniqueFd> idle;
  // These clients connect and send nothing. Keeping the descriptors in the vector holds the
  // connections open until the test ends; a UniqueFd that went out of scope would close its own.
  for (int i = 0; i < 100; ++i) {
    idle.push_back(oauth_test::connect_idle(port));
    ASSERT_TRUE(idle.back()) << i;
  }
  auto client = std::async(std::launch::async,
                           [port] { return oauth_test::http_get(port, "/callback?code=1"); });
  IncomingRequest request = take_one(*server);
  EXPECT_EQ(request.target(), "/callback?code=1");
  // Taken while the server still held every idle connection open, not once it had dropped them.
  for (const auto& fd : idle) {
    pollfd polled{fd.get(), POLLIN, 0};
    // With a zero timeout, poll returns 0 if there is nothing to read. A connection the server had
    // closed would count as readable, because end of stream is waiting, and give 1.
    EXPECT_EQ(::poll(&polled, 1, 0), 0) << "an idle connection was closed first";
  }
  EXPECT_TRUE(send_response(request, text_answer(200, "ok")).ok());
  EXPECT_EQ(client.get().body, "ok");
}

TEST(LoopbackHttpServer, AFailureToAcceptIsReportedAsTheServersError) {
  auto server = open_on_free_port();
  ASSERT_TRUE(server);
  const int fd = find_listening_socket(server->port());
  ASSERT_GE(fd, 0);
  // A listening socket shut down under the server makes its accept fail.
  ASSERT_EQ(::shutdown(fd, SHUT_RDWR), 0);
  auto waited = wait_request(*server, kWait);
  // Had the wait merely run out, the result would be ok with an empty value, so this tells a
  // reported failure from silence.
  ASSERT_FALSE(waited.ok());
  // The whole message is compared, so its wording and number are part of what the server promises
  // its callers.
  EXPECT_EQ(waited.error(), "The parameter is incorrect. (os error 87)");
  // It stays failed, and releasing it still frees the port.
  EXPECT_FALSE(wait_request(*server, 0s).ok());
  // Read before the reset, since the server object no longer exists afterwards.
  const auto port = server->port();
  server.reset();
  EXPECT_TRUE(port_is_bindable(port));
}

}  // namespace
}  // namespace talvexia
