// How links and arguments appear in the diagnostic lines: the debugging form,
// and sign-in secrets (user information, parameters, query, fragment) held
// back wherever a link is shown.
#include <gtest/gtest.h>

#include "lib/link_log.h"

namespace {

using namespace std::string_literals;
using talvexia::debug_list;
using talvexia::debug_text;
using talvexia::escape_control_characters;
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

TEST(LinkLog, TextsShownAsTheyAreHaveTheirControlCharactersEscaped) {
  EXPECT_EQ(escape_control_characters("brisqueltane://a\n[SingleInstance] forged"),
            R"(brisqueltane://a\n[SingleInstance] forged)");
  EXPECT_EQ(escape_control_characters("x\x1B]0;title\x07 \xC2\x9B"
                                      "2J \"q\" C:\\d"),
            R"(x\u{1b}]0;title\u{7} \u{9b}2J "q" C:\\d)");
  EXPECT_EQ(escape_control_characters("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(LinkLog, ArgumentListsAreBracketedAndCommaSeparated) {
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list({"/usr/bin/talvexia"}), R"(["/usr/bin/talvexia"])");
  EXPECT_EQ(debug_list({"/usr/bin/talvexia", "a \"b\""}), R"(["/usr/bin/talvexia", "a \"b\""])");
}

TEST(LinkLog, LinksKeepSchemeHostAndPathAndHoldBackEverythingElse) {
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
      {"brisqueltane://user:SECRET@host/p", "brisqueltane://<redacted>@host/p"},
      {"brisqueltane://SECRET@host?code=1", "brisqueltane://<redacted>@host?<redacted>"},
      {"brisqueltane://a@b@host", "brisqueltane://<redacted>@host"},
      {"brisqueltane://host/p?x=a@b", "brisqueltane://host/p?<redacted>"},
      {"brisqueltane://a;code=SECRET", "brisqueltane://a;<redacted>"},
      {"brisqueltane://h/a;p=1/b?q=2#f", "brisqueltane://h/a;<redacted>?<redacted>#<redacted>"},
      {"brisqueltane://h/p#f;g?h", "brisqueltane://h/p#<redacted>"},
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
