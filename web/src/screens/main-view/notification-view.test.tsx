// The main view against the stand-in service: the starting tab, the header
// and settings menu with open at login, the banners and their hour, the
// permission watcher, the feedback box, the survey, and the feed's wiring.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UseAuth } from '../../auth';
import type { FakeNative } from '../../native/testing/fake-native';
import { webAppConfig } from '../../config';
import { analytics } from '../../services/analytics';
import type { JobViewModel } from '../../services/api';
import type { StandIn } from '../../testing/stand-in';
import { useStandInPerSuite } from '../../testing/stand-in-suite';
import { feedPageSize } from '../feed/job-feed';
import { firstFrameCards } from '../feed/feed-list';
import { bannerDismissalMs } from './banner-dismissal';
import { feedbackMaxLength, feedbackNotSentText } from './feedback-box';
import { NotificationView, plansBannerKey, pushBannerKey } from './notification-view';
import { confirmedGrantedKey } from './push-permission';
import { signOutFailedText } from './settings-menu';

const hoisted = vi.hoisted(() => ({
  auth: {} as Record<string, unknown>,
  permission: { check: vi.fn(), ensure: vi.fn() },
  pushListeners: new Set<(notification: unknown) => void>(),
  panelJobs: [] as readonly JobViewModel[],
}));

vi.mock('../../auth', async () => ({
  useAuth: () => hoisted.auth,
  plansBannerText: (await vi.importActual<typeof import('../../auth/prices')>('../../auth/prices')).plansBannerText,
}));
vi.mock('../../notifications', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../notifications')>();
  return {
    ...real,
    checkNotificationPermission: () => hoisted.permission.check(),
    ensureNotificationPermission: () => hoisted.permission.ensure(),
    notificationSocket: {
      onNotification(listener: (notification: unknown) => void) {
        hoisted.pushListeners.add(listener);
        return () => hoisted.pushListeners.delete(listener);
      },
    },
  };
});
// The panel and the survey have suites of their own; here they show what they are given.
vi.mock('../auto-apply', () => ({
  AutoApplyPanel: ({ applyYourselfJobs }: { applyYourselfJobs: readonly JobViewModel[] }) => {
    hoisted.panelJobs = applyYourselfJobs;
    return <p>panel</p>;
  },
}));
vi.mock('../survey', () => ({
  SurveyModal: ({ status, onComplete }: { status: { question: string }; onComplete: () => void }) => (
    <button type="button" onClick={onComplete}>
      survey: {status.question}
    </button>
  ),
}));

let autostartOn: boolean;

const suite = useStandInPerSuite('view');
let standIn: StandIn;
let native: FakeNative;

