// The URL scope of the http plugin: the normal form a request URL is checked
// and sent in, and the decisions over the two profiles' patterns, made
// through the page bridge (`plugin:http|fetch` decides without sending).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "config/app_context.h"
#include "framework/plugins/plugins.h"
#include "framework/url_scope.h"
#include "support/headless_backend.h"

namespace {

using testing_support::TestApp;

fw::Json profile_scope(const std::string& profile) {
  const char* source = std::getenv("TALVEXIA_SOURCE_DIR");
  std::ifstream file(std::string(source ? source : ".") + "/config/profiles/" + profile + ".json");
  auto json = fw::Json::parse(file, nullptr, false);
  if (json.is_discarded() || !json.contains("httpScope"))
    throw std::runtime_error("cannot read profile " + profile);
  return json["httpScope"];
}

// "https://api.example/**" -> "api.example"
std::string pattern_host(const fw::Json& pattern) {
  std::string text = pattern.get<std::string>();
  text = text.substr(text.find("://") + 3);
  return text.substr(0, text.find('/'));
}

fw::AppContext context_with_scope(fw::Json scope) {
  static const fw::AssetTable no_assets{};
  auto context = talvexia::build_app_context(no_assets);
  context.capabilities.scopes["http"] = std::move(scope);
  return context;
}

// The page's fetch of `url`; an allowed one is cancelled again at once.
fw::Result<fw::Json> decide(TestApp& app, const std::string& url) {
  auto reply = app.call_from_page("plugin:http|fetch",
                                  {{"clientConfig", {{"method", "GET"}, {"url", url}}}});
  if (reply) {
    EXPECT_TRUE(app.call_from_page("plugin:http|fetch_cancel", {{"rid", reply.value()}}).ok());
  }
  return reply;
}

fw::AppBuilder http_only() {
  fw::AppBuilder builder;
  fw::register_plugin(builder, fw::make_http_plugin());
  return builder;
}

TEST(UrlNormalForm, IsWhatAPageUrlMeans) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTPS://API.Talvexia.EXAMPLE:443/a/./b/../c?q=<1>#frag",
       "https://api.talvexia.example/a/c?q=%3C1%3E"},
      {"https://api.talvexia.example./jobs", "https://api.talvexia.example/jobs"},
      {"https://api.talvexia.example", "https://api.talvexia.example/"},
      {"https://api.talvexia.example:/x", "https://api.talvexia.example/x"},
      {"https://h.example/%2e%2E/x/%2E/y/..", "https://h.example/x/"},
      {"https://h.example/a%2fb/../c", "https://h.example/c"},
      {"http://127.1:47800", "http://127.0.0.1:47800/"},
      {"http://0x7f.0.0.1:80/x", "http://127.0.0.1/x"},
      {"http://2130706433:47800/", "http://127.0.0.1:47800/"},
      {"http://0177.0.0.01:8080/", "http://127.0.0.1:8080/"},
      {"http://127.0.0.1.:47800/", "http://127.0.0.1:47800/"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
  };
  for (const auto& [input, normal] : cases) {
    auto url = fw::normalise_url(input);
    ASSERT_TRUE(url.ok()) << input << ": " << url.error();
    EXPECT_EQ(url->text(), normal) << input;
  }
}

TEST(UrlNormalForm, RefusesAmbiguousSpellings) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:secret@api.talvexia.example/", "user information"},
      {"https://api.talvexia.example@evil.test/", "user information"},
      {"https://evil.test\\@api.talvexia.example/", "backslash"},
      {"https://api%2etalvexia.example/", "percent-encoded"},
      {"https://\xD0\xB0pi.talvexia.example/", "not ASCII"},
      {"https://api.talvexia.example/a b", "white space"},
      {"https://api.talvexia.example/\tx", "white space"},
      {"ftp://api.talvexia.example/", "only http and https"},
      {"javascript:alert(1)", "only http and https"},
      {"https:api.talvexia.example/", "no host"},
      {"https:///path", "the host is empty"},
      {"https://api..talvexia.example/", "empty label"},
      {"https://.talvexia.example/", "empty label"},
      {"https://api.talvexia.example:65536/", "port"},
      {"https://api.talvexia.example:44a/", "port"},
      {"http://127.0.0.256/", "IPv4"},
      {"http://1.2.3.4.5/", "IPv4"},
      {"http://[::1/", "IPv6"},
  };
  for (const auto& [input, reason] : cases) {
    auto url = fw::normalise_url(input);
    ASSERT_FALSE(url.ok()) << input << " gave " << url->text();
    EXPECT_NE(url.error().find(reason), std::string::npos) << input << ": " << url.error();
  }
}

