// Whole exchanges of the http plugin, made as the page makes them (through
// the bridge and its capability check) against local test servers: what is
// sent and answered arrives intact, large bodies stream, cancelling stops the
// transfer, and nothing outside the scope is ever contacted.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "config/app_context.h"
#include "framework/plugins/base64_bytes.h"
#include "framework/plugins/http_plugin.h"
#include "framework/plugins/plugins.h"
#include "framework/runtime.h"
#include "http_plugin/test_server.h"
#include "support/headless_backend.h"

namespace {

using http_testing::SilentServer;
using http_testing::TestServer;
using testing_support::TestApp;

// A guard against a hang, never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(60);

// Builds an app whose one registered plugin is the http plugin, with `scope` put in place of
// whatever the context held under "http". Callers pass URL patterns in braces, which become a JSON
// array, even for a single pattern. The limits are fixed when the plugin is made, so a test that
// needs other limits needs another app.
std::unique_ptr<TestApp> app_with_scope(fw::Json scope, fw::HttpLimits limits = {}) {
  // Static, so that the table outlives every app returned from here.
  static const fw::AssetTable no_assets{};
  auto context = talvexia::build_app_context(no_assets);
  context.capabilities.scopes["http"] = std::move(scope);
  fw::AppBuilder builder;
  fw::register_plugin(builder, fw::make_http_plugin(limits));
  return std::make_unique<TestApp>(std::move(builder), std::move(context));
}

// The pattern starts with the server's own origin, so another test server stays outside the scope
// unless its pattern is added too. The default path takes in all of this server.
std::string pattern_for(const TestServer& server, const std::string& path = "/**") {
  return server.origin() + path;
}

// What the page ends up with after one whole exchange. largest_piece is the decoded size of the
// biggest single fetch_read_body answer, not of its Base64 text.
struct PageResponse {
  long status = 0;
  std::string status_text;
  std::string url;
  fw::Json headers;
  std::string body;
  std::size_t largest_piece = 0;
};

// Goes in by the page's entry, so the capability check and argument reading run as they do for a
// real page. A refusal comes back as the Result's error text.
fw::Result<fw::Json> call(TestApp& app, const std::string& command, fw::Json args) {
  return app.call_from_page("plugin:http|" + command, std::move(args));
}

std::string header(const fw::Json& headers, std::string_view name) {
  for (const auto& pair : headers) {
    std::string key = pair[0].get<std::string>();
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char above 0x7F may be.
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) return pair[1].get<std::string>();
  }
  return "<none>";
}

// Asks for pieces until one is marked done. The first failed call ends the loop with its error,
// and the bytes collected so far are dropped. `largest` is raised, never reset, so the caller must
// start it at a sensible value.
fw::Result<std::string> read_whole_body(TestApp& app, const fw::Json& body_rid,
                                        std::size_t* largest = nullptr) {
  std::string body;
  for (;;) {
    auto piece = call(app, "fetch_read_body", {{"rid", body_rid}});
    if (!piece) return std::move(piece).take_error();
    auto bytes = fw::decode_base64(piece.value()["data"].get<std::string>());
    if (!bytes) return fw::make_error("the piece is not Base64");
    if (largest) *largest = std::max(*largest, bytes->size());
    body.append(bytes->begin(), bytes->end());
    // Looked at after the append, because the piece marked done may still carry bytes.
    if (piece.value()["done"].get<bool>()) return body;
  }
}

// fetch, fetch_send and fetch_read_body to the end, as the page's fetch does.
fw::Result<PageResponse> page_fetch(TestApp& app, fw::Json config) {
  // The id given here names the request and is what fetch_send and fetch_cancel take. The first
  // step to fail ends the exchange with its own error, so a test can't tell from the Result alone
  // which step it was.
  auto rid = call(app, "fetch", {{"clientConfig", std::move(config)}});
  if (!rid) return std::move(rid).take_error();
  auto head = call(app, "fetch_send", {{"rid", rid.value()}});
  if (!head) return std::move(head).take_error();
  PageResponse response;
  response.status = head.value()["status"].get<long>();
  response.status_text = head.value()["statusText"].get<std::string>();
  response.url = head.value()["url"].get<std::string>();
  response.headers = head.value()["headers"];
  // The body is read under the id that came with the head, not under the one that fetch returned.
  auto body = read_whole_body(app, head.value()["rid"], &response.largest_piece);
  if (!body) return std::move(body).take_error();
  response.body = std::move(body.value());
  return response;
}

