// How links and arguments appear in the diagnostic lines: the debugging form,
// and sign-in secrets (query, fragment) held back wherever a link is shown.
#include <gtest/gtest.h>

#include "lib/link_log.h"

namespace {

using namespace std::string_literals;
using talvexia::debug_list;
using talvexia::debug_text;
using talvexia::payload_without_link_secrets;
using talvexia::without_link_secrets;

TEST(LinkLog, DebuggingFormEscapesQuotesBackslashesAndControlCharacters) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {"nul\0here"s, R"("nul\0here")"},
      {"bell\x07 esc\x1B del\x7F", R"("bell\u{7} esc\u{1b} del\u{7f}")"},
      {"c1 \xC2\x85", R"("c1 \u{85}")"},
      {"caf\xC3\xA9 \xEF\xBF\xBD", "\"caf\xC3\xA9 \xEF\xBF\xBD\""},
      {R"(["brisqueltane://x"])", R"("[\"brisqueltane://x\"]")"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_text(c.text), c.shown) << c.shown;
}

TEST(LinkLog, ArgumentListsAreBracketedAndCommaSeparated) {
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list({"/usr/bin/talvexia"}), R"(["/usr/bin/talvexia"])");
  EXPECT_EQ(debug_list({"/usr/bin/talvexia", "a \"b\""}), R"(["/usr/bin/talvexia", "a \"b\""])");
}

TEST(LinkLog, LinksKeepEverythingBeforeTheirQueryAndFragment) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"brisqueltane://callback?code=s3cret&state=x", "brisqueltane://callback?<redacted>"},
      {"brisqueltane://callback#access_token=s3cret", "brisqueltane://callback#<redacted>"},
      {"brisqueltane://callback?code=1#frag", "brisqueltane://callback?<redacted>#<redacted>"},
      {"BRISQUELTANE://Callback?code=1", "BRISQUELTANE://Callback?<redacted>"},
      {"brisqueltane:foo?x", "brisqueltane:foo?<redacted>"},
      {"brisqueltane://callback", "brisqueltane://callback"},
      // Not links: left as they are.
      {"/usr/bin/talvexia", "/usr/bin/talvexia"},
      {"--flag?x", "--flag?x"},
      {"what?", "what?"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_link_secrets(c.text), c.shown) << c.text;
}

TEST(LinkLog, PayloadsHoldBackTheSecretsOfTheLinksInside) {
  EXPECT_EQ(payload_without_link_secrets(R"(["brisqueltane://callback?code=s3cret"])"),
            R"(["brisqueltane://callback?<redacted>"])");
  EXPECT_EQ(payload_without_link_secrets(R"("brisqueltane://callback#t=s3cret")"),
            R"("brisqueltane://callback#<redacted>")");
  EXPECT_EQ(payload_without_link_secrets(R"({"url":"brisqueltane://x?code=s3cret"})"),
            R"({"url":"brisqueltane://x?<redacted>"})");
  // Nothing to hold back: the exact text, blanks included.
  EXPECT_EQ(payload_without_link_secrets(R"([ "brisqueltane://callback" ])"),
            R"([ "brisqueltane://callback" ])");
  EXPECT_EQ(payload_without_link_secrets("42"), "42");
  // Not JSON: cut at the first query or fragment mark.
  EXPECT_EQ(payload_without_link_secrets("brisqueltane://x?code=s3cret"),
            "brisqueltane://x?<redacted>");
}

}  // namespace
