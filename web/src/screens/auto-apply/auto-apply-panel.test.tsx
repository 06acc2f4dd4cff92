// The panel over a scripted product API: when it loads (also while its tab
// is hidden), what it shows from the loaded applications, the filter, the
// reveal, rows opening their postings, the switch, and the preview.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { webAppConfig } from '../../config';
import { installFakeNative, type FakeNative } from '../../native/testing/fake-native';
import type { Application, JobViewModel } from '../../services/api';
import { autoApplyStore } from '../../services/auto-apply-toggle';
import { nextRevealCount } from './application-list';
import { application } from './application-fixture';
import { AutoApplyPanel, type AutoApplyPanelProps } from './auto-apply-panel';

const hoisted = vi.hoisted(() => ({
  getCurrentUser: vi.fn(),
  getApplications: vi.fn(),
  setAutoApplyEnabled: vi.fn(),
  trackEvent: vi.fn(),
}));
vi.mock('../../services/api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../services/api')>()),
  api: {
    users: { getCurrentUser: hoisted.getCurrentUser, setAutoApplyEnabled: hoisted.setAutoApplyEnabled },
    velkor: { getApplications: hoisted.getApplications },
  },
}));
vi.mock('../../services/analytics', () => ({ trackEvent: hoisted.trackEvent }));

let history: Application[];
let total: number | undefined;
let userEnabled: boolean;
let native: FakeNative;
let visibility: DocumentVisibilityState;

beforeEach(() => {
  history = [];
  total = undefined;
  userEnabled = false;
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
  hoisted.getCurrentUser.mockReset().mockImplementation(async () => ({ auto_apply_enabled: userEnabled }));
  hoisted.getApplications
    .mockReset()
    .mockImplementation(async (limit: number, offset: number) => ({ applications: history.slice(offset, offset + limit), total: total ?? history.length }));
  hoisted.setAutoApplyEnabled.mockReset();
  hoisted.trackEvent.mockReset();
  autoApplyStore.applyServerState(false);
  native = installFakeNative().answer('plugin:shell|open', null);
});
afterEach(() => {
  vi.useRealTimers();
  native.uninstall();
});

const withAccess: AutoApplyPanelProps = { subscriptionStatus: 'active', canAutoApply: true };
const firstPageLoads = () => hoisted.getApplications.mock.calls.filter(([, offset]) => offset === 0).length;
const flush = () => act(async () => vi.advanceTimersByTimeAsync(0));
const list = () => screen.getByTestId('application-list');
const rowTitles = () => within(list()).queryAllByRole('listitem').map((item) => /Job \d+(?= \| )/.exec(item.textContent!)?.[0]);

// A history of `count` applications, newest first, cycling through `fields`.
function historyOf(count: number, fields: Partial<Application>[] = [{}]): Application[] {
  return Array.from({ length: count }, (_, i) => application(count - i, fields[i % fields.length]));
}

function scrollList(distanceToEnd: number): void {
  const element = list();
  Object.defineProperty(element, 'scrollHeight', { configurable: true, value: 2000 });
  Object.defineProperty(element, 'clientHeight', { configurable: true, value: 400 });
  element.scrollTop = 1600 - distanceToEnd;
  fireEvent.scroll(element);
}

