// Links parsed and written back as the URL standard does for schemes that are
// not special: scheme case, trimming, hosts (opaque, IPv6, forbidden code
// points), credentials, ports, dot segments, opaque paths, percent-encoding.
#include <gtest/gtest.h>

#include "framework/plugins/link_url.h"

namespace {

using namespace std::string_literals;

struct Case {
  std::string input;
  std::optional<std::string> href;  // nothing: the parser fails
};

TEST(LinkUrl, ParsesAndSerializesAsTheUrlStandard) {
  const std::optional<std::string> failure;
  const Case cases[] = {
      {"brisqueltane://callback?code=abc&state=xyz", "brisqueltane://callback?code=abc&state=xyz"},
      // Scheme in lower case; an opaque host keeps its case.
      {"BRISQUELTANE://Callback?code=a b#x y", "brisqueltane://Callback?code=a%20b#x%20y"},
      {"BrisQuelTane:foo", "brisqueltane:foo"},
      {"a+b.c-d:x", "a+b.c-d:x"},
      // Leading and trailing C0 controls and spaces go, tabs and newlines anywhere.
      {"  brisqueltane://x\t\n  ", "brisqueltane://x"},
      {"brisque\tltane://x\r\ny", "brisqueltane://xy"},
      {"\x01 brisqueltane:a\x02", "brisqueltane:a"},
      // Hosts.
      {"sc://\xC3\xB1", "sc://%C3%B1"},
      {"sc://%/", "sc://%/"},
      {"sc://?", "sc://?"},
      {"sc://#", "sc://#"},
      {"brisqueltane://", "brisqueltane://"},
      {"brisqueltane:///", "brisqueltane:///"},
      {"brisqueltane://a^b", failure},
      {"brisqueltane://a b", failure},
      {"brisqueltane://a<b", failure},
      {"brisqueltane://[::1]:0080/a", "brisqueltane://[::1]:80/a"},
      {"brisqueltane://[0:0:0:0:0:0:0:0]", "brisqueltane://[::]"},
      {"brisqueltane://[1:0:0:2:0:0:0:3]", "brisqueltane://[1:0:0:2::3]"},
      {"brisqueltane://[::ffff:1.2.3.4]", "brisqueltane://[::ffff:102:304]"},
      {"brisqueltane://[::1", failure},
      {"brisqueltane://[1::2::3]", failure},
      {"brisqueltane://[1:2:3]", failure},
      {"brisqueltane://[::1]x", failure},
      // Credentials.
      {"brisqueltane://@h", "brisqueltane://h"},
      {"brisqueltane://:@h", "brisqueltane://h"},
      {"brisqueltane://a@b@c/", "brisqueltane://a%40b@c/"},
      {"brisqueltane://us er:p@ss@h", "brisqueltane://us%20er:p%40ss@h"},
      {"sc://@/", failure},
      {"sc://te@s:t@/", failure},
      // Ports.
      {"brisqueltane://h:/p", "brisqueltane://h/p"},
      {"brisqueltane://h:00000000000000000000080", "brisqueltane://h:80"},
      {"brisqueltane://h:65535", "brisqueltane://h:65535"},
      {"brisqueltane://u:p@h:65536", failure},
      {"brisqueltane://h:8x", failure},
      {"sc://:/", failure},
      {"sc://:12/", failure},
      // Paths and dot segments.
      {"brisqueltane://h/a/./b/../c", "brisqueltane://h/a/c"},
      {"brisqueltane://h/a/%2E%2e", "brisqueltane://h/"},
      {"brisqueltane://h/a/.", "brisqueltane://h/a/"},
      {"mailto:/../", "mailto:/"},
      {"brisqueltane:/.//x", "brisqueltane:/.//x"},
      {"brisqueltane:/a/..//x", "brisqueltane:/.//x"},
      {"brisqueltane://h/x^{}`", "brisqueltane://h/x%5E%7B%7D%60"},
      {"brisqueltane://h/a\x01"
       "b",
       "brisqueltane://h/a%01b"},
      {"brisqueltane://h/\xFF", "brisqueltane://h/%EF%BF%BD"},
      // Opaque paths.
      {"brisqueltane:foo bar", "brisqueltane:foo bar"},
      {"brisqueltane:foo ?x", "brisqueltane:foo%20?x"},
      {"brisqueltane:foo #x", "brisqueltane:foo%20#x"},
      {"brisqueltane:a\x7F", "brisqueltane:a%7F"},
      {"sc:\\../", "sc:\\../"},
      {"brisqueltane:", "brisqueltane:"},
      {"brisqueltane:?q", "brisqueltane:?q"},
      // Query and fragment.
      {"brisqueltane://h?'q\"<>", "brisqueltane://h?'q%22%3C%3E"},
      {"brisqueltane://h?a#b?c#d", "brisqueltane://h?a#b?c#d"},
      {"brisqueltane://ex%zz/\xC3\xA9?\xC3\xA9#\xC3\xA9`",
       "brisqueltane://ex%zz/%C3%A9?%C3%A9#%C3%A9%60"},
      // Not URLs at all (there is no base to resolve against).
      {"", failure},
      {"callback?code=1", failure},
      {"1abc:x", failure},
      {"://x", failure},
      {"/usr/bin/talvexia", failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = fw::parse_link_url(c.input);
    if (!c.href) {
      EXPECT_FALSE(url.has_value()) << url->href;
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href, *c.href);
    // Reading the result again changes nothing.
    const auto again = fw::parse_link_url(url->href);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href, url->href);
  }
}

TEST(LinkUrl, GivesTheSchemeInLowerCase) {
  const auto url = fw::parse_link_url("BRISQUELTANE://x");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "brisqueltane");
}

TEST(LinkUrl, SpecialSchemesAreNotLinkSchemes) {
  for (const char* input : {"http://example.org/", "HTTPS://example.org/", "file:///etc/passwd",
                            "ws://x", "wss://x", "ftp://x"}) {
    EXPECT_FALSE(fw::parse_link_url(input).has_value()) << input;
  }
}

}  // namespace
