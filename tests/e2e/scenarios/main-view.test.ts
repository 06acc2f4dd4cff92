// The main view of a signed-in user in the real app against the stand-in:
// the subscription bar and its retry, the feed with its pages and pushes,
// not interested and its undo, applying with a chosen résumé to the final
// outcome the stand-in scripts, the share link on the desktop's clipboard,
// the dashboard, open at login, the focus refresh from the tray, and Quit.
import { execFile } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { By, type WebElement } from 'selenium-webdriver';
import { expect, it } from 'vitest';
import type { AppSession } from '../src/app.ts';
import { waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import { button, idToken, signInByEmail } from '../src/sign-in.ts';
import { TrayItem } from '../src/tray.ts';

const e2e = useDesktop();
const run = promisify(execFile);

interface FeedJob {
  id: number;
  title: string;
  url: string;
  notification_id: number | null;
  is_apply_supported: boolean;
  is_applied: boolean;
  is_not_interested: boolean;
}

const quoted = (text: string) => JSON.stringify(text);
const panel = `document.querySelector('[role="tabpanel"][aria-label="Notifications"]')`;
const cards = `[...${panel}.querySelectorAll('[role="button"][tabindex="0"]')]`;
const cardSelector = '[role="tabpanel"][aria-label="Notifications"] [role="button"][tabindex="0"]';
const stepLabels = ['Signing in...', 'Reading form...', 'Mapping info...', 'Filling form...', 'Uploading resume...',
  'Answering questions...', 'Submitting...'];

async function card(app: AppSession, index: number): Promise<WebElement> {
  const found = await app.driver.findElements(By.css(cardSelector));
  const element = found[index];
  if (!element) throw new Error(`no card ${index} (${found.length} shown)`);
  await app.script('arguments[0].scrollIntoView({ block: "center" });', element);
  return element;
}

const cardText = (index: number) => `(${cards}[${index}]?.innerText ?? '')`;
const cardHas = (index: number, label: string) => `${cards}[${index}]?.querySelector('button[aria-label=${quoted(label)}]') != null`;

async function clipboardText(): Promise<string> {
  const { stdout } = await run('xclip', ['-selection', 'clipboard', '-o'], { env: e2e.desktop.env, timeout: 5_000 });
  return stdout;
}

const autostartEntries = () => {
  const folder = join(e2e.desktop.env.XDG_CONFIG_HOME!, 'autostart');
  return existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith('.desktop')) : [];
};

async function feedRequests(since: number) {
  return (await e2e.desktop.service.records('requests', { path: '/api/jobs/feed', since: String(since) }))
    .filter((r) => r.method === 'GET');
}

const lastSeq = async () => (await e2e.desktop.service.records('requests')).at(-1)?.seq ?? 0;

