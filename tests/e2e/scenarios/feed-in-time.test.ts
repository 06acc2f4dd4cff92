// The feed tab of a signed-in user in the real web view while things happen
// in between: the list scrolled down, then another tab and back, comes back at
// its top; a start with a stored session asks for the first page once; the feedback area grows to its limit and keeps its focus, text and
// height while a not-interested mark makes the box glow and the glow ends.
import { By } from 'selenium-webdriver';
import { expect, it } from 'vitest';
import type { AppSession } from '../src/app.ts';
import { waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import { button, mainViewShown, signInByEmail } from '../src/sign-in.ts';

const e2e = useDesktop();

const list = `document.querySelector('[data-testid="feed-list"]')`;
const cards = `${list}.querySelectorAll('[role="button"][tabindex="0"]')`;
const area = `document.querySelector('textarea[aria-label="Feedback to the team"]')`;
const feedbackBox = `document.querySelector('[data-testid="feedback-box"]')`;

async function signedInOnFeed(): Promise<AppSession> {
  const { service } = e2e.desktop;
  // A plan without automatic applying: the view starts and stays on Notifications.
  await service.control('/settings', { subscription: { preset: 'alerts' }, survey: { should_show: false } });
  const app = await e2e.launch();
  // The session of an earlier test of this file is kept across starts.
  await app.waitForPage();
  if (!(await app.script<boolean>(`return ${mainViewShown};`))) {
    await signInByEmail(app, service, { email: `feed.${Date.now()}@example.test`, purpose: 'otp' });
  }
  await app.waitForDom(`${cards}.length === 50`);
  return app;
}

it('brings the list back to its top when Notifications is clicked, coming from Velkor or not', async () => {
  const app = await signedInOnFeed();
  for (const via of [['Velkor', 'Notifications'], ['Notifications']]) {
    await app.script(`${list}.scrollTop = 1500;`);
    await app.waitForDom(`${list}.scrollTop > 1000`);
    for (const label of via) await (await button(app, label)).click();
    await app.waitForDom(`!${list}.closest('[role="tabpanel"]').hidden`);
    // A frame for the web view to lay out the panel it shows again.
    const top = await app.asyncScript<number>(
      `return await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(${list}.scrollTop))));`);
    expect(top, `after ${via.join(', ')}`).toBe(0);
  }
  await e2e.shot(app, 'feed-back-at-top');
});

it('asks for the first page once when the app starts with a stored session', async () => {
  const { service } = e2e.desktop;
  // Signed in first, so that the start below finds a stored session.
  await (await signedInOnFeed()).end();
  const before = (await service.records('requests')).at(-1)?.seq ?? 0;
  const app = await signedInOnFeed();
  // The résumés are asked for once the first page is in: the start's requests are all made by then.
  await waitFor('the résumés asked for after the first page', async () =>
    (await service.records('requests', { path: '/api/apply/resumes', since: String(before) })).length > 0);
  const firstPages = (await service.records('requests', { path: '/api/jobs/feed', since: String(before) }))
    .filter((request) => request.method === 'GET' && !request.url.includes('cursor='));
  expect(firstPages).toHaveLength(1);
  expect(await app.script<boolean>(`return ${cards}.length === 50;`)).toBe(true);
});

it('keeps one feedback area, grown to 96 px, with its focus and text while the box glows and stops glowing', async () => {
  const app = await signedInOnFeed();
  const field = await app.driver.findElement(By.css('textarea[aria-label="Feedback to the team"]'));
  const oneRow = await app.script<number>(`return ${area}.offsetHeight;`);
  // Enough words to wrap over more lines than the area shows.
  const words = 'more remote data roles near Lisbon please '.repeat(8).trim();
  await field.sendKeys(words);
  expect(await app.script<number>(`return ${area}.offsetHeight;`)).toBe(96);
  expect(oneRow).toBeLessThan(96);

  await app.script(`${area}.dataset.original = 'yes';`);
  const notInterested = await app.driver.findElement(By.css('[data-testid="feed-list"] button[aria-label="Not interested"]'));
  await notInterested.click();
  await app.waitForDom(`${feedbackBox}.classList.contains('feedback-glow')`);
  await field.click();
  await app.script(`${area}.setSelectionRange(${area}.value.length, ${area}.value.length);`);
  await field.sendKeys(' and more');
  await app.waitForDom(`!${feedbackBox}.classList.contains('feedback-glow')`, 5_000);
  const after = await app.script<{ original: boolean; focused: boolean; height: number; text: string }>(`return {
    original: ${area}.dataset.original === 'yes',
    focused: document.activeElement === ${area},
    height: ${area}.offsetHeight,
    text: ${area}.value,
  };`);
  expect(after).toEqual({ original: true, focused: true, height: 96, text: `${words} and more` });
  await e2e.shot(app, 'feedback-after-glow');
});