describe('when the panel loads', () => {
  // Each answer takes 100 ms, as a real one takes a while.
  beforeEach(() => {
    vi.useFakeTimers({ now: Date.UTC(2026, 5, 1, 9) });
    const answer = hoisted.getApplications.getMockImplementation()!;
    hoisted.getApplications.mockImplementation(async (limit: number, offset: number) => {
      await new Promise((resolve) => setTimeout(resolve, 100));
      return answer(limit, offset);
    });
    history = historyOf(3);
  });

  it('loads at once, then on the timer about once a minute, also with the tab hidden and the window away', async () => {
    visibility = 'hidden';
    render(<AutoApplyPanel {...withAccess} />);
    await flush();
    expect(firstPageLoads()).toBe(1);
    await act(async () => vi.advanceTimersByTimeAsync(300_000));
    // Loads at 0, 60, 120, 180, 240 and 300 s: each timed load ends just after its tick,
    // so the next tick finds less than 30 s passed.
    expect(firstPageLoads()).toBe(6);
    expect(hoisted.getCurrentUser).toHaveBeenCalledTimes(6);
  });

  it('loads on focus or on becoming visible only while the page is visible, closer than the timer allows', async () => {
    render(<AutoApplyPanel {...withAccess} />);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    visibility = 'hidden';
    fireEvent.focus(window);
    fireEvent(document, new Event('visibilitychange'));
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(firstPageLoads()).toBe(1);
    visibility = 'visible';
    fireEvent(document, new Event('visibilitychange'));
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    fireEvent.focus(window);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(firstPageLoads()).toBe(3);
  });

  it.each<[string, Partial<AutoApplyPanelProps>]>([
    ['while the subscription is checked', { subscriptionStatus: 'checking', canAutoApply: true }],
    ['without access', { subscriptionStatus: 'active' }],
    ['without access when the check failed', { subscriptionStatus: 'error' }],
  ])('loads nothing %s, neither on the timer nor on focus', async (_name, props) => {
    render(<AutoApplyPanel subscriptionStatus="active" {...props} />);
    fireEvent.focus(window);
    await act(async () => vi.advanceTimersByTimeAsync(300_000));
    expect(hoisted.getApplications).not.toHaveBeenCalled();
    expect(hoisted.getCurrentUser).not.toHaveBeenCalled();
  });

  it('stops while a new subscription check runs, keeps the list, and loads at once when it settles', async () => {
    const { rerender } = render(<AutoApplyPanel {...withAccess} />);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(rowTitles()).toEqual(['Job 3', 'Job 2', 'Job 1']);
    rerender(<AutoApplyPanel {...withAccess} subscriptionStatus="checking" />);
    fireEvent.focus(window);
    await act(async () => vi.advanceTimersByTimeAsync(300_000));
    expect(firstPageLoads()).toBe(1);
    expect(rowTitles()).toEqual(['Job 3', 'Job 2', 'Job 1']);
    rerender(<AutoApplyPanel {...withAccess} />);
    await flush();
    expect(firstPageLoads()).toBe(2);
  });

  it('access from hasVelkorAccess alone counts too', async () => {
    render(<AutoApplyPanel subscriptionStatus="active" hasVelkorAccess />);
    await flush();
    expect(firstPageLoads()).toBe(1);
  });

  it('after it has gone: no timer, no listeners, and a load under way changes nothing', async () => {
    const { unmount } = render(<AutoApplyPanel {...withAccess} />);
    const applyServerState = vi.spyOn(autoApplyStore, 'applyServerState');
    userEnabled = true;
    unmount();
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(applyServerState).not.toHaveBeenCalled();
    fireEvent.focus(window);
    await act(async () => vi.advanceTimersByTimeAsync(300_000));
    expect(firstPageLoads()).toBe(1);
    applyServerState.mockRestore();
  });

  it('shows skeletons only before the first load; later loads change the list in place', async () => {
    render(<AutoApplyPanel {...withAccess} />);
    expect(screen.getByTestId('summary-skeleton')).toBeInTheDocument();
    expect(screen.getAllByTestId('application-row-skeleton')).toHaveLength(6);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    history = historyOf(4);
    fireEvent.focus(window);
    await act(async () => vi.advanceTimersByTimeAsync(50));
    expect(screen.queryByTestId('summary-skeleton')).toBeNull();
    expect(screen.queryByTestId('application-row-skeleton')).toBeNull();
    expect(rowTitles()).toHaveLength(3);
    await act(async () => vi.advanceTimersByTimeAsync(100));
    expect(rowTitles()).toHaveLength(4);
  });
});

