/*
 * Builds the HTTP answer that shows the browser how sign-in went. callback_page turns its mode
 * into a word through page_mode_word and writes that word over the placeholder in a copy of the
 * constant HTML, where it becomes the value of a script variable. The page's own script then
 * branches on it. For "pending" it requests /callback again with the address's fragment as the
 * query, and shows the outcome once that request settles; for other words it shows success or
 * failure at once. The C++ side keeps no state between calls.
 */
#include "oauth_server/callback_page.h"

#include <string>

#include "framework/paths.h"
#include "oauth_server/product_contact.h"

namespace talvexia {
namespace {

// Must match the text inside the page script's mode assignment exactly. If the two drift apart,
// nothing is replaced and the script sees a word that is neither "pending" nor "ok", so it reports
// failure even after a successful sign-in.
constexpr std::string_view kModePlaceholder = "{{MODE}}";

// Everything the page needs is inline: it is shown by a browser that may have
// no network, and it must not leak the address to anyone else.
constexpr std::string_view kPageTemplate =
    R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light">
<title>Talvexia — Sign In</title>
<style>
  * { margin: 0; padding: 0; box-sizing: border-box; }
  body {
    background: #F6F8F7;
    font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Inter, "Helvetica Neue", Arial, sans-serif;
    -webkit-font-smoothing: antialiased;
    min-height: 100vh;
    display: flex;
    align-items: center;
    justify-content: center;
    padding: 24px;
  }
  .card {
    background: #FFFFFF;
    border: 1px solid rgba(0,0,0,0.08);
    border-top: 3px solid #2F8D6A;
    max-width: 440px;
    width: 100%;
    padding: 36px;
  }
  .label {
    font-family: "DM Mono", ui-monospace, "Courier New", monospace;
    font-size: 12px;
    font-weight: 600;
    letter-spacing: 0.02em;
    color: #1D161D;
    margin-bottom: 14px;
  }
  h1 {
    font-size: 25px;
    font-weight: 500;
    line-height: 1.25;
    letter-spacing: -0.5px;
    color: #1D161D;
    margin-bottom: 12px;
  }
  .body {
    font-size: 15px;
    color: #574E57;
    line-height: 1.55;
  }
  .footer {
    margin-top: 28px;
    font-size: 11px;
    color: #786C78;
  }
  .footer a {
    color: #786C78;
    text-decoration: none;
  }
</style>
</head>
<body>
<main class="card">
  <p class="label">SIGN IN</p>
  <h1 id="heading">Completing sign-in&hellip;</h1>
  <p class="body" id="text">One moment.</p>
  <p class="footer"><a href="https://)page" TALVEXIA_SITE_DOMAIN
    R"page(">)page" TALVEXIA_SITE_DOMAIN
    R"page(</a> &#183; <a href="mailto:)page" TALVEXIA_SUPPORT_EMAIL
    R"page(">)page" TALVEXIA_SUPPORT_EMAIL
    R"page(</a></p>
</main>
<script>
(function () {
  "use strict";
  var mode = "{{MODE}}";
  var heading = document.getElementById("heading");
  var text = document.getElementById("text");

  function show(success) {
    heading.textContent = success ? "You're signed in" : "Sign-in didn't complete";
    text.textContent = success
      ? "Return to the Talvexia app to continue. You can close this tab."
      : "Return to the Talvexia app and try again, or sign in with your email code instead.";
    setTimeout(function () { window.close(); }, 1500);
  }

  // Keeps codes and tokens out of the address bar and the browser's history.
  function scrubAddress() {
    try {
      history.replaceState({}, "", "/callback");
    } catch (ignored) {
    }
  }

  if (mode === "pending") {
    // Providers that answer in the fragment: browsers never send it, so it
    // goes back to the listener as the query of one more request.
    var fragment = window.location.hash;
    if (fragment.length > 1) {
      var payload = fragment.slice(1);
      scrubAddress();
      fetch("/callback?" + payload).then(
        function () { show(payload.indexOf("error=") === -1); },
        function () { show(false); });
    } else {
      show(false);
    }
  } else {
    scrubAddress();
    show(mode === "ok");
  }
})();
</script>
</body>
</html>
)page";

}  // namespace

// The script compares against "pending" and "ok" literally, so a change here needs the same change
// there; "err" is covered by its else branch. The word lands unescaped between double quotes in
// JavaScript, so it must hold no quote, backslash or line break.
std::string_view page_mode_word(PageMode mode) {
  switch (mode) {
    case PageMode::pending:
      return "pending";
    case PageMode::ok:
      return "ok";
    case PageMode::err:
      return "err";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; the page then reports
  // failure rather than success.
  return "err";
}

// The view points at a string literal, so it stays valid for the whole run of the program.
std::string_view callback_page_template() { return kPageTemplate; }

HttpAnswer callback_page(PageMode mode) {
  HttpAnswer answer;
  // Failure is also sent as 200: the outcome is told by the page's text, not by the status.
  answer.status = 200;
  answer.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  // With PageMode::err the script line becomes var mode = "err", which leads to show(false) and
  // the "Sign-in didn't complete" heading.
  answer.body = fw::replace_all(std::string(kPageTemplate), kModePlaceholder, page_mode_word(mode));
  return answer;
}

}  // namespace talvexia