// Repeatable bytes: the standard fixes the output of mt19937, so a size and a seed give the same
// text on each run. Zero bytes and bytes that aren't valid UTF-8 turn up in it, which shows up any
// step that treats a body as text.
std::string binary_text(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, '\0');
  for (auto& c : text) c = static_cast<char>(random() & 0xFF);
  return text;
}

// The page's header list: [[name, value], ...].
fw::Json header_list(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  // Starts as an explicit array so that an empty list stays [] and doesn't become null.
  fw::Json list = fw::Json::array();
  for (const auto& [name, value] : pairs) list.push_back(fw::Json::array({name, value}));
  return list;
}

// Request bodies cross the bridge as Base64 in the `data` field, so tests wrap their plain text
// with this.
std::string b64(const std::string& text) {
  return fw::encode_base64(std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(HttpExchange, CarriesMethodHeadersBodyAndTheAnswerIntact) {
  struct Seen {
    std::string method, body, content_type, version, expect;
  };
  // Filled on the server's thread and read on the test's. A second set_value would throw, so the
  // handler counts on the request arriving once.
  std::promise<Seen> seen;
  // The length is given because the literal holds a zero byte, where a plain conversion would
  // stop: 7 characters of JSON, then 0x00, 0xFF and 0x01 make 10.
  const std::string request_body = std::string("{\"a\":1}\0\xff\x01", 10);
  const std::string answer_body = binary_text(3000, 7);
  TestServer server([&](httplib::Server& http) {
    http.Put("/api/items/3", [&](const httplib::Request& request, httplib::Response& response) {
      seen.set_value({request.method, request.body, request.get_header_value("Content-Type"),
                      request.get_header_value("X-Client-Version"),
                      request.has_header("Expect") ? "present" : "absent"});
      response.status = 201;
      response.set_header("X-Reply", "first");
      // The same name twice on purpose: both values must reach the page as separate pairs, neither
      // merged nor overwritten.
      response.set_header("Set-Cookie", "a=1");
      response.set_header("Set-Cookie", "b=2");
      response.set_content(answer_body, "application/octet-stream");
    });
  });
  auto app = app_with_scope({pattern_for(server, "/api/**")});

  auto response =
      page_fetch(*app, {{"method", "put"},
                        {"url", server.origin() + "/api/items/3"},
                        {"headers", header_list({{"Content-Type", "application/json"},
                                                 {"X-Client-Version", " windows/1.6.19 "}})},
                        {"data", b64(request_body)}});
  ASSERT_TRUE(response.ok()) << response.error();
  auto request = seen.get_future().get();
  // The page wrote "put"; the method goes out in capitals.
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.body, request_body);
  EXPECT_EQ(request.content_type, "application/json");
  // The page's value had a blank at either end, and neither is part of what the server reads.
  EXPECT_EQ(request.version, "windows/1.6.19");
  EXPECT_EQ(request.expect, "absent");

  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->status_text, "Created");
  EXPECT_EQ(response->url, server.origin() + "/api/items/3");
  EXPECT_EQ(header(response->headers, "x-reply"), "first");
  // Counted by hand, since header() stops at the first match and would not notice a lost second
  // cookie.
  int cookies = 0;
  for (const auto& pair : response->headers) cookies += pair[0] == "Set-Cookie";
  EXPECT_EQ(cookies, 2);
  EXPECT_EQ(response->body, answer_body);
}

