// The start-up benchmark's page-side marks, shared by the app and the bare
// reference so both report the same moments the same way. Each mark is one
// `__startup_trace` call whose `mark` the native side prints as
// "[Startup] <mark>"; the first of them also gives "[Startup] first page call".
#pragma once

#include <string>

namespace fw {

// With `round_trips`, the page then times sequential trivial calls once it
// has painted and reports the per-call median as "bridge call <N> us".
inline std::string startup_trace_script(bool round_trips) {
  std::string script = "const roundTrips = ";
  script += round_trips ? "true" : "false";
  script += R"JS(;
  const call = (args) => window.__TALVEXIA_INTERNALS__.invoke('__startup_trace', args);
  const mark = (name) => call(name === undefined ? {} : { mark: name }).catch(() => {});
  window.addEventListener('DOMContentLoaded', () => mark());
  // The clock is coarse (about 1 ms): time batches and take the median batch.
  const timeRoundTrips = async () => {
    const perCall = [];
    for (let batch = 0; batch < 10; batch++) {
      const start = performance.now();
      for (let i = 0; i < 100; i++) await call({});
      perCall.push((performance.now() - start) / 100);
    }
    perCall.sort((a, b) => a - b);
    mark(`bridge call ${Math.round(perCall[5] * 1000)} us`);
  };
  new PerformanceObserver((list, observer) => {
    if (list.getEntries().length === 0) return;
    observer.disconnect();
    mark('first paint');
    if (roundTrips) timeRoundTrips();
  }).observe({ type: 'paint', buffered: true });
  // Signed in with postings loaded: the feed shows at least one job card.
  const feedShown = () => document.querySelector('[data-testid="feed-list"] [role="button"]') !== null;
  const feed = new MutationObserver(() => {
    if (!feedShown()) return;
    feed.disconnect();
    requestAnimationFrame(() => mark('feed shown'));
  });
  feed.observe(document, { childList: true, subtree: true });
})();
)JS";
  return "(() => {\n  " + script;
}

}  // namespace fw
