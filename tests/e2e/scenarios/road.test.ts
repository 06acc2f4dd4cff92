// The whole road of a job posting in the real app against the stand-in: sign
// in by the mailed code, the feed shows, a posting pushed by the service
// shows as a desktop notification, the service gets its ack, a click on it
// opens the posting in the browser and marks it read; a close
// request hides the window and leaves the socket open.
import { expect, it } from 'vitest';
import { appConfig } from '../src/app-config.ts';
import { waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import { button, idToken, signInByEmail, startWithProvider } from '../src/sign-in.ts';

const e2e = useDesktop();

const quoted = (text: string) => JSON.stringify(text);
const feedPanelText = `document.querySelector('[role="tabpanel"][aria-label="Notifications"]')?.innerText ?? ''`;

it('signs in by the mailed code, shows the feed, toasts a pushed posting, acknowledges it and opens it on a click; a close request hides the window', async () => {
  const { service, notifications, browser } = e2e.desktop;
  const email = `road.${Date.now()}@example.test`;
  // A plan without automatic applying: a click on a toast opens the posting in the browser.
  await service.control('/settings', { subscription: { preset: 'alerts' } });
  const app = await startWithProvider(e2e, 'workos');
  await signInByEmail(app, service, { email, purpose: 'otp' });

  // The feed's first posting, as the service answers the page's own token.
  const token = await idToken(app);
  const feed = (await (await fetch(`${service.origins.api}/api/jobs/feed?limit=50`, { headers: { authorization: `Bearer ${token}` } })).json()) as {
    jobs: { title: string }[];
  };
  const [first] = feed.jobs;
  expect(first).toBeDefined();
  await (await button(app, 'Notifications')).click();
  await app.waitForDom(`${feedPanelText}.includes(${quoted(first!.title)})`);
  await e2e.shot(app, 'feed');

  await waitFor(`a socket of ${email}`, async () =>
    (await service.control<{ clients: { email: string }[] }>('/ws/clients')).clients.some((c) => c.email === email));
  const title = `Road Engineer ${Date.now()}`;
  const pushed = await service.control<{ job_id: number; notification_id: number; delivered: number; message: { data: { job_url: string } } }>(
    '/push', { title, company: 'acme', email });
  expect(pushed.delivered).toBeGreaterThan(0);

  await notifications.waitForDisplayed(1);
  await e2e.shot(null, 'toast');
  const ack = await waitFor('the ack of the pushed posting', async () =>
    (await service.records<{ notification_id: number }>('acks')).find((a) => a.notification_id === pushed.job_id));
  expect(ack.notification_id).toBe(pushed.job_id);
  // The pushed posting is merged on top of the feed.
  await app.waitForDom(`${feedPanelText}.includes(${quoted(title)})`);

  await notifications.invokeDefault(0);
  await browser.waitForAddress(pushed.message.data.job_url);
  await service.waitForRequest(`/api/notifications/${pushed.notification_id}/read`, 'api');
  await notifications.closeAll();
  const [shown] = await notifications.history();
  expect(shown).toMatchObject({ appname: appConfig.productName, summary: title });

  // The window's close request, as its close button raises it: the window
  // hides, and the page and its socket live on.
  expect(await e2e.desktop.visibleWindows('Talvexia')).toHaveLength(1);
  await app.invoke('plugin:window|close');
  await waitFor('the window to hide', async () => (await e2e.desktop.visibleWindows('Talvexia')).length === 0);
  const later = await service.control<{ job_id: number; delivered: number }>('/push', { title: `${title} again`, company: 'acme', email });
  expect(later.delivered).toBeGreaterThan(0);
  await waitFor('the ack of the posting pushed to the hidden window', async () =>
    (await service.records<{ notification_id: number }>('acks')).some((a) => a.notification_id === later.job_id));

  // The page's own analytics reach the ingestion host: one "App Opened" for
  // the page, and a "Session Summary" for the close request.
  type Recorded = { event: string; properties: Record<string, unknown> };
  const summary = await waitFor('"Session Summary" at the analytics host', async () =>
    (await service.records<Recorded>('analytics')).find((e) => e.event === 'Session Summary'));
  expect(summary.properties).toMatchObject({ ws_reconnects: 0, ws_auth_failures: 0, toast_errors: 0 });
  const opened = (await service.records<Recorded>('analytics')).filter((e) => e.event === 'App Opened');
  expect(opened.length).toBeGreaterThan(0);
  expect(opened.every((e) => e.properties.platform === 'windows')).toBe(true);
});