// The page sends a body but no headers, so a Content-Type seen by the server would have been added
// on the way. The 404 must come back as an ok Result with its status and body: an error status is
// an answer, not a failed exchange.
TEST(HttpExchange, SendsNoContentTypeThePageDidNotSetAndAnswersErrorsAsResponses) {
  std::promise<std::string> content_type;
  TestServer server([&](httplib::Server& http) {
    http.Post("/form", [&](const httplib::Request& request, httplib::Response& response) {
      content_type.set_value(
          request.has_header("Content-Type") ? request.get_header_value("Content-Type") : "none");
      response.status = 404;
      response.set_content("{\"detail\":\"gone\"}", "application/json");
    });
  });
  auto app = app_with_scope({pattern_for(server)});
  auto response = page_fetch(
      *app, {{"method", "POST"}, {"url", server.origin() + "/form"}, {"data", b64("x=1")}});
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(content_type.get_future().get(), "none");
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, "{\"detail\":\"gone\"}");
}

TEST(HttpExchange, StreamsALargeBodyIntactInBoundedPieces) {
  // 9 MiB and 123 bytes, 9437307 in all. The odd tail makes the last write a short one: 94 writes
  // of 100000 bytes, then 37307.
  const std::string large = binary_text(9 * 1024 * 1024 + 123, 11);
  TestServer server([&](httplib::Server& http) {
    http.Get("/large", [&](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
            // `offset` is the count of bytes written so far. Once it reaches the end, done()
            // closes the chunked body; without it the client would go on waiting for more.
            if (offset >= large.size()) {
              sink.done();
              return true;
            }
            const auto n = std::min<std::size_t>(100000, large.size() - offset);
            return sink.write(large.data() + offset, n);
          });
    });
  });
  auto app = app_with_scope({pattern_for(server)});
  auto response = page_fetch(*app, {{"url", server.origin() + "/large"}});
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 200);
  ASSERT_EQ(response->body.size(), large.size());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two bodies of 9 MiB.
  EXPECT_TRUE(response->body == large);
  // The app was built with default limits, so a default HttpLimits holds the bound that applied to
  // it.
  EXPECT_LE(response->largest_piece, fw::HttpLimits{}.chunk_bytes);
}

TEST(HttpExchange, ABodyOverTheLimitFailsClearly) {
  TestServer server([](httplib::Server& http) {
    http.Get("/big", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(5000, 'x'), "text/plain");
    });
  });
  fw::HttpLimits limits;
  // The server answers with 5000 bytes against this limit of 1000. The test takes the error from
  // page_fetch as a whole, so it doesn't fix whether the limit trips at the head or while the body
  // is read.
  limits.max_body_bytes = 1000;
  auto app = app_with_scope({pattern_for(server)}, limits);
  auto response = page_fetch(*app, {{"url", server.origin() + "/big"}});
  ASSERT_FALSE(response.ok());
  EXPECT_NE(response.error().find("the response body is larger than 1000 bytes"), std::string::npos)
      << response.error();
}

TEST(HttpExchange, CancellingTheBodyStopsTheTransfer) {
  std::promise<bool> stream_ended;  // false: the client went away
  // Declared after the promise and before the app. Locals go in reverse order, so the app ends
  // first, then the server, and the promise its callback sets is still there.
  TestServer server([&](httplib::Server& http) {
    http.Get("/endless", [&](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/octet-stream",
          [](std::size_t, httplib::DataSink& sink) {
            static const std::string piece(64 * 1024, 'e');
            // A write to a client that has gone returns false, which ends the provider. The
            // callback below then gets success == false.
            return sink.write(piece.data(), piece.size());
          },
          [&](bool success) { stream_ended.set_value(success); });
    });
  });
  auto app = app_with_scope({pattern_for(server)});
  auto rid = call(*app, "fetch", {{"clientConfig", {{"url", server.origin() + "/endless"}}}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  auto head = call(*app, "fetch_send", {{"rid", rid.value()}});
  ASSERT_TRUE(head.ok()) << head.error();
  const auto body_rid = head.value()["rid"];
  auto piece = call(*app, "fetch_read_body", {{"rid", body_rid}});
  ASSERT_TRUE(piece.ok()) << piece.error();
  // The body has no end, so a first piece marked done would mean that the stream was cut.
  EXPECT_FALSE(piece.value()["done"].get<bool>());

  ASSERT_TRUE(call(*app, "fetch_cancel_body", {{"rid", body_rid}}).ok());
  auto ended = stream_ended.get_future();
  ASSERT_EQ(ended.wait_for(kPatience), std::future_status::ready) << "the server kept sending";
  EXPECT_FALSE(ended.get());
  // Cancelling also gives up the id: a later read is refused as for an unknown resource. dump()
  // writes the id as JSON, so for an id of 7 the text is "resource id 7 is invalid".
  auto after = call(*app, "fetch_read_body", {{"rid", body_rid}});
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "resource id " + body_rid.dump() + " is invalid");
}

