/*
 * Drives the sign-in callback listener over real loopback sockets, from the ready event with its
 * port to the URL it hands back. Tests that use start_command go through the waiting command as
 * well, while run_listener_directly shows the listener's own outcome. Each test learns the port
 * from events_ before it connects. Time comes from a fake clock that the tests move, except in the
 * one test of the real settings. Most tests end by checking that the port was given back, since a
 * later sign-in needs it.
 */
#include "oauth_server/callback_listener.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/paths.h"
#include "listener_fixture.h"
#include "loopback_test_support.h"
#include "oauth_server/callback_page.h"

namespace talvexia {
namespace {

using namespace std::chrono_literals;
using oauth_test::CallbackListenerTest;
using oauth_test::FakeClock;
using oauth_test::http_get;
using oauth_test::kSafetyLimit;
using oauth_test::port_is_bindable;
using oauth_test::send_raw;

// ---- the round trip ----------------------------------------------------------

TEST_F(CallbackListenerTest, HandsBackTheRedirectUrlAndAnswersWithTheResultPage) {
  auto command = start_command();
  const auto port = events_.port();
  EXPECT_EQ(port, settings_.first_port);
  // Mixes escapes that a decode and re-encode would alter, such as %41, which is a plain A, and
  // the plus sign. The result must match this text byte for byte.
  const std::string target = "/callback?code=4%2F0Ab-x_y&state=St%41te+1&scope=a%20b";
  const auto page = http_get(port, target);
  ASSERT_TRUE(page.received);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.body, callback_page(PageMode::ok).body);

  const auto result = finish(command);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "http://localhost:" + std::to_string(port) + target);

  // The event reached the pages too, with the port as a JSON number.
  test_app_.on_loop([] {});
  // The empty task has passed through the loop first, so an event queued there before it has been
  // delivered by now.
  const auto delivered = test_app_.backend().delivered_events();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].name, "oauth-listener-ready");
  EXPECT_EQ(delivered[0].payload.dump(), std::to_string(port));
  EXPECT_TRUE(oauth_test::wait_until_port_bindable(port));
}

// ---- which requests complete it ------------------------------------------------

TEST_F(CallbackListenerTest, ATargetUnderTheCallbackPathWithAQueryCompletesIt) {
  struct Case {
    std::string target;
    PageMode mode;
  };
  // Two rules are at work. A target completes the wait when it starts with /callback and has a
  // question mark, even with nothing after it. The page is the error page when the text "error="
  // in lower case occurs anywhere in the target: ERROR=denied gives the ok page, while
  // /callback/error=x?a=1 gives the error page although the match lies before the query.
  const std::vector<Case> cases = {
      {"/callback?code=abc&state=xyz", PageMode::ok},
      {"/callback?", PageMode::ok},
      {"/callback?code=abc&state=ERROR=denied", PageMode::ok},
      {"/callback?error=access_denied&state=xyz", PageMode::err},
      {"/callback?state=xyz&error_description=no&error=denied", PageMode::err},
      {"/callbackX?a=1", PageMode::ok},
      {"/callback/deeper/still?a=1", PageMode::ok},
      {"/callback/error=x?a=1", PageMode::err},
      {"/callback%2Fx?code=%E2%9C%93", PageMode::ok},
  };
  // The runs follow one another in one fixture, so the ready event of run i is the one at index i.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [target, mode] = cases[i];
    SCOPED_TRACE(target);
    auto run = run_listener_directly();
    const auto port = events_.port(i);
    // A run after one that has finished starts at the first port again.
    EXPECT_EQ(port, settings_.first_port);
    const auto page = http_get(port, target);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, callback_page(mode).body);
    const auto outcome = run.outcome();
    ASSERT_TRUE(outcome.has_value());
    // An error redirect is still a successful outcome: the URL goes back whole, and whoever asked
    // for it reads the error from it.
    ASSERT_TRUE(outcome->ok()) << outcome->error();
    EXPECT_EQ(outcome->value(), "http://localhost:" + std::to_string(port) + target);
    // Tried once, without waiting: a direct run must have released the port by the time its
    // outcome is there. Tests that go through the command wait for the port instead, because the
    // command's answer may come before the release.
    EXPECT_TRUE(port_is_bindable(port)) << "the server was not released";
  }
}

