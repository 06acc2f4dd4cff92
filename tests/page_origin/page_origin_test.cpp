// Which addresses count as the app's own pages, and what becomes of each
// kind of navigation a page asks for.
#include <gtest/gtest.h>

#include "framework/page_origin.h"

namespace {

using fw::NavigationKind;
using fw::NavigationVerdict;

// Checks two functions against tables of fixed addresses: fw::is_app_page, which tells the app's
// own pages from foreign ones, and fw::navigation_verdict, which also weighs how the page asked to
// go there. The second test rests on the split made by the first, because an own page and a
// foreign one get different verdicts for the same kind. The tests share no state.
TEST(AppPages, OnlyTheAppSchemeOnLocalhostIsTheAppsOwn) {
  for (const char* own :
       {"talvexia://localhost/index.html", "talvexia://localhost/", "TALVEXIA://LOCALHOST/x",
        "talvexia://localhost/assets/index-1a2b3c4d.js?x=1#y"})
    EXPECT_TRUE(fw::is_app_page(own)) << own;
  for (const char* foreign :
       {"http://localhost/index.html", "http://127.0.0.1:47800/", "https://talvexia.example/",
        "talvexia://evil.example/", "talvexia://localhost.evil.example/",
        "talvexia://user@localhost/", "talvexia://localhost:8080/", "talvexia:localhost/index.html",
        "talvexia:///index.html", "about:blank", "data:text/html,<p>", "javascript:alert(1)",
        "file:///etc/passwd", ""})
    EXPECT_FALSE(fw::is_app_page(foreign)) << foreign;
}

TEST(AppPages, OwnPagesLoadLinksAndNewWindowsLeaveTheRestIsRefused) {
  struct Case {
    const char* uri;
    NavigationKind kind;
    NavigationVerdict verdict;
  };
  // The kind matters as much as the address: the pricing page opens outside for a link or a new
  // window but is refused as Other.
  const Case cases[] = {
      {"talvexia://localhost/index.html", NavigationKind::Other, NavigationVerdict::Load},
      {"talvexia://localhost/index.html", NavigationKind::LinkClicked, NavigationVerdict::Load},
      {"talvexia://localhost/index.html", NavigationKind::NewWindow, NavigationVerdict::Refuse},
      {"https://talvexia.example/pricing", NavigationKind::LinkClicked,
       NavigationVerdict::OpenOutside},
      {"https://talvexia.example/pricing", NavigationKind::NewWindow,
       NavigationVerdict::OpenOutside},
      {"https://talvexia.example/pricing", NavigationKind::Other, NavigationVerdict::Refuse},
      {"http://127.0.0.1:3000/", NavigationKind::Other, NavigationVerdict::Refuse},
      // Left to the opener's own check, which refuses it.
      {"javascript:alert(1)", NavigationKind::LinkClicked, NavigationVerdict::OpenOutside},
      {"about:blank", NavigationKind::Other, NavigationVerdict::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fw::navigation_verdict(c.uri, c.kind), c.verdict)
        << c.uri << " " << static_cast<int>(c.kind);
}

}  // namespace
