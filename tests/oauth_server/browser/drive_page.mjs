// Opens one address of the sign-in listener in headless Chromium and reports,
// as one JSON line, what the result page did: its texts, its address, the
// requests it made and when it asked to close.
//
// Usage: node drive_page.mjs <scenario.json>
//   { "url": "...", "forward": "listener" | "not-found" | "network-error" }
// "forward" says what the page's forwarded request meets.
import { readFileSync } from "node:fs";
import { chromium } from "playwright-core";

const INITIAL_HEADING = "Completing sign-in\u2026";
const CLOSE_DELAY_MS = 1500;

const scenario = JSON.parse(readFileSync(process.argv[2], "utf8"));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH || "/usr/bin/chromium",
  headless: true,
});
try {
  const page = await browser.newPage();
  const requests = [];
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (url.pathname !== "/favicon.ico") requests.push(url.pathname + url.search);
  });
  if (scenario.forward === "not-found") {
    await page.route((url) => url.search !== "" && url.pathname === "/callback" && url.href !== scenario.url,
      (route) => route.fulfill({ status: 404, body: "Not Found" }));
  } else if (scenario.forward === "network-error") {
    await page.route((url) => url.search !== "" && url.pathname === "/callback" && url.href !== scenario.url,
      (route) => route.abort("connectionrefused"));
  }
  // Timers are ours to move, so the close delay is checked without waiting:
  // from here on the page's time only moves when runFor moves it.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.addInitScript(() => {
    window.__closeCalls = 0;
    window.close = () => { window.__closeCalls += 1; };
  });

  await page.goto(scenario.url, { waitUntil: "load" });
  const currentAddress = () => page.evaluate(() => location.href.slice(location.origin.length));
  const addressAtLoad = await currentAddress();

  // Wait (in real time) for the outcome, which may wait on the network.
  let state;
  for (let tries = 0; tries < 200; tries += 1) {
    state = await page.evaluate(() => ({
      heading: document.querySelector("h1").textContent,
      text: document.querySelector("p.body").textContent,
    }));
    if (state.heading !== INITIAL_HEADING) break;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  const closeCalls = async () => page.evaluate(() => window.__closeCalls);
  await page.clock.runFor(CLOSE_DELAY_MS - 1);
  const closeCallsBefore = await closeCalls();
  await page.clock.runFor(1);
  const closeCallsAt = await closeCalls();
  await page.clock.runFor(10 * CLOSE_DELAY_MS);
  const closeCallsAfter = await closeCalls();

  const result = {
    heading: state.heading,
    text: state.text,
    addressAtLoad,
    address: await currentAddress(),
    requests,
    closeCallsBefore,
    closeCallsAt,
    closeCallsAfter,
  };
  process.stdout.write(JSON.stringify(result) + "\n");
} finally {
  await browser.close();
}