TEST(HttpExchange, CancellingWhileWaitingForTheHeadRejectsTheSend) {
  std::promise<void> arrived;
  std::promise<void> release;
  auto released = release.get_future().share();
  TestServer server([&](httplib::Server& http) {
    http.Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
      arrived.set_value();
      released.wait();
      response.set_content("late", "text/plain");
    });
  });
  // The handler is let go before the server stops, whatever the test found.
  struct Gate {
    std::promise<void>& release;
    ~Gate() { release.set_value(); }
  } gate{release};
  auto app = app_with_scope({pattern_for(server)});
  auto rid = call(*app, "fetch", {{"clientConfig", {{"url", server.origin() + "/slow"}}}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  // On a thread of its own, because the call doesn't return until the head arrives or the request
  // ends, and the test has to cancel in between.
  auto send = std::async(std::launch::async, [&] {
    return call(*app, "fetch_send", {{"rid", rid.value()}});
  });
  // The cancel must hit a request that the server already holds. Without this wait it could come
  // before the request was sent, and the test would cover another case.
  ASSERT_EQ(arrived.get_future().wait_for(kPatience), std::future_status::ready);

  ASSERT_TRUE(call(*app, "fetch_cancel", {{"rid", rid.value()}}).ok());
  // The handler is still held at this point, so the send has to end without an answer from it.
  ASSERT_EQ(send.wait_for(kPatience), std::future_status::ready);
  auto head = send.get();
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error(), "Request cancelled");
  // Cancelling again, after the end, is no error.
  EXPECT_TRUE(call(*app, "fetch_cancel", {{"rid", rid.value()}}).ok());
}

TEST(HttpExchange, ARefusedRequestReachesNobody) {
  TestServer server([](httplib::Server& http) {
    // Answers a GET on any path, so a request that slipped through would succeed and be recorded.
    http.Get(".*", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("hi", "text/plain");
    });
  });
  auto app = app_with_scope({pattern_for(server, "/api/**")});
  const std::string port = std::to_string(server.port());
  const std::string refused[] = {
      server.origin() + "/private",                       // outside the pattern's path
      server.origin() + "/api/../private",                // back out of it
      "http://localhost:" + port + "/api/x",              // another name for the host
      "http://user@127.0.0.1:" + port + "/api/x",         // user information
      "http://127.0.0.1:" + port + "\\@127.0.0.1/api/x",  // a backslash
      "https://127.0.0.1:" + port + "/api/x",             // another scheme
  };
  for (const auto& url : refused) {
    // The refusal has to come from fetch itself, before there is an id to send with.
    auto rid = call(*app, "fetch", {{"clientConfig", {{"url", url}}}});
    EXPECT_FALSE(rid.ok()) << url;
  }
  // From a window that the capability set does not know, nothing runs at all.
  auto foreign = app->call_from_page(
      "plugin:http|fetch", {{"clientConfig", {{"url", server.origin() + "/api/x"}}}}, "intruder");
  // The URL here is inside the scope; the window label "intruder" is the one thing wrong with the
  // call.
  EXPECT_FALSE(foreign.ok());
  EXPECT_TRUE(server.requests().empty());

  // The same server, inside the scope, is reached.
  auto allowed = page_fetch(*app, {{"url", server.origin() + "/api/x"}});
  ASSERT_TRUE(allowed.ok()) << allowed.error();
  // Exactly one request also shows that none of the refused ones arrived late. It is an ASSERT
  // because the next line reads element 0.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/api/x");
}