TEST_F(CallbackListenerTest, OtherTargetsAreAnsweredAndTheListenerGoesOn) {
  auto run = run_listener_directly();
  const auto port = events_.port();
  // The match is on the raw target and is case-sensitive. "/callbac" is one letter short,
  // "/call?back=1" has the question mark too early, and the absolute form begins with "http:", so
  // each gets 404 although some carry a query.
  for (const char* outside : {"/Callback?a=1", "/", "/favicon.ico", "/callbac", "/call?back=1",
                              "/CALLBACK", "http://localhost/callback?a=1", "*"}) {
    SCOPED_TRACE(outside);
    const auto answer = http_get(port, outside);
    ASSERT_TRUE(answer.received);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.headers.at("content-type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(answer.body, "Not Found");
  }
  // No query: the page that forwards the fragment; twice, the listener still waits.
  for (const char* pending : {"/callback", "/callback/more"}) {
    const auto answer = http_get(port, pending);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, callback_page(PageMode::pending).body);
  }
  // The page's forwarded fragment completes it.
  const std::string forwarded = "/callback?access_token=eyJ.a.b&token_type=Bearer&state=s1";
  EXPECT_EQ(http_get(port, forwarded).body, callback_page(PageMode::ok).body);
  const auto outcome = run.outcome();
  ASSERT_TRUE(outcome.has_value() && outcome->ok());
  EXPECT_EQ(outcome->value(), "http://localhost:" + std::to_string(port) + forwarded);
}

TEST_F(CallbackListenerTest, NeitherMethodNorHostNorALostAnswerChangesTheOutcome) {
  struct Case {
    const char* name;
    // The target is filled in later, so all the cases share one target and one expected URL.
    std::string request;  // {T} stands for the target
    bool wait_for_answer;
  };
  // The cases vary what must not matter: the method, a body with a code of its own, the Host
  // header or its absence, and whether the client stays for the answer.
  const std::vector<Case> cases = {
      {"POST with a body",
       "POST {T} HTTP/1.1\r\nHost: localhost\r\nContent-Length: 9\r\n\r\ncode=nope", true},
      {"HEAD", "HEAD {T} HTTP/1.1\r\nHost: localhost\r\n\r\n", true},
      {"through 127.0.0.1", "GET {T} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},
      {"HTTP/1.0 without Host", "GET {T} HTTP/1.0\r\n\r\n", true},
      {"a browser that has gone", "GET {T} HTTP/1.1\r\nHost: localhost\r\n\r\n", false},
  };
  const std::string target = "/callback?code=c0de&state=s7";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto run = run_listener_directly();
    const auto port = events_.port(i);
    const std::string request = fw::replace_all(cases[i].request, "{T}", target);
    if (cases[i].wait_for_answer) {
      // An answer to HEAD carries no body, so send_raw is told not to expect one and the body must
      // be empty.
      const bool head = request.starts_with("HEAD");
      const auto answer = send_raw(port, request, head);
      EXPECT_EQ(answer.status, 200);
      EXPECT_EQ(answer.body, head ? "" : callback_page(PageMode::ok).body);
    } else {
      // The client closes without reading. The outcome must not depend on whether the page could
      // be delivered.
      oauth_test::send_and_close(port, request);
    }
    const auto outcome = run.outcome();
    ASSERT_TRUE(outcome.has_value() && outcome->ok());
    EXPECT_EQ(outcome->value(), "http://localhost:" + std::to_string(port) + target);
  }
}

TEST_F(CallbackListenerTest, RequestsTheServerCannotParseNeverReachTheListener) {
  // Capturing starts before the listener does, so that its first line is included in the
  // comparison below.
  testing::internal::CaptureStdout();
  auto run = run_listener_directly();
  const auto port = events_.port();
  for (const char* broken :
       {"garbage\r\n\r\n", "BREW /callback?code=1 HTTP/1.1\r\n\r\n",
        "GET /callback?code=1 HTTP/1.1 x\r\n\r\n", "GET /callback?code=1 HTTP/2.0\r\n\r\n"}) {
    const auto answer = send_raw(port, broken);
    // The server may close the connection without a word; if it does answer, the status must be
    // 400.
    if (answer.received) {
      EXPECT_EQ(answer.status, 400) << broken;
    }
  }
  // The client leaves in the middle of the request line, so there is no whole request to act on.
  oauth_test::send_and_close(port, "GET /callback?code=1 HT");
  EXPECT_EQ(http_get(port, "/callback?code=fine").status, 200);
  const auto outcome = run.outcome();
  const std::string output = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(outcome.has_value() && outcome->ok());
  EXPECT_EQ(outcome->value(), "http://localhost:" + std::to_string(port) + "/callback?code=fine");
  // Exactly two lines: the four broken requests and the cut-off one leave no trace, although three
  // of them contain a usable callback target.
  EXPECT_EQ(output, "[OAuth Server] Listening on http://localhost:" + std::to_string(port) +
                        "\n[OAuth Server] Received request: /callback\n");
}

