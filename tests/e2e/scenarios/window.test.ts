// The main window, its page and the bridge, the tray's left click, the
// notification daemon and the default browser, on a desktop of this file's
// own; the app started by the driver.
import { describe, expect, it } from 'vitest';
import { appConfig } from '../src/app-config.ts';
import { freePort } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import { TrayItem } from '../src/tray.ts';

const e2e = useDesktop();

describe('the main window', () => {
  it('is "Talvexia", 400 × 500, shows the page from the embedded table, and the bridge answers', async () => {
    const app = await e2e.launch();
    const { driver } = app;
    await app.waitForDom('document.readyState === "complete" && document.querySelector("#root main img") !== null');

    const windows = await e2e.desktop.visibleWindows('Talvexia');
    expect(windows).toHaveLength(1);
    expect(windows[0]).toMatchObject({ width: 400, height: 500 });
    expect(await driver.getCurrentUrl()).toBe('talvexia://localhost/index.html');
    // The built page's script, stylesheet and image all came from the app's own scheme.
    const page = await app.script<{ script: string; css: number; image: number; inner: number[] }>(`
      const img = document.querySelector('#root main img');
      return { script: document.querySelector('script[type=module]').src,
               css: document.styleSheets.length, image: img.complete ? img.naturalWidth : 0,
               inner: [innerWidth, innerHeight] };`);
    expect(page.script).toMatch(/^talvexia:\/\/localhost\/assets\/[\w-]+\.js$/);
    expect(page.css).toBeGreaterThan(0);
    expect(page.image).toBeGreaterThan(0);
    expect(page.inner).toEqual([400, 500]);

    expect(await app.invoke('plugin:app|name')).toBe(appConfig.productName);
    expect(await app.invoke('plugin:app|version')).toBe(appConfig.version);
    await expect(app.invoke('plugin:app|no_such_command')).rejects.toThrow(/no_such_command/);
    await e2e.shot(app, 'page');
  });

  it('hides and shows on the tray\'s Activate, and the page sees it', async () => {
    const app = await e2e.launch();
    await app.waitForDom('document.visibilityState === "visible"');
    await app.script(`window.__seen = [];
      document.addEventListener('visibilitychange', () => window.__seen.push(document.visibilityState));`);
    const tray = await TrayItem.of(e2e.desktop.env, null);

    await tray.activate();
    await app.waitForDom('document.visibilityState === "hidden"');
    expect(await e2e.desktop.visibleWindows('Talvexia')).toEqual([]);

    await tray.activate();
    await app.waitForDom('document.visibilityState === "visible"');
    expect(await e2e.desktop.visibleWindows('Talvexia')).toHaveLength(1);
    // On Wayland the event may follow the state by a moment.
    await app.waitForDom('window.__seen.length >= 2');
    expect(await app.script('return window.__seen')).toEqual(['hidden', 'visible']);
  });
});

describe('shell.open', () => {
  it('hands https and http addresses to the desktop\'s default browser, which opens them', async () => {
    const app = await e2e.launch();
    await app.waitForPage();
    const { browser, service } = e2e.desktop;

    // Nothing listens there: what counts is that the browser was given it.
    const secure = `https://127.0.0.1:${await freePort()}/e2e/open?n=${Date.now()}`;
    await app.invoke('plugin:shell|open', { path: secure });
    await browser.waitForAddress(secure);

    // A real browser, not a logger: it fetches the page from the stand-in's web origin.
    const page = `${service.origins.web}/jobs/11001?from=e2e`;
    await app.invoke('plugin:shell|open', { path: page });
    await browser.waitForAddress(page);
    const fetched = await service.waitForRequest('/jobs/11001', 'web');
    expect(fetched.headers['user-agent']).toMatch(/HeadlessChrome/);
  });
});

describe('notifications', () => {
  it('one the page sends shows on the desktop\'s daemon under the app\'s name', async () => {
    const app = await e2e.launch();
    await app.waitForPage();
    const { notifications } = e2e.desktop;
    const title = `Seen by dunst ${Date.now()}`;
    await app.invoke('plugin:notification|notify', { title, body: 'From the page' });
    await notifications.waitForDisplayed(1);
    await e2e.shot(null, 'notification');
    await notifications.closeAll();
    const [shown] = await notifications.history();
    expect(shown).toMatchObject({ appname: appConfig.productName, summary: title, body: 'From the page' });
  });
});