TEST(HttpExchange, FollowsRedirectsInsideTheScopeOnly) {
  // Comes before `inside`, whose /away handler uses its origin by reference, and so outlives it.
  TestServer outside([](httplib::Server& http) {
    http.Get(".*", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("no", "text/plain");
    });
  });
  std::promise<std::string> final_request;
  TestServer inside([&](httplib::Server& http) {
    // The chain runs POST /start, 303 to /step?from=start, 302 to /final. The 303 turns the POST
    // into a GET, and the relative Location is resolved against the server's own origin.
    http.Post("/start", [](const httplib::Request&, httplib::Response& response) {
      response.status = 303;
      response.set_header("Location", "/step?from=start");
    });
    http.Get("/step", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/final", 302);
    });
    http.Get("/final", [&](const httplib::Request& request, httplib::Response& response) {
      final_request.set_value(request.method + " " + request.get_header_value("Authorization"));
      response.set_content("arrived", "text/plain");
    });
    http.Get("/away", [&](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(outside.origin() + "/stolen", 307);
    });
    http.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/loop", 302);
    });
  });
  auto app = app_with_scope({pattern_for(inside)});

  auto followed = page_fetch(*app, {{"method", "POST"},
                                    {"url", inside.origin() + "/start"},
                                    {"headers", header_list({{"Authorization", "Bearer t"}})},
                                    {"data", b64("{}")}});
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->url, inside.origin() + "/final");
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(final_request.get_future().get(), "GET Bearer t");  // same origin: the credentials stay

  // The scope is checked again for the redirect's target: the first URL is allowed, the second
  // isn't, and the error names the second.
  auto away = page_fetch(*app, {{"url", inside.origin() + "/away"}});
  ASSERT_FALSE(away.ok());
  EXPECT_EQ(away.error(),
            "url not allowed on the configured scope: " + outside.origin() + "/stolen");
  EXPECT_TRUE(outside.requests().empty());

  // With no redirects allowed the 307 itself is the answer. The page may read where it points,
  // though the target is outside the scope, because nothing is fetched from there.
  auto as_is = page_fetch(*app, {{"url", inside.origin() + "/away"}, {"maxRedirections", 0}});
  ASSERT_TRUE(as_is.ok()) << as_is.error();
  EXPECT_EQ(as_is->status, 307);
  EXPECT_EQ(header(as_is->headers, "location"), outside.origin() + "/stolen");

  // /loop points to itself, so no number of steps would reach an end; the limit of 3 turns it into
  // an error.
  auto loop = page_fetch(*app, {{"url", inside.origin() + "/loop"}, {"maxRedirections", 3}});
  ASSERT_FALSE(loop.ok());
  EXPECT_NE(loop.error().find("too many redirects"), std::string::npos) << loop.error();
  EXPECT_TRUE(outside.requests().empty());
}