// ---- what it writes --------------------------------------------------------------

TEST_F(CallbackListenerTest, PrintsPathsOnlyNeverAQueryOrTheUrl) {
  testing::internal::CaptureStdout();
  auto run = run_listener_directly();
  const auto port = events_.port();
  // The markers stand in queries of both an outside target and the completing one, so that each
  // kind of logging is covered.
  http_get(port, "/favicon.ico?v=SECRET1");
  http_get(port, "/callback");
  http_get(port, "/callback?code=SECRET2&state=SECRET3");
  const auto outcome = run.outcome();
  const std::string output = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(outcome.has_value() && outcome->ok());
  const std::string p = std::to_string(port);
  EXPECT_EQ(output, "[OAuth Server] Listening on http://localhost:" + p +
                        "\n"
                        "[OAuth Server] Received request: /favicon.ico\n"
                        "[OAuth Server] Received request: /callback\n"
                        "[OAuth Server] Received request: /callback\n");
  // Follows from the exact comparison above, but still guards the rule if the expected lines are
  // ever edited.
  EXPECT_EQ(output.find("SECRET"), std::string::npos);
}

// ---- ports -----------------------------------------------------------------------

TEST_F(CallbackListenerTest, SkipsPortsThatOthersHold) {
  // Held on the loopback address and on every address: either blocks.
  oauth_test::PortHolder first(port(0));
  // A listener bound to every address also covers loopback, so this port must be skipped like its
  // neighbours.
  oauth_test::PortHolder second(port(1), "0.0.0.0");
  oauth_test::PortHolder third(port(2));
  // Without all three held the expected port would not be the fourth, and the check below would
  // prove nothing.
  ASSERT_TRUE(first.holds() && second.holds() && third.holds());
  auto command = start_command();
  EXPECT_EQ(events_.port(), port(3));
  EXPECT_TRUE(http_get(port(3), "/callback?code=1").received);
  const auto result = finish(command);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "http://localhost:" + std::to_string(port(3)) + "/callback?code=1");
  EXPECT_TRUE(oauth_test::wait_until_port_bindable(port(3)));
}

TEST_F(CallbackListenerTest, WithEveryPortHeldItRejectsAtOnceSilently) {
  std::vector<oauth_test::PortHolder> holders;
  // Whether each holder really got its port is not checked: a port that another process has is
  // just as unavailable to the listener.
  for (unsigned i = 0; i < 10; ++i) holders.emplace_back(port(i));
  testing::internal::CaptureStdout();
  auto command = start_command();
  const auto result = finish(command);
  const std::string output = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(result.ok());
  // The message names the first and last port tried, here port(0) and port(9).
  EXPECT_EQ(result.error(), "No free localhost port in " + std::to_string(port(0)) + "-" +
                                std::to_string(port(9)) + " for the sign-in callback");
  EXPECT_EQ(output, "");
  // One pass through the loop gives an event sent by mistake the chance to arrive before both
  // lists are checked to be empty.
  test_app_.on_loop([] {});
  EXPECT_TRUE(events_.payloads().empty());
  EXPECT_TRUE(test_app_.backend().delivered_events().empty());
}