beforeEach(async () => {
  ({ standIn, native } = suite);
  autostartOn = true;
  native
    .answer('is_autostart_enabled', () => autostartOn)
    .answer('enable_autostart', () => void (autostartOn = true))
    .answer('disable_autostart', () => void (autostartOn = false))
    .answer('plugin:shell|open', null)
    .answer('plugin:process|exit', null)
    .answer('plugin:window|close', null);
  await standIn.control('/settings', { survey: { should_show: false } });
  localStorage.clear();
  hoisted.pushListeners.clear();
  hoisted.permission.check.mockReset().mockResolvedValue(true);
  hoisted.permission.ensure.mockReset().mockResolvedValue(true);
  hoisted.auth = {
    subscriptionStatus: 'active',
    isBeta: false,
    canAutoApply: false,
    hasVelkorAccess: false,
    velkorPrice: null,
    alertsPrice: null,
    signOut: vi.fn(async () => {}),
    checkSubscription: vi.fn(async () => {}),
  } satisfies Partial<UseAuth>;
  vi.spyOn(analytics, 'trackEvent');
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function renderView() {
  const view = render(<NotificationView />);
  await waitFor(() => expect(screen.queryAllByTestId('job-card-skeleton')).toHaveLength(0));
  return view;
}

const tab = (name: string) => screen.getByRole('tab', { name: new RegExp(name, 'i') });
const events = (name: string) => vi.mocked(analytics.trackEvent).mock.calls.filter(([event]) => event === name);
const openMenu = () => userEvent.click(screen.getByRole('button', { name: 'Settings' }));

describe('tabs', () => {
  it('starts on Notifications and moves to Velkor once, when the check answers for a user who may apply automatically', async () => {
    hoisted.auth = { ...hoisted.auth, subscriptionStatus: 'checking', canAutoApply: true };
    const view = await renderView();
    expect(tab('Notifications')).toHaveAttribute('aria-selected', 'true');
    hoisted.auth = { ...hoisted.auth, subscriptionStatus: 'active' };
    view.rerender(<NotificationView />);
    expect(tab('Velkor')).toHaveAttribute('aria-selected', 'true');

    await userEvent.click(tab('Notifications'));
    hoisted.auth = { ...hoisted.auth, subscriptionStatus: 'inactive', hasVelkorAccess: true };
    view.rerender(<NotificationView />);
    expect(tab('Notifications')).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByText('panel')).not.toBeVisible();
  });

  it.each([
    ['may apply automatically', { canAutoApply: true }, 'Velkor'],
    ['has Velkor access', { hasVelkorAccess: true }, 'Velkor'],
    ['has neither', {}, 'Notifications'],
  ])('shows a user who %s the starting tab from the first frame when the check has answered already', async (_, plan, starting) => {
    hoisted.auth = { ...hoisted.auth, ...plan };
    const container = document.body.appendChild(document.createElement('div'));
    const switches: MutationRecord[] = [];
    const observer = new MutationObserver((records) => switches.push(...records));
    observer.observe(container, { subtree: true, attributes: true, attributeFilter: ['aria-selected'] });
    render(<NotificationView />, { container });
    await waitFor(() => expect(screen.queryAllByTestId('job-card-skeleton')).toHaveLength(0));
    switches.push(...observer.takeRecords());
    observer.disconnect();
    expect(tab(starting)).toHaveAttribute('aria-selected', 'true');
    expect(switches).toEqual([]);
  });

  it('keeps a user whose check failed on Notifications, with the subscription bar', async () => {
    hoisted.auth = { ...hoisted.auth, subscriptionStatus: 'error' };
    await renderView();
    expect(tab('Notifications')).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('button', { name: /retry/i })).toBeInTheDocument();
  });

  it('scrolls the list to its top from the Notifications tab, and dots Velkor by the switch', async () => {
    await renderView();
    const list = screen.getByTestId('feed-list');
    list.scrollTop = 300;
    await userEvent.click(tab('Notifications'));
    expect(list.scrollTop).toBe(0);
    expect(within(tab('Velkor')).getByTestId('tab-status-dot')).toHaveAttribute('data-on', 'false');
    expect(within(tab('Notifications')).queryByTestId('tab-status-dot')).toBeNull();
  });

  it('records every click on Velkor and hands the panel the jobs to apply for by hand', async () => {
    await renderView();
    await userEvent.click(tab('Velkor'));
    await userEvent.click(tab('Velkor'));
    expect(events('Velkor Tab Opened')).toEqual([
      ['Velkor Tab Opened', { source: 'notification_view' }],
      ['Velkor Tab Opened', { source: 'notification_view' }],
    ]);
    expect(hoisted.panelJobs.length).toBeGreaterThan(0);
    expect(hoisted.panelJobs.every((job) => !job.isApplySupported && !job.isNotInterested)).toBe(true);
  });
});