TEST(UrlScope, ReleaseProfileAdmitsItsFourHostsOverHttpsOnly) {
  const auto scope = profile_scope("release");
  ASSERT_EQ(scope.size(), 4u);
  const std::string api = pattern_host(scope[0]);
  const std::string wildcard = pattern_host(scope[1]);
  ASSERT_EQ(wildcard.substr(0, 2), "*.");
  const std::string domain = wildcard.substr(2);
  const std::string identity_provider = pattern_host(scope[2]);
  const std::string logos = pattern_host(scope[3]);
  std::string upper_api = api;
  for (auto& c : upper_api) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  TestApp app(http_only(), context_with_scope(scope));
  const std::string allowed[] = {
      "https://" + api + "/api/jobs/feed?limit=50",
      "https://auth." + domain + "/oauth2/authorize?client_id=x",
      "https://a.b." + domain + "/",
      "https://" + identity_provider + "/",
      "https://" + logos + "/company/12345",
      "https://" + upper_api + "/api/users/me",
      "HTTPS://" + api + ":443/",
      "https://" + api + "./api",
  };
  for (const auto& url : allowed) EXPECT_TRUE(decide(app, url).ok()) << url;

  const std::string refused[] = {
      "http://" + api + "/api/jobs/feed",
      "http://auth." + domain + "/",
      "http://" + identity_provider + "/",
      "http://" + logos + "/company/12345",
      "https://" + domain + "/",
      "https://" + api + ".evil.test/",
      "https://" + identity_provider + ".evil.test/",
      "https://evil-" + domain + "/",
      "https://evil" + domain + "/",
      "https://evil.test/" + api + "/",
      "https://evil.test/?https://" + api + "/",
      "https://evil.test#@" + api + "/",
      "https://" + api + ":8443/",
      "https://" + api + "@evil.test/",
      "https://" + logos + ":443@evil.test/",
      "https://" + api + "..evil.test/",
      "wss://" + api + "/ws/notifications",
  };
  for (const auto& url : refused) {
    auto reply = decide(app, url);
    EXPECT_FALSE(reply.ok()) << url;
  }
  // The refusal names the URL as it would have been sent.
  auto reply = decide(app, "HTTP://" + upper_api + "/x");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "url not allowed on the configured scope: http://" + api + "/x");
}

TEST(UrlScope, LocalProfileAdmitsExactlyTheStandInOrigins) {
  const auto scope = profile_scope("local");
  ASSERT_FALSE(scope.empty());
  std::vector<std::string> ports;
  for (const auto& pattern : scope) {
    const auto host = pattern_host(pattern);
    ASSERT_EQ(host.substr(0, 10), "127.0.0.1:") << pattern;
    ports.push_back(host.substr(10));
  }
  TestApp app(http_only(), context_with_scope(scope));
  for (const auto& port : ports) {
    EXPECT_TRUE(decide(app, "http://127.0.0.1:" + port + "/api/jobs/feed").ok()) << port;
    EXPECT_TRUE(decide(app, "http://127.1:" + port + "/").ok()) << port;
    EXPECT_FALSE(decide(app, "https://127.0.0.1:" + port + "/").ok()) << port;
    EXPECT_FALSE(decide(app, "http://localhost:" + port + "/").ok()) << port;
    EXPECT_FALSE(decide(app, "http://127.0.0.2:" + port + "/").ok()) << port;
  }
  EXPECT_FALSE(decide(app, "http://127.0.0.1/").ok());
  EXPECT_FALSE(decide(app, "http://127.0.0.1:1/").ok());
}

TEST(UrlScope, PatternsAreStrictToo) {
  EXPECT_TRUE(fw::UrlPattern::parse("https://*.talvexia.example/**").ok());
  EXPECT_TRUE(fw::UrlPattern::parse("http://127.0.0.1:47800/api/*").ok());
  EXPECT_FALSE(fw::UrlPattern::parse("https://*/**").ok());
  EXPECT_FALSE(fw::UrlPattern::parse("https://api.*.example/**").ok());
  EXPECT_FALSE(fw::UrlPattern::parse("https://user@api.example/**").ok());
  EXPECT_FALSE(fw::UrlScope::from_json(fw::Json{"https://ok.example/**", 7}).ok());

  auto one_level = fw::UrlPattern::parse("https://h.example/api/*").value();
  EXPECT_TRUE(one_level.matches(fw::normalise_url("https://h.example/api/jobs?x=/y").value()));
  EXPECT_FALSE(one_level.matches(fw::normalise_url("https://h.example/api/jobs/1").value()));
  EXPECT_FALSE(one_level.matches(fw::normalise_url("https://h.example/api/../admin").value()));
}

}  // namespace
