// The automatic-applying panel and the survey in the real app against the
// stand-in: the preview for a plan without automatic applying; with it, a
// seeded history of 9,600 applications counted by outcome, filtered,
// revealed by scrolling, the switch recorded by the service and a row opened
// in the browser; then the survey shown and answered.
import { By } from 'selenium-webdriver';
import { expect, it } from 'vitest';
import type { AppSession } from '../src/app.ts';
import { waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import { button, idToken, signInByEmail, startWithProvider, waitForSignedIn } from '../src/sign-in.ts';

const e2e = useDesktop();

const email = `velkor.${Date.now()}@example.test`;
const PER_BUCKET = 1200;
const LABELS = ['Applied', 'Screen', 'Interview', 'Offer', 'Rejected', 'Failed', 'Not eligible', 'Expired'];

const quoted = (text: string) => JSON.stringify(text);
const panel = `document.querySelector('[role="tabpanel"][aria-label="Velkor"]')`;
const panelText = `(${panel}?.textContent ?? '')`;
const list = `${panel}?.querySelector('[data-testid="application-list"]')`;
const rowCount = `(${list}?.querySelectorAll('li').length ?? 0)`;

// Each outcome chip's label and count as shown.
function chips(app: AppSession): Promise<Record<string, string>> {
  return app.script(`return Object.fromEntries([...${panel}.querySelectorAll('button[aria-pressed]')]
    .map((b) => [b.children[1].textContent, b.children[2].textContent]));`);
}

async function toggles(): Promise<boolean[]> {
  const requests = await e2e.desktop.service.records('requests', { path: '/api/apply/autonomous/toggle', origin: 'api' });
  return requests.map((r) => (JSON.parse(r.body) as { enabled: boolean }).enabled);
}

async function openVelkorTab(app: AppSession): Promise<void> {
  await (await button(app, 'Velkor')).click();
  await app.waitForDom(`${panel} !== null && !${panel}.hidden`);
}

it('shows the preview to a user whose plan lacks automatic applying', async () => {
  const { service } = e2e.desktop;
  await service.control('/settings', { subscription: { preset: 'alerts' } });
  const app = await startWithProvider(e2e, 'workos');
  await signInByEmail(app, service, { email, purpose: 'otp' });
  await openVelkorTab(app);
  await app.waitForDom(`${panelText}.includes('Velkor · Preview') && ${panelText}.includes('Unlock Velkor')`);
  expect(await app.script<number>(`return ${panel}.querySelectorAll('[data-testid="preview-slot"]').length;`)).toBe(3);
  // The preview has no switch and no history.
  expect(await app.script<boolean>(`return ${list} == null;`)).toBe(true);
  await e2e.shot(app, 'preview');
});

it('counts a seeded history by outcome, filters it, reveals more on scrolling, pauses and resumes, and opens a row', async () => {
  const { service, browser } = e2e.desktop;
  const seeded = await service.control<{ total: number }>('/applications/seed', { email, per_bucket: PER_BUCKET });
  expect(seeded.total).toBe(PER_BUCKET * LABELS.length);
  await service.control('/settings', { subscription: { preset: 'beta' } });
  await service.control('/records', undefined, 'DELETE');

  // Still signed in from the first test; with access the main view starts on this tab.
  const app = await e2e.launch();
  await waitForSignedIn(app, email);
  await app.waitForDom(`${panel} !== null && !${panel}.hidden`);
  await app.waitForDom(`${panel}.querySelector('[data-testid="applications-total"]')?.textContent === '9,600'`, 20_000);
  // Every page loaded: each outcome counts its 1,200.
  const expected = Object.fromEntries(LABELS.map((label) => [label, '1,200']));
  await waitFor('every outcome to count 1,200', async () => Object.values(await chips(app)).every((count) => count === '1,200'), 20_000);
  expect(await chips(app)).toEqual(expected);
  const pages = await service.records('requests', { path: '/api/apply/applications', origin: 'api' });
  // The panel's pages (the job cards ask without a query): 50, then 500 at a time, up to the total.
  const asked = pages.flatMap((p) => {
    const query = new URL(p.url, service.origins.api).searchParams;
    return query.has('offset') ? [`${query.get('limit')}@${query.get('offset')}`] : [];
  });
  const onePass = ['50@0', ...Array.from({ length: 20 }, (_, i) => `500@${50 + 500 * i}`)];
  expect(asked.slice(0, onePass.length)).toEqual(onePass);
  expect(asked.every((page) => Number(page.split('@')[1]) < seeded.total)).toBe(true);
  await app.waitForDom(`${rowCount} === 10`);
  await e2e.shot(app, 'panel');

  // Filter to one outcome: only its rows, headed by its name.
  await (await app.driver.findElement(By.xpath(`//div[@aria-label="Velkor"]//button[@aria-pressed][.//span[normalize-space()="Interview"]]`))).click();
  await app.waitForDom(`${panelText}.includes('· Interview')`);
  const pills = await app.script<string[]>(`return [...${list}.querySelectorAll('li [title]')].map((p) => p.textContent.trim().toLowerCase());`);
  expect(pills).toHaveLength(10);
  expect(new Set(pills)).toEqual(new Set(['interview']));

  // Scrolling to the end reveals ten more rows at a time.
  await app.script(`const l = ${list}; l.scrollTop = l.scrollHeight;`);
  await app.waitForDom(`${rowCount} === 20`);
  await app.script(`const l = ${list}; l.scrollTop = l.scrollHeight;`);
  await app.waitForDom(`${rowCount} === 30`);
  await e2e.shot(app, 'filtered-and-scrolled');

  // The switch: each click is one request the service records.
  const startedOn = await app.script<boolean>(`return ${panelText}.includes('Velkor Active');`);
  const flip = async (label: string, then: string) => {
    await (await app.driver.findElement(By.xpath(`//div[@aria-label="Velkor"]//button[normalize-space()=${quoted(label)}]`))).click();
    // The switch shows its new state at once and stays disabled until the service answers.
    await app.waitForDom(`${panelText}.includes(${quoted(then)}) && [...${panel}.querySelectorAll('button')].some((b) => !b.disabled && /^(Pause|Turn On)$/.test(b.textContent.trim()))`);
  };
  if (startedOn) {
    await flip('Pause', 'Velkor Paused');
    await flip('Turn On', 'Velkor Active');
  } else {
    await flip('Turn On', 'Velkor Active');
    await flip('Pause', 'Velkor Paused');
  }
  await waitFor('both switch requests', async () => (await toggles()).length === 2);
  expect(await toggles()).toEqual([!startedOn, startedOn]);

  // The first Interview row opens its own posting in the browser.
  const token = await idToken(app);
  const history = (await (await fetch(`${service.origins.api}/api/apply/applications?limit=500`, { headers: { authorization: `Bearer ${token}` } })).json()) as {
    applications: { pipeline_stage: string | null; job_url: string }[];
  };
  const newestInterview = history.applications.find((a) => a.pipeline_stage === 'interviewing');
  expect(newestInterview).toBeDefined();
  await (await app.driver.findElement(By.css('[role="tabpanel"][aria-label="Velkor"] [data-testid="application-list"] li button'))).click();
  await browser.waitForAddress(newestInterview!.job_url);
});

it('shows the survey the service offers and sends the answer with its comment', async () => {
  const { service } = e2e.desktop;
  const question = 'Would you recommend Talvexia to a colleague?';
  await service.control('/settings', { survey: { should_show: true, question, attempt_number: 2 } });
  const app = await e2e.launch();
  await waitForSignedIn(app, email);
  const dialog = `document.querySelector('[role="dialog"][aria-modal="true"]')`;
  await app.waitForDom(`(${dialog}?.textContent ?? '').includes(${quoted(question)})`);
  await e2e.shot(app, 'survey-question');

  await (await button(app, 'Not yet')).click();
  await app.waitForDom(`(${dialog}?.textContent ?? '').includes('What could we do better? (optional)')`);
  const comment = 'Fewer postings from agencies, please.';
  await (await app.driver.findElement(By.css('[role="dialog"] textarea[aria-label="Feedback"]'))).sendKeys(`  ${comment}  `);
  await e2e.shot(app, 'survey-comment');
  await (await button(app, 'Submit')).click();
  await app.waitForDom(`${dialog} === null`);

  const [answer, ...more] = await service.records<{ email: string; body: unknown }>('survey_answers');
  expect(more).toHaveLength(0);
  // The comment goes trimmed.
  expect(answer).toMatchObject({ email, body: { answer: 'no', feedback_text: comment, platform: 'windows' } });
});