describe('header and settings menu', () => {
  it('switches start at login on when the view is built, and the menu turns it off and on', async () => {
    autostartOn = false;
    await renderView();
    await waitFor(() => expect(autostartOn).toBe(true));
    await openMenu();
    const entry = screen.getByRole('menuitemcheckbox', { name: /Open at Login/ });
    await waitFor(() => expect(entry).toHaveTextContent('✓'));
    await userEvent.click(entry);
    await waitFor(() => expect(entry).not.toHaveTextContent('✓'));
    expect(autostartOn).toBe(false);
    native.refuse('enable_autostart', 'no autostart folder');
    await userEvent.click(entry);
    expect(native.callsOf('enable_autostart')).toHaveLength(2);
    expect(entry).not.toHaveTextContent('✓');
    expect(screen.getByRole('menu')).toBeInTheDocument();
  });

  it('leaves the mark off when the check fails', async () => {
    native.refuse('is_autostart_enabled', 'broken');
    await renderView();
    await openMenu();
    expect(screen.getByRole('menuitemcheckbox', { name: /Open at Login/ })).not.toHaveTextContent('✓');
    expect(native.callsOf('enable_autostart')).toHaveLength(0);
  });

  it('opens the dashboard and, for beta users, the account page; closes on the layer around it', async () => {
    await renderView();
    await userEvent.click(screen.getByRole('button', { name: 'Open Dashboard' }));
    await openMenu();
    expect(screen.queryByRole('menuitem', { name: 'Manage Subscription' })).toBeNull();
    expect(screen.getAllByRole('menuitem').map((entry) => entry.textContent)).toEqual(['Check for Updates...', 'Log Out', 'Quit Talvexia']);
    await userEvent.click(screen.getByTestId('menu-backdrop'));
    expect(screen.queryByRole('menu')).toBeNull();

    hoisted.auth = { ...hoisted.auth, isBeta: true };
    await openMenu();
    await userEvent.click(screen.getByRole('menuitem', { name: 'Manage Subscription' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(native.callsOf('plugin:shell|open')).toEqual([{ path: webAppConfig.dashboardUrl }, { path: webAppConfig.accountUrl }]);
  });

  it('logs out, and quits with code 0 or closes the window when the exit fails', async () => {
    await renderView();
    await openMenu();
    await userEvent.click(screen.getByRole('menuitem', { name: 'Log Out' }));
    expect(hoisted.auth.signOut).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();

    await openMenu();
    await userEvent.click(screen.getByRole('menuitem', { name: 'Quit Talvexia' }));
    await waitFor(() => expect(native.callsOf('plugin:process|exit')).toEqual([{ code: 0 }]));
    expect(native.callsOf('plugin:window|close')).toHaveLength(0);
    native.refuse('plugin:process|exit', 'exit failed');
    await userEvent.click(screen.getByRole('menuitem', { name: 'Quit Talvexia' }));
    await waitFor(() => expect(native.callsOf('plugin:window|close')).toHaveLength(1));
  });
  it('a failed log out brings the menu back saying so; the next try that works ends it', async () => {
    const signOut = vi.fn<() => Promise<void>>().mockRejectedValueOnce('Failed to delete credential file: Permission denied (os error 13)').mockResolvedValue();
    hoisted.auth = { ...hoisted.auth, signOut };
    await renderView();
    await openMenu();
    await userEvent.click(screen.getByRole('menuitem', { name: 'Log Out' }));
    expect(await within(screen.getByRole('menu')).findByRole('alert')).toHaveTextContent(signOutFailedText);

    await userEvent.click(screen.getByRole('menuitem', { name: 'Log Out' }));
    expect(signOut).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('menu')).toBeNull();
    await openMenu();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('banners', () => {
  const pushText = "Push is off. Job alerts won't reach this PC.";

  it('hides a dismissed banner for one hour, then shows it at the next rendering', async () => {
    const start = new Date('2026-12-31T10:00:00Z').getTime();
    vi.useFakeTimers({ toFake: ['Date'], now: start });
    hoisted.auth = { ...hoisted.auth, subscriptionStatus: 'inactive' };
    const view = await renderView();
    expect(screen.getByText(pushText)).toBeInTheDocument();
    expect(screen.getByText('Subscribe for real-time notifications')).toBeInTheDocument();
    expect(screen.getByText('Included in Velkor.')).toBeInTheDocument();
    for (const button of screen.getAllByRole('button', { name: 'Dismiss' })) await userEvent.click(button);
    expect(localStorage.getItem(pushBannerKey)).toBe(String(start));
    expect(localStorage.getItem(plansBannerKey)).toBe(String(start));
    expect(screen.queryByText(pushText)).toBeNull();

    vi.setSystemTime(start + bannerDismissalMs - 1);
    view.rerender(<NotificationView />);
    expect(screen.queryByText(pushText)).toBeNull();
    vi.setSystemTime(start + bannerDismissalMs);
    view.rerender(<NotificationView />);
    expect(screen.getByText(pushText)).toBeInTheDocument();
    expect(screen.getByText('Subscribe for real-time notifications')).toBeInTheDocument();
  });

  it.each([
    ['an active user', { subscriptionStatus: 'active' }],
    ['a failed check', { subscriptionStatus: 'error' }],
    ['a beta user', { subscriptionStatus: 'inactive', isBeta: true }],
  ])('shows no plans banner to %s', async (_, changes) => {
    hoisted.auth = { ...hoisted.auth, ...changes };
    await renderView();
    expect(screen.queryByText('Subscribe for real-time notifications')).toBeNull();
  });

  it('opens the plans page from "See plans"', async () => {
    hoisted.auth = { ...hoisted.auth, subscriptionStatus: 'inactive', alertsPrice: '$5 a month' };
    await renderView();
    expect(screen.getByText('Alerts are $5 a month, and included in other plans.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'See plans' }));
    expect(native.callsOf('plugin:shell|open')).toEqual([{ path: webAppConfig.accountUrl }]);
  });

  it('keeps the push banner while permission was never obtained through "Enable", which hides it', async () => {
    await renderView();
    await waitFor(() => expect(events('Notifications Permission Status')).toEqual([['Notifications Permission Status', { granted: true }]]));
    await userEvent.click(screen.getByRole('button', { name: 'Enable' }));
    await waitFor(() => expect(screen.queryByText(pushText)).toBeNull());
    expect(localStorage.getItem(confirmedGrantedKey)).toBe('1');
    expect(events('Notifications Permission Prompt')).toEqual([['Notifications Permission Prompt', { granted: true }]]);
  });

  it('brings the banner back when permission is found revoked as the window shows again, recorded once', async () => {
    localStorage.setItem(confirmedGrantedKey, '1');
    await renderView();
    expect(screen.queryByText(pushText)).toBeNull();
    hoisted.permission.check.mockResolvedValue(false);
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await screen.findByText(pushText);
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await waitFor(() => expect(hoisted.permission.check).toHaveBeenCalledTimes(3));
    expect(localStorage.getItem(confirmedGrantedKey)).toBeNull();
    expect(events('Notifications Permission Status')).toEqual([
      ['Notifications Permission Status', { granted: true }],
      ['Notifications Permission Status', { granted: false }],
    ]);
  });

  it('changes nothing when asking for permission fails', async () => {
    hoisted.permission.ensure.mockRejectedValue(new Error('no notification service'));
    await renderView();
    await userEvent.click(screen.getByRole('button', { name: 'Enable' }));
    expect(screen.getByText(pushText)).toBeInTheDocument();
    expect(events('Notifications Permission Prompt')).toEqual([]);
  });
});

describe('feedback box', () => {
  const box = () => screen.getByRole('textbox', { name: 'Feedback to the team' });
  const send = () => screen.getByRole('button', { name: 'Send feedback' });

  it('sends the text as typed and records it once the service has it', async () => {
    await renderView();
    expect(send()).toBeDisabled();
    await userEvent.type(box(), '   ');
    expect(send()).toBeDisabled();
    await userEvent.type(box(), 'more filters');
    await userEvent.click(send());
    expect(box()).toHaveValue('');
    await waitFor(() => expect(events('Feedback Sent')).toEqual([['Feedback Sent', { source: 'system_tray', platform: 'windows' }]]));
    const [entry] = await standIn.records<{ text: string }>('feedback');
    expect(entry!.text).toBe('   more filters');
  });

  it('puts the text back and says it was not sent when the report fails, recording nothing', async () => {
    await standIn.fault({ path: '/api/feedback/report', status: 500 });
    await renderView();
    await userEvent.type(box(), 'dark mode please');
    await userEvent.click(send());
    expect(await screen.findByRole('alert')).toHaveTextContent(feedbackNotSentText);
    expect(box()).toHaveValue('dark mode please');
    expect(events('Feedback Sent')).toEqual([]);
    await userEvent.type(box(), '!');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('takes at most 4,000 UTF-16 units', async () => {
    await renderView();
    const emoji = '😀'.repeat(feedbackMaxLength / 2);
    fireEvent.change(box(), { target: { value: `${emoji}x` } });
    expect(box()).toHaveValue(emoji);
    expect(box()).toHaveAttribute('maxLength', String(feedbackMaxLength));
  });

  it('glows at each not-interested mark, not at an undo, and ends 2 s after the last, keeping the text being typed', async () => {
    await renderView();
    const calm = screen.getByTestId('feedback-box');
    const area = box();
    await userEvent.type(area, 'too many');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const [first, second] = screen.getAllByRole('button', { name: 'Not interested' });
    fireEvent.click(first!);
    const glowing = screen.getByTestId('feedback-box');
    expect(glowing).toHaveClass('feedback-glow');
    expect(glowing).toBe(calm);
    expect(box()).toBe(area);
    expect(area).toHaveValue('too many');
    act(() => vi.advanceTimersByTime(1_500));
    fireEvent.click(second!);
    // Back to the text while it glows: the glow's end must not take the focus away.
    act(() => area.focus());
    fireEvent.change(area, { target: { value: 'too many remote jobs' } });
    act(() => vi.advanceTimersByTime(1_999));
    expect(screen.getByTestId('feedback-box')).toHaveClass('feedback-glow');
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByTestId('feedback-box')).not.toHaveClass('feedback-glow');
    expect(box()).toBe(area);
    expect(area).toHaveFocus();
    expect(area).toHaveValue('too many remote jobs');
    fireEvent.click(screen.getAllByRole('button', { name: 'Undo' })[0]!);
    expect(screen.getByTestId('feedback-box')).not.toHaveClass('feedback-glow');
  });
});

describe('survey and feed wiring', () => {
  it('shows the survey when the service asks for it, until it is completed', async () => {
    await standIn.control('/settings', { survey: { should_show: true, question: 'Worth it?', attempt_number: 2 } });
    await renderView();
    const survey = await screen.findByRole('button', { name: 'survey: Worth it?' });
    expect(events('Survey Shown')).toEqual([['Survey Shown', expect.objectContaining({ platform: 'windows', attempt_number: 2 })]]);
    await userEvent.click(survey);
    expect(screen.queryByText(/survey:/)).toBeNull();
  });

  it('sets up once more, and only once, under strict mode', async () => {
    await standIn.control('/settings', { survey: { should_show: true } });
    render(
      <StrictMode>
        <NotificationView />
      </StrictMode>,
    );
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'Not interested' }).length).toBeGreaterThan(0));
    await screen.findByText(/survey:/);
    expect(events('Survey Shown')).toHaveLength(1);
    expect(hoisted.pushListeners.size).toBe(1);
  });

  it('shows every card of the first page, also those below the first frame', async () => {
    await renderView();
    const list = screen.getByTestId('feed-list');
    await waitFor(() => expect(within(list).getAllByRole('button', { name: /\|/ })).toHaveLength(feedPageSize));
    expect(feedPageSize).toBeGreaterThan(firstFrameCards);
  });

  it('puts a pushed posting at the top of the list, and stops listening when the view goes', async () => {
    const view = await renderView();
    await standIn.control('/push', { title: 'Pushed Posting Title' });
    act(() => hoisted.pushListeners.forEach((listener) => listener({ type: 'notification' })));
    const list = screen.getByTestId('feed-list');
    await waitFor(() => expect(within(list).getAllByRole('button')[0]).toHaveTextContent('Pushed Posting Title'));
    view.unmount();
    expect(hoisted.pushListeners.size).toBe(0);
  });
});