describe('what the panel shows', () => {
  const renderLoaded = async (props: Partial<AutoApplyPanelProps> = {}) => {
    const view = render(<AutoApplyPanel {...withAccess} {...props} />);
    await screen.findByTestId('application-list');
    await act(async () => {});
    return view;
  };

  it('the service total in the en-US format, and per-bucket chips and bar segments of the loaded applications', async () => {
    history = historyOf(12, [{ pipeline_stage: 'rejected' }, { pipeline_stage: 'offer' }, { status: 'expired' }]);
    total = 1234;
    await renderLoaded();
    expect(screen.getByTestId('applications-total')).toHaveTextContent('1,234');
    expect(screen.getAllByRole('button', { pressed: false }).map((chip) => chip.textContent)).toEqual(['Offer4', 'Rejected4', 'Expired4']);
    expect(screen.getAllByRole('button', { name: /^Filter to / }).map((segment) => segment.getAttribute('aria-label'))).toEqual([
      'Filter to Offer',
      'Filter to Rejected',
      'Filter to Expired',
    ]);
  });

  it('filters by a chip or a segment, clears by the same chip or the X, and keeps a selection whose bucket emptied', async () => {
    history = historyOf(6, [{ pipeline_stage: 'rejected' }, { pipeline_stage: 'offer' }, { is_ineligible: true }]);
    await renderLoaded();
    fireEvent.click(screen.getByRole('button', { name: /^Rejected/ }));
    expect(rowTitles()).toEqual(['Job 6', 'Job 3']);
    expect(list()).toHaveTextContent('Auto-Applied· Rejected');
    fireEvent.click(screen.getByRole('button', { name: /^Rejected/ }));
    expect(rowTitles()).toHaveLength(6);
    fireEvent.click(screen.getByRole('button', { name: 'Filter to Not eligible' }));
    expect(rowTitles()).toEqual(['Job 4', 'Job 1']);
    fireEvent.click(screen.getByRole('button', { name: 'Clear filter' }));
    expect(rowTitles()).toHaveLength(6);

    fireEvent.click(screen.getByRole('button', { name: /^Not eligible/ }));
    history = historyOf(2, [{ pipeline_stage: 'offer' }]);
    await act(async () => fireEvent.focus(window));
    expect(list()).toHaveTextContent('No not eligible applications.');
    expect(screen.queryByRole('button', { name: /^Not eligible/ })).toBeNull();
  });

  it('reveals 10 more rows when scrolled within 80 px of the end, up to the filtered length, and never resets', async () => {
    history = historyOf(40, [{}, {}, {}, { pipeline_stage: 'rejected' }]);
    await renderLoaded();
    expect(rowTitles()).toHaveLength(10);
    scrollList(80);
    expect(rowTitles()).toHaveLength(10);
    scrollList(79);
    expect(rowTitles()).toHaveLength(20);
    fireEvent.click(screen.getByRole('button', { name: /^Applied/ }));
    expect(rowTitles()).toHaveLength(20);
    scrollList(0);
    scrollList(0);
    expect(rowTitles()).toHaveLength(30);
    fireEvent.click(screen.getByRole('button', { name: /^Rejected/ }));
    expect(rowTitles()).toHaveLength(10);
    fireEvent.click(screen.getByRole('button', { name: 'Clear filter' }));
    expect(rowTitles()).toHaveLength(30);
  });

  it.each([
    [10, 25, 0, 20],
    [20, 25, 10, 25],
    [25, 25, 0, 25],
    [10, 25, 80, 10],
    [10, 4, 0, 10],
  ])('reveal from %i of %i at %i px from the end gives %i', (count, available, distance, next) => {
    expect(nextRevealCount(count, available, distance)).toBe(next);
  });

  it('a row opens its web posting in the browser; a row without one is disabled', async () => {
    history = [
      application(3),
      application(2, { job_url: null }),
      application(1, { job_url: 'javascript:alert(1)' }),
    ];
    await renderLoaded();
    const rows = within(list()).getAllByRole('button');
    fireEvent.click(rows[0]!);
    expect(rows[1]).toBeDisabled();
    fireEvent.click(rows[1]!);
    fireEvent.click(rows[2]!);
    await act(async () => {});
    expect(native.callsOf('plugin:shell|open')).toEqual([{ path: 'https://jobs.example.test/3' }]);
  });

  it('a row: logo or initial, salary or "Auto-applied", the pill with its tooltip, the age or nothing', async () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 0, 1, 5), toFake: ['Date'] });
    history = [
      application(2, { company_logo_url: 'https://logos.example.test/a.png', salary_min: 120_000, salary_max: 150_000, salary_currency: 'USD', status: 'bot_blocked', pipeline_stage: null, submitted_at: null, created_at: new Date(Date.UTC(2026, 0, 1, 2)).toISOString() }),
      application(1, { company_name: 'northwind', status: 'warming_up', pipeline_stage: null, submitted_at: null, created_at: null }),
    ];
    await renderLoaded();
    const [first, second] = within(list()).getAllByRole('listitem');
    expect(within(first!).getByRole('img', { name: 'Acme Analytics' })).toHaveAttribute('src', 'https://logos.example.test/a.png');
    expect(first).toHaveTextContent('USD 120k - 150k');
    expect(within(first!).getByTitle('Bot-blocked')).toHaveTextContent('BLOCKED');
    expect(first).toHaveTextContent(/3h$/);
    expect(second).toHaveTextContent('NJob 1 | northwind');
    expect(second).toHaveTextContent('Auto-applied');
    expect(within(second!).getByTitle('warming_up')).toHaveTextContent('APPLYING');
    expect(second!.textContent!.endsWith('APPLYING')).toBe(true);
  });

  it.each([
    [false, 'Turn it on to start auto-applying.'],
    [true, 'Velkor is on. New auto-applies will appear here.'],
  ])('without applications (switch on: %s): no summary, "No applications yet" and %s', async (on, sentence) => {
    userEnabled = on;
    await renderLoaded();
    expect(screen.queryByTestId('applications-total')).toBeNull();
    expect(list()).toHaveTextContent(`No applications yet${sentence}`);
  });

  it('a failed first load says so; a failed reload keeps the list without a word', async () => {
    hoisted.getApplications.mockRejectedValueOnce(new Error('down'));
    history = historyOf(2);
    await renderLoaded();
    expect(list()).toHaveTextContent("Couldn't load recent applications.");
    await act(async () => fireEvent.focus(window));
    expect(rowTitles()).toEqual(['Job 2', 'Job 1']);
    hoisted.getCurrentUser.mockRejectedValueOnce(new Error('down'));
    await act(async () => fireEvent.focus(window));
    expect(rowTitles()).toEqual(['Job 2', 'Job 1']);
    expect(list()).not.toHaveTextContent("Couldn't load");
  });
});