TEST(HttpExchange, RefusesHeadersAndBodiesThatWouldChangeTheRequest) {
  TestServer server([](httplib::Server& http) {
    http.Get(".*", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("hi", "text/plain");
    });
  });
  auto app = app_with_scope({pattern_for(server)});
  const std::string url = server.origin() + "/x";
  // A client configuration and a part of the refusal it must give. The line break case would add a
  // second Host line if the value were written out as it stands. "content-length" shows that the
  // check on names ignores case. The fw::Json{{"X-A", "1"}} case is an object, where a list of
  // pairs is asked for.
  const std::pair<fw::Json, std::string> refused[] = {
      {{{"url", url}, {"headers", header_list({{"Host", "evil.test"}})}},
       "`Host`, which the page cannot set"},
      {{{"url", url}, {"headers", header_list({{"X-A", "1\r\nHost: evil.test"}})}}, "line break"},
      {{{"url", url}, {"headers", header_list({{"Bad Name", "1"}})}}, "not a header name"},
      {{{"url", url}, {"headers", header_list({{"content-length", "0"}})}},
       "which the page cannot set"},
      {{{"url", url}, {"headers", header_list({{"Proxy-Authorization", "x"}})}},
       "which the page cannot set"},
      {{{"url", url}, {"headers", fw::Json{{"X-A", "1"}}}}, "list of [name, value] pairs"},
      {{{"url", url}, {"method", "GET"}, {"data", b64("body")}}, "cannot go with a GET request"},
      {{{"url", url}, {"method", "trace"}}, "TRACE is not allowed"},
      {{{"url", url}, {"method", "GE T"}}, "not a valid HTTP method"},
      {{{"url", url}, {"method", "POST"}, {"data", "not base64!"}}, "must be Base64 text"},
  };
  for (const auto& [config, reason] : refused) {
    auto rid = call(*app, "fetch", {{"clientConfig", config}});
    ASSERT_FALSE(rid.ok()) << config.dump();
    EXPECT_NE(rid.error().find(reason), std::string::npos) << config.dump() << ": " << rid.error();
  }
  // Refused while the arguments are read, so not even a request without the offending part went
  // out.
  EXPECT_TRUE(server.requests().empty());
}

// ---- slow and silent servers ---------------------------------------------------------

// Waits, within the patience, until `done` holds.
template <class Check>
bool eventually(Check done) {
  // The condition is tested before the clock, so one that already holds returns at once, and it
  // gets one more try after the last sleep. The steady clock keeps a change of the system time
  // from cutting the wait short or drawing it out.
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(HttpExchange, RequestsToASilentServerHoldNoWorkerOfTheRunTime) {
  SilentServer silent;
  TestServer answering([](httplib::Server& http) {
    http.Get("/now", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("now", "text/plain");
    });
  });
  auto app = app_with_scope({pattern_for(answering), silent.origin() + "/**"});
  // More than the run time has workers.
  const unsigned hung = std::max(4u, std::thread::hardware_concurrency()) + 4;
  std::vector<fw::Json> rids;
  std::vector<std::future<fw::Result<fw::Json>>> sends;
  // With 8 hardware threads this makes 12 requests. hardware_concurrency() may return 0, and then
  // the floor of 4 gives 8.
  for (unsigned i = 0; i < hung; ++i) {
    auto rid = call(*app, "fetch", {{"clientConfig", {{"url", silent.origin() + "/hang"}}}});
    ASSERT_TRUE(rid.ok()) << rid.error();
    rids.push_back(rid.value());
    // The id is copied because `rid` ends with this turn of the loop, while the app is taken by
    // reference. `sends` is declared after the app, and futures from std::async wait in their
    // destructors, so the calls end before the app does.
    sends.push_back(std::async(std::launch::async, [&app, id = rid.value()] {
      return call(*app, "fetch_send", {{"rid", id}});
    }));
  }
  // All of them must be connected at the same time before the checks below mean anything; if some
  // were still queued for a worker, the count would stay short.
  EXPECT_TRUE(eventually([&] { return silent.accepted() == hung; })) << silent.accepted();

  // A task on the shared run time and another request both go through meanwhile.
  auto ran = std::make_shared<std::promise<void>>();
  // The task shares ownership of the promise, so it can still set it if it runs after the test has
  // given up waiting.
  fw::spawn_task([ran] { ran->set_value(); });
  EXPECT_EQ(ran->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto other = std::async(std::launch::async,
                          [&] { return page_fetch(*app, {{"url", answering.origin() + "/now"}}); });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto response = other.get();
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->body, "now");

  // All are cancelled before the first is waited for, and each send must then report the cancel,
  // not a time-out.
  for (const auto& rid : rids) EXPECT_TRUE(call(*app, "fetch_cancel", {{"rid", rid}}).ok());
  for (auto& send : sends) {
    ASSERT_EQ(send.wait_for(kPatience), std::future_status::ready);
    auto head = send.get();
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.error(), "Request cancelled");
  }
}

