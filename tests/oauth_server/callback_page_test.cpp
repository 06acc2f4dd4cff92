/*
 * Checks the result page as text, without a browser or a listener. The first test builds each
 * mode's expected page from the template and compares it with the answer callback_page() gives.
 * The other two search the template itself, one for anything that would load from elsewhere and
 * one for the exact markup, wording and script calls. Searches are literal, so even a change of
 * spacing or quoting in the template can fail them.
 */
#include "oauth_server/callback_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "oauth_server/product_contact.h"

namespace talvexia {
namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count_of(std::string_view text, std::string_view pattern) {
  std::size_t count = 0;
  for (auto at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1))
    ++count;
  return count;
}

TEST(CallbackPage, EachModeIsTheTemplateWithOnlyTheModeWordInPlaceOfThePlaceholder) {
  const std::string_view page_template = callback_page_template();
  // This has to stop the test on failure: without the placeholder, the offset taken below would be
  // npos and replace() would throw.
  ASSERT_EQ(count_of(page_template, "{{MODE}}"), 1u);
  // The placeholder is the whole content of the script's quoted mode value.
  EXPECT_NE(page_template.find("var mode = \"{{MODE}}\";"), std::string_view::npos);
  const auto at = page_template.find("{{MODE}}");

  for (PageMode mode : {PageMode::pending, PageMode::ok, PageMode::err}) {
    const std::string word(page_mode_word(mode));
    SCOPED_TRACE(word);
    const HttpAnswer answer = callback_page(mode);
    EXPECT_EQ(answer.status, 200);
    ASSERT_EQ(answer.headers.size(), 1u);
    EXPECT_EQ(answer.headers[0].first, "Content-Type");
    EXPECT_EQ(answer.headers[0].second, "text/html; charset=utf-8");
    std::string expected(page_template);
    // 8 is the length of "{{MODE}}", so for PageMode::ok the script line becomes var mode = "ok";
    // and the rest stays byte for byte.
    expected.replace(at, 8, word);
    EXPECT_EQ(answer.body, expected);
  }
  // The loop takes its word from page_mode_word() itself and would follow any change there; these
  // lines pin the words.
  EXPECT_EQ(page_mode_word(PageMode::pending), "pending");
  EXPECT_EQ(page_mode_word(PageMode::ok), "ok");
  EXPECT_EQ(page_mode_word(PageMode::err), "err");
}

TEST(CallbackPage, LoadsNothingFromAnywhere) {
  const std::string page(callback_page_template());
  for (const char* outside : {"<link", "<img", "<iframe", "<object", "<embed", "@import", "url(",
                              "@font-face", " src=", "srcset", "http://"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  // The only addresses are the footer's two links, which load nothing.
  const std::regex href(R"re(href="([^"]*)")re");
  std::vector<std::string> links;
  // Group 1 is the text between the quotes. Links are gathered in page order, so swapping the
  // footer's two links fails the comparison.
  for (std::sregex_iterator it(page.begin(), page.end(), href), end; it != end; ++it)
    links.push_back((*it)[1]);
  EXPECT_EQ(links, (std::vector<std::string>{"https://" TALVEXIA_SITE_DOMAIN,
                                             "mailto:" TALVEXIA_SUPPORT_EMAIL}));
  // The one request the script makes stays on the listener's own origin.
  EXPECT_EQ(count_of(page, "fetch("), 1u);
  // The path is relative to the origin, so the request goes to whichever port served the page.
  EXPECT_NE(page.find("fetch(\"/callback?\" + payload)"), std::string::npos);
}

TEST(CallbackPage, CarriesTheDocumentSettingsAndEveryText) {
  const std::string_view page = callback_page_template();
  // Entities and characters are compared as the template's source spells them: the title holds the
  // dash itself, while the heading holds the entity &hellip;. The 1500 is the delay in
  // milliseconds that the browser test observes.
  for (const char* expected : {
           "<html lang=\"en\">",
           "<meta charset=\"utf-8\">",
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
           "<meta name=\"color-scheme\" content=\"light\">",
           "<title>Talvexia \u2014 Sign In</title>",
           "<p class=\"label\">SIGN IN</p>",
           "<h1 id=\"heading\">Completing sign-in&hellip;</h1>",
           "<p class=\"body\" id=\"text\">One moment.</p>",
           "<a href=\"https://" TALVEXIA_SITE_DOMAIN "\">" TALVEXIA_SITE_DOMAIN
           "</a> &#183; <a href=\"mailto:" TALVEXIA_SUPPORT_EMAIL "\">" TALVEXIA_SUPPORT_EMAIL
           "</a>",
           "\"You're signed in\"",
           "\"Return to the Talvexia app to continue. You can close this tab.\"",
           "\"Sign-in didn't complete\"",
           "\"Return to the Talvexia app and try again, or sign in with your email code instead.\"",
           "history.replaceState({}, \"\", \"/callback\")",
           "window.close(); }, 1500)",
       }) {
    EXPECT_NE(page.find(expected), std::string_view::npos) << expected;
  }
  // Links open in the same tab.
  EXPECT_EQ(page.find("target="), std::string_view::npos);
}

}  // namespace
}  // namespace talvexia