// The real settings (ports 3000 to 3009, the steady clock), through the
// command's own entry point. One test, so that no parallel run of this suite
// holds those ports meanwhile.
TEST_F(CallbackListenerTest, TheCommandUsesPortsThreeThousandToThreeThousandNine) {
  // Two futures, because the call's answer and the return of the command's body are separate
  // moments, and the test depends on telling them apart.
  struct Started {
    std::future<fw::Result<fw::Json>> answered;
    std::future<void> returned;  // the command's body has given its thread back
  };
  const auto call_command = [this] {
    // Shared, because the thread is detached and the answer can come after both call_command and
    // that thread have ended; the responder's copy keeps the promise alive until then.
    auto answer = std::make_shared<std::promise<fw::Result<fw::Json>>>();
    auto returned = std::make_shared<std::promise<void>>();
    // Both futures are taken before the thread starts, so the thread can finish at any time
    // without a race for them.
    Started started{answer->get_future(), returned->get_future()};
    std::thread([app = test_app_.app(), answer, returned] {
      fw::CommandCall call;
      call.name = "wait_for_oauth_callback";
      call.app = app;
      call.responder = fw::CommandResponder(
          [answer](fw::Result<fw::Json> reply) { answer->set_value(std::move(reply)); });
      answer_wait_for_oauth_callback(call);
      // Set after the body has returned, whether or not the call has been answered by then.
      returned->set_value();
    }).detach();
    return started;
  };

  {
    // Whatever this machine already holds there stays held; the rest we hold.
    std::vector<oauth_test::PortHolder> holders;
    // The holders live until the end of this block, which frees the ports for the second half of
    // the test.
    for (std::uint16_t p = 3000; p <= 3009; ++p) holders.emplace_back(p);
    auto started = call_command();
    ASSERT_EQ(started.answered.wait_for(kSafetyLimit), std::future_status::ready);
    const auto reply = started.answered.get();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "No free localhost port in 3000-3009 for the sign-in callback");
  }

  // Tested after the holders are gone, so a port still taken belongs to someone else and the rest
  // cannot run here.
  if (!port_is_bindable(3000)) GTEST_SKIP() << "port 3000 is taken on this machine";
  auto started = call_command();
  const auto port = events_.port();
  EXPECT_EQ(port, 3000);
  // No thread waits for the browser: the body has returned, the call is still open.
  ASSERT_EQ(started.returned.wait_for(kSafetyLimit), std::future_status::ready);
  // A wait of zero only asks: no redirect has come yet, so there must be no answer.
  EXPECT_EQ(started.answered.wait_for(0s), std::future_status::timeout);
  EXPECT_TRUE(http_get(port, "/callback?code=1&state=2").received);
  ASSERT_EQ(started.answered.wait_for(kSafetyLimit), std::future_status::ready);
  const auto reply = started.answered.get();
  ASSERT_TRUE(reply.ok()) << reply.error();
  // The command's reply is the URL as a plain JSON string, not an object around it.
  EXPECT_EQ(reply.value(), fw::Json("http://localhost:3000/callback?code=1&state=2"));
  EXPECT_TRUE(oauth_test::wait_until_port_bindable(port));
}

TEST_F(CallbackListenerTest, TwoCallsAtOnceBindTwoPortsAndEndIndependently) {
  auto first = start_command();
  // Waiting for the first ready event before the second call makes the ports predictable: the
  // first call already holds port(0), so the second must move on to port(1).
  const auto first_port = events_.port(0);
  auto second = start_command();
  const auto second_port = events_.port(1);
  EXPECT_EQ(first_port, port(0));
  EXPECT_EQ(second_port, port(1));
  // Finished in the other order.
  EXPECT_TRUE(http_get(second_port, "/callback?call=2").received);
  // The second call ends while the first is still waiting, so neither a shared result nor a shared
  // stop signal would pass this test.
  const auto second_result = finish(second);
  EXPECT_TRUE(http_get(first_port, "/callback?call=1").received);
  const auto first_result = finish(first);
  ASSERT_TRUE(first_result.ok() && second_result.ok());
  EXPECT_EQ(first_result.value(),
            "http://localhost:" + std::to_string(first_port) + "/callback?call=1");
  EXPECT_EQ(second_result.value(),
            "http://localhost:" + std::to_string(second_port) + "/callback?call=2");
  test_app_.on_loop([] {});
  // One event per call, each delivered to the pages.
  EXPECT_EQ(test_app_.backend().delivered_events().size(), 2u);
  EXPECT_TRUE(oauth_test::wait_until_port_bindable(first_port));
  EXPECT_TRUE(oauth_test::wait_until_port_bindable(second_port));
}

// ---- time limits -------------------------------------------------------------------