describe('the switch', () => {
  it('follows the user record, and switches through the store with the service settling it', async () => {
    userEnabled = true;
    render(<AutoApplyPanel {...withAccess} />);
    await screen.findByText('Velkor Active');
    let answer!: (value: boolean) => void;
    hoisted.setAutoApplyEnabled.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    expect(hoisted.setAutoApplyEnabled).toHaveBeenCalledWith(false);
    expect(screen.getByText('Velkor Paused')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Turn On' })).toBeDisabled();
    await act(async () => answer(false));
    expect(screen.getByRole('button', { name: 'Turn On' })).toBeEnabled();

    hoisted.setAutoApplyEnabled.mockRejectedValueOnce(new Error('down'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Turn On' })));
    expect(screen.getByText('Velkor Paused')).toBeInTheDocument();
  });
});

describe('the preview', () => {
  const job = (id: number, logo: string): JobViewModel => ({ id, title: `Secret title ${id}`, company: `Secret company ${id}`, logo }) as JobViewModel;

  it('shows three locked slots of the apply-yourself postings, never their titles, with "?" for missing ones', () => {
    render(<AutoApplyPanel subscriptionStatus="inactive" applyYourselfJobs={[job(1, 'https://logos.example.test/1.png'), job(2, '')]} />);
    const slots = screen.getAllByTestId('preview-slot');
    expect(slots).toHaveLength(3);
    expect(slots[0]!.querySelector('img')).toHaveAttribute('src', 'https://logos.example.test/1.png');
    expect(slots.slice(1).map((slot) => slot.textContent)).toEqual(['?', '?']);
    expect(document.body).not.toHaveTextContent('Secret');
  });

  it('hides a logo that failed to load, and shows the logo of the job that takes the slot next', () => {
    const { rerender } = render(<AutoApplyPanel subscriptionStatus="inactive" applyYourselfJobs={[job(1, 'https://logos.example.test/gone.png')]} />);
    fireEvent.error(screen.getAllByTestId('preview-slot')[0]!.querySelector('img')!);
    expect(screen.getAllByTestId('preview-slot')[0]!.querySelector('img')).toBeNull();
    rerender(<AutoApplyPanel subscriptionStatus="inactive" applyYourselfJobs={[job(2, 'https://logos.example.test/2.png')]} />);
    expect(screen.getAllByTestId('preview-slot')[0]!.querySelector('img')).toHaveAttribute('src', 'https://logos.example.test/2.png');
  });

  it.each([
    [null, 'Unlock Velkor'],
    ['', 'Unlock Velkor'],
    ['$29/mo', 'Unlock Velkor / $29/mo'],
  ])('with the price %j the button reads %s; a press records it and opens the account page', async (price, text) => {
    render(<AutoApplyPanel subscriptionStatus="active" velkorPrice={price} />);
    fireEvent.click(screen.getByRole('button', { name: text }));
    await act(async () => {});
    expect(hoisted.trackEvent.mock.calls).toEqual([['Velkor Unlock Tapped', { source: 'velkor_tab_preview' }]]);
    expect(native.callsOf('plugin:shell|open')).toEqual([{ path: webAppConfig.accountUrl }]);
  });

  it('switches to the panel at once when access arrives', async () => {
    const { rerender } = render(<AutoApplyPanel subscriptionStatus="checking" />);
    expect(screen.getByRole('button', { name: 'Unlock Velkor' })).toBeInTheDocument();
    rerender(<AutoApplyPanel {...withAccess} />);
    expect(screen.queryByRole('button', { name: 'Unlock Velkor' })).toBeNull();
    expect(await screen.findByText('Velkor Paused')).toBeInTheDocument();
  });
});