TEST(HttpExchange, AStalledOrTricklingServerRunsIntoTheTimeOuts) {
  SilentServer silent;
  std::atomic<bool> stop_trickling{false};
  TestServer trickling([&](httplib::Server& http) {
    http.Get("/trickle", [&](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
        // One byte a fifth of a second, until the client gives up.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return !stop_trickling && sink.write("x", 1);
      });
    });
  });
  // Declared after the server, so it is destroyed before it on any way out of the test. The
  // handler then sees the flag and returns false, and the server isn't left stopping with a
  // handler that trickles on.
  struct StopTrickling {
    std::atomic<bool>& stop;
    ~StopTrickling() { stop = true; }
  } stop_guard{stop_trickling};

  // Fewer than 100 bytes a second for one second ends the transfer. The trickling server sends one
  // byte per 200 ms, about 5 a second, so its steady trickle doesn't save it.
  fw::HttpLimits slow_is_too_slow;
  slow_is_too_slow.low_speed_bytes_per_second = 100;
  slow_is_too_slow.low_speed_seconds = 1;
  // No rate is below 0, so the low-speed rule can't trip here and the whole-time limit of 300 ms
  // has to end the transfer. A byte that arrives must not start that time again.
  fw::HttpLimits short_total;
  short_total.low_speed_bytes_per_second = 0;
  short_total.total_timeout_ms = 300;
  struct Case {
    const char* what;
    fw::HttpLimits limits;
    std::string url;
    std::string failure;
  };
  const Case cases[] = {
      {"silent, low speed", slow_is_too_slow, silent.origin() + "/x", "Operation too slow"},
      {"trickling, low speed", slow_is_too_slow, trickling.origin() + "/trickle",
       "Operation too slow"},
      {"silent, whole time", short_total, silent.origin() + "/x", "timed out"},
      {"trickling, whole time", short_total, trickling.origin() + "/trickle", "timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = app_with_scope({pattern_for(trickling), silent.origin() + "/**"}, c.limits);
    // Run aside so that a time-out that never trips shows as a failed wait with its own message.
    auto fetched =
        std::async(std::launch::async, [&] { return page_fetch(*app, {{"url", c.url}}); });
    ASSERT_EQ(fetched.wait_for(kPatience), std::future_status::ready) << "no time-out tripped";
    auto response = fetched.get();
    ASSERT_FALSE(response.ok());
    EXPECT_NE(response.error().find(c.failure), std::string::npos) << response.error();
    EXPECT_NE(response.error().find("error sending request for url (" + c.url + ")"),
              std::string::npos)
        << response.error();
  }
}

TEST(HttpExchange, ABodyWaitingForThePageDoesNotCountAsSlow) {
  // 2 MiB, 32 times the 64 KiB buffer set below, so the transfer can't finish into the buffer and
  // has to pause until the page reads.
  const std::string large = binary_text(2u << 20, 11);
  TestServer server([&](httplib::Server& http) {
    http.Get("/large", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(large, "application/octet-stream");
    });
  });
  fw::HttpLimits limits;
  // The same strict rule that ends a stalled server's transfer in the test above. Here the page is
  // the slow side, and the pause must not be held against the server.
  limits.low_speed_bytes_per_second = 100;
  limits.low_speed_seconds = 1;
  limits.buffer_bytes = 64u << 10;
  limits.chunk_bytes = 16u << 10;
  auto app = app_with_scope({pattern_for(server)}, limits);
  auto rid = call(*app, "fetch", {{"clientConfig", {{"url", server.origin() + "/large"}}}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  auto head = call(*app, "fetch_send", {{"rid", rid.value()}});
  ASSERT_TRUE(head.ok()) << head.error();
  // The transfer waits for the page well past the low-speed time.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  // 2.5 seconds have gone by against a low-speed time of one. Had the pause been counted, this
  // would fail as too slow. At 16 KiB a piece, the whole body takes at least 128 reads, so the
  // transfer has to resume many times over.
  auto body = read_whole_body(*app, head.value()["rid"]);
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_TRUE(body.value() == large);
}

}  // namespace