TEST_F(CallbackListenerTest, ExactlyThreeHundredSecondsIsNotYetTooLate) {
  // The listener's limit is passed only beyond 300 s, whereas the channel's deadline is already
  // passed when the clock reads it.
  auto run = run_listener_directly();
  const auto port = events_.port();
  // Only the listener reads this clock. Its first read is its start; two
  // reads at 300 s mean it tested the limit there and went back to waiting.
  ASSERT_TRUE(clock_->wait_for_reads(1));
  const auto mark = clock_->set(300s);
  ASSERT_TRUE(clock_->wait_for_reads(mark + 2));
  // The clock still stands at 300 s here, so this redirect arrives at the last moment that counts.
  const auto page = http_get(port, "/callback?code=late");
  EXPECT_EQ(page.status, 200);
  const auto outcome = run.outcome();
  ASSERT_TRUE(outcome.has_value() && outcome->ok());
  EXPECT_EQ(outcome->value(), "http://localhost:" + std::to_string(port) + "/callback?code=late");
}

TEST_F(CallbackListenerTest, PastThreeHundredSecondsItTimesOutAndReleasesThePort) {
  auto run = run_listener_directly();
  const auto port = events_.port();
  ASSERT_TRUE(clock_->wait_for_reads(1));  // the listener's start
  http_get(port, "/callback");             // a pending page does not stop the clock
  // One nanosecond past the limit is enough. The start had to be read at zero first; otherwise the
  // listener would count its 300 s from this later time.
  clock_->set(300s + 1ns);
  const auto outcome = run.outcome();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error(), "OAuth callback timed out");
  EXPECT_TRUE(port_is_bindable(port));
  // The port is not merely bindable: a redirect that comes now finds nobody to answer it.
  EXPECT_FALSE(http_get(port, "/callback?code=1").received);
}

TEST_F(CallbackListenerTest,
       WhenTheCommandDeadlinePassesFirstTheListenerStillAnswersALateRedirect) {
  // The listener's clock starts 20 s after the command's, so at 310 s the
  // command has given up while the listener is at 290 s.
  events_.on_event([this] {
    // The hook runs at the ready event and must be installed before the command starts. It holds
    // things up until the command has noted its own start, so that the clock moves between the two
    // starts.
    std::thread::id command_thread;
    for (;;) {
      {
        std::lock_guard lock(command_thread_mutex_);
        command_thread = command_thread_;
      }
      // A default id means that the command's thread has not made itself known yet. The lock is
      // dropped before yielding, so that thread can get in to write it.
      if (command_thread != std::thread::id()) break;
      std::this_thread::yield();
    }
    // The command reads the clock at 0 s and so has its deadline at 310 s. Moving the clock before
    // that read would shift both limits together, and they would no longer pass in the wanted
    // order.
    ASSERT_TRUE(clock_->wait_for_read_by(command_thread));
    clock_->set(20s);
  });
  auto command = start_command();
  const auto port = events_.port();
  // For the command this is exactly its deadline, which counts as passed. The listener started at
  // 20 s and would go on until just after 320 s.
  clock_->set(310s);
  const auto result = finish(command);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "OAuth callback timed out");

  // The command has already been refused, but the browser still gets the normal page, and this
  // redirect is what ends the listener and frees the port.
  const auto page = http_get(port, "/callback?code=too-late");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, callback_page(PageMode::ok).body);
  EXPECT_TRUE(oauth_test::wait_until_port_bindable(port));
}

// ---- the server failing ---------------------------------------------------------------

TEST_F(CallbackListenerTest, AServerErrorEndsTheListenerWithItsText) {
  auto run = run_listener_directly();
  const auto port = events_.port();
  // The listener runs in this process, so its socket can be found among the process's own
  // descriptors.
  const int fd = oauth_test::find_listening_socket(port);
  ASSERT_GE(fd, 0);
  // Shutting the socket down makes accepting fail but leaves the descriptor open, so closing it
  // remains the listener's task.
  ASSERT_EQ(::shutdown(fd, SHUT_RDWR), 0);
  const auto outcome = run.outcome();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error(), "Server error: The parameter is incorrect. (os error 87)");
  // The failing path must release the port as well, and by the time the outcome is there.
  EXPECT_TRUE(port_is_bindable(port));
}

}  // namespace
}  // namespace talvexia