it('runs the main view of a signed-in user end to end', async () => {
  const { service, browser } = e2e.desktop;
  const email = `main.${Date.now()}@example.test`;
  await service.control('/settings', {
    subscription: { preset: 'beta' },
    resumes: [
      { id: 301, title: 'General résumé', is_default: true },
      { id: 302, title: 'Data engineering résumé', is_default: false },
    ],
  });
  // Every try of the sign-in's subscription check fails: the view shows the bar.
  await service.control('/faults', { path: '/api/users/me/subscription', count: 3, status: 503, origin: 'api' });
  const app = await e2e.attach();
  await signInByEmail(app, service, { email, purpose: 'otp' });

  // The bar, then its retry against a service that answers again.
  await app.waitForDom(`document.body.innerText.includes("Couldn't verify your subscription. This is likely a temporary issue.")`, 20_000);
  expect(await app.script<string>('return document.body.innerText')).toContain('Connection Issue');
  await e2e.shot(app, 'subscription-bar');
  await (await button(app, 'Retry')).click();
  await app.waitForDom(`!document.body.innerText.includes('Connection Issue')`);
  // The failed check left the view on Notifications; the retried one made the user a beta user.
  await app.waitForDom(`[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Apply for me')`);

  const token = await idToken(app);
  const feed = (await (await fetch(`${service.origins.api}/api/jobs/feed?limit=50`,
    { headers: { authorization: `Bearer ${token}` } })).json()) as { jobs: FeedJob[] };
  await app.waitForDom(`${cards}.length === 50`);
  expect(await app.script<string>(`return ${cardText(0)}`)).toContain(feed.jobs[0]!.title);
  await e2e.shot(app, 'feed');

  // Two applies: one the stand-in fails at once, one it walks through its steps to "submitted".
  const applicable = feed.jobs.flatMap((job, index) =>
    job.is_apply_supported && !job.is_applied && !job.is_not_interested ? [index] : []);
  const [submittedAt, failedAt, shareAt] = applicable;
  expect(failedAt).toBeDefined();
  const applyWith = async (index: number, resume: string, shot?: string) => {
    const target = await card(app, index);
    await target.findElement(By.xpath(`.//button[normalize-space()="Apply for me"]`)).click();
    await app.waitForDom(`${cards}[${index}].querySelector('[role="menu"]') != null`);
    if (shot) await e2e.shot(app, shot);
    await target.findElement(By.xpath(`.//*[@role="menuitem"][contains(., ${quoted(resume)})]`)).click();
  };
  await service.control('/settings', { apply: { step_ms: 0, outcome: 'failed' } });
  await applyWith(failedAt!, 'General résumé');
  await service.waitForRequest(`/api/apply/${feed.jobs[failedAt!]!.id}`, 'api');
  await service.control('/settings', { apply: { step_ms: 1_000, outcome: 'submitted' } });
  await applyWith(submittedAt!, 'Data engineering résumé', 'card-resume-menu');
  const submit = await service.waitForRequest(`/api/apply/${feed.jobs[submittedAt!]!.id}`, 'api');
  expect(JSON.parse(submit.body)).toEqual({ resume_id: 302 });
  await app.waitForDom(`/Queuing\\.\\.\\.|Processing\\.\\.\\./i.test(${cardText(submittedAt!)})`);
  await e2e.shot(app, 'card-processing');

  // Share, while the applies run: the link comes from a request and still lands on the clipboard.
  const shareJob = feed.jobs[shareAt!]!;
  await (await card(app, shareAt!)).findElement(By.css('button[aria-label="Copy share link"]')).click();
  await app.waitForDom(`/copied/i.test(${cardText(shareAt!)})`);
  await service.waitForRequest(`/api/jobs/${shareJob.id}/share`, 'api');
  const copied = await waitFor('the share link on the clipboard', async () => {
    const text = await clipboardText().catch(() => '');
    return text.includes('ref=share') ? text : undefined;
  });
  expect(copied).toMatch(new RegExp(`^${service.origins.web}/jobs/${shareJob.id}\\?ref=share&by=`));
  await e2e.shot(app, 'card-copied');

  // Not interested, undo, and a failed request that undoes itself.
  const dismissAt = feed.jobs.findIndex((job, index) => job.notification_id !== null && !job.is_not_interested
    && !applicable.slice(0, 3).includes(index));
  const dismissed = feed.jobs[dismissAt]!;
  const toggled = `/api/notifications/${dismissed.notification_id}/not-interested`;
  const toggles = async () => (await service.records('requests', { path: toggled })).length;
  await (await card(app, dismissAt)).findElement(By.css('button[aria-label="Not interested"]')).click();
  await app.waitForDom(cardHas(dismissAt, 'Undo'));
  await waitFor('the not-interested request', async () => (await toggles()) === 1);
  await e2e.shot(app, 'card-not-interested');
  await (await card(app, dismissAt)).findElement(By.css('button[aria-label="Undo"]')).click();
  await app.waitForDom(cardHas(dismissAt, 'Not interested'));
  await waitFor('the undo request', async () => (await toggles()) === 2);
  await service.control('/faults', { path: toggled, count: 1, status: 500, origin: 'api' });
  await (await card(app, dismissAt)).findElement(By.css('button[aria-label="Not interested"]')).click();
  await waitFor('the failing request', async () => (await toggles()) === 3);
  await app.waitForDom(cardHas(dismissAt, 'Not interested'));

  // The chips the stand-in's outcomes leave: "Failed" after the first poll, the steps, then "Applied".
  await app.waitForDom(`/failed/i.test(${cardText(failedAt!)})`, 12_000);
  await card(app, failedAt!);
  await e2e.shot(app, 'card-failed');
  await app.waitForDom(`${JSON.stringify(stepLabels)}.some((label) => ${cardText(submittedAt!)}.toLowerCase().includes(label.toLowerCase()))`, 12_000);
  await e2e.shot(app, 'card-step');
  await app.waitForDom(`/applied/i.test(${cardText(submittedAt!)}) && !/apply for me/i.test(${cardText(submittedAt!)})`, 12_000);
  await card(app, submittedAt!);
  await e2e.shot(app, 'card-applied');

  // Scrolling near the end asks for the next page.
  const beforeScroll = await lastSeq();
  await app.script(`const list = document.querySelector('[data-testid="feed-list"]'); list.scrollTop = list.scrollHeight;`);
  await app.waitForDom(`${cards}.length === 100`);
  expect((await feedRequests(beforeScroll)).some((r) => r.url.includes('cursor='))).toBe(true);

  // A pushed posting goes on top.
  await waitFor(`a socket of ${email}`, async () =>
    (await service.control<{ clients: { email: string }[] }>('/ws/clients')).clients.some((c) => c.email === email));
  const title = `Pushed Engineer ${Date.now()}`;
  await service.control('/push', { title, company: 'acme', email });
  await app.waitForDom(`${cardText(0)}.includes(${quoted(title)})`);

  // The dashboard opens in the browser.
  await (await app.driver.findElement(By.css('button[aria-label="Open Dashboard"]'))).click();
  await browser.waitForAddress(`${service.origins.web}/`);

  // Open at Login: on since the view was built; off and on again in the menu.
  expect(autostartEntries()).toHaveLength(1);
  await (await app.driver.findElement(By.css('button[aria-label="Settings"]'))).click();
  const openAtLogin = async () => app.driver.findElement(By.css('[role="menuitemcheckbox"]'));
  await app.waitForDom(`document.querySelector('[role="menuitemcheckbox"]')?.textContent.includes('✓')`);
  await (await openAtLogin()).click();
  await waitFor('the autostart entry to go', () => autostartEntries().length === 0);
  await app.waitForDom(`!document.querySelector('[role="menuitemcheckbox"]').textContent.includes('✓')`);
  await (await openAtLogin()).click();
  await waitFor('the autostart entry to come back', () => autostartEntries().length === 1);
  await app.waitForDom(`document.querySelector('[role="menuitemcheckbox"]').textContent.includes('✓')`);

  // Hidden, then shown from the tray: the feed reloads.
  await app.invoke('plugin:window|close');
  await waitFor('the window to hide', async () => (await e2e.desktop.visibleWindows('Talvexia')).length === 0);
  const beforeShow = await lastSeq();
  await (await TrayItem.of(e2e.desktop.env, app.app!.pid)).activate();
  await waitFor('the window to show', async () => (await e2e.desktop.visibleWindows('Talvexia')).length === 1);
  await waitFor('the focus refresh', async () =>
    (await feedRequests(beforeShow)).some((r) => !r.url.includes('cursor=')));

  // Quit from the settings menu ends the process with code 0.
  const quit = await app.waitForDom<WebElement>(
    `[...document.querySelectorAll('[role="menuitem"]')].find((entry) => entry.textContent.trim() === 'Quit Talvexia')`);
  // The app may end before the driver answers the click; its exit code tells.
  await quit.click().catch(() => undefined);
  expect(await app.waitForAppExit()).toEqual({ code: 0, signal: null });
}, 90_000);
