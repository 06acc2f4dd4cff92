// The toast path: the permission check with the page's API and the plugin,
// the toast text, the command's arguments with nulls for absent or unusable
// values, the logo, and the count of failed toasts.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../native/testing/fake-native';
import { cacheCompanyLogo } from '../services/logo-cache';
import { listenForNotificationClicks } from './notification-clicks';
import { checkNotificationPermission, ensureNotificationPermission, getToastErrorCount, showJobToast, toastText } from './job-toast';

vi.mock('../services/logo-cache', () => ({ cacheCompanyLogo: vi.fn() }));
vi.mock('./notification-clicks', () => ({ listenForNotificationClicks: vi.fn() }));

type PagePermission = 'default' | 'granted' | 'denied';

let native: FakeNative;
const requestPermission = vi.fn<() => Promise<PagePermission>>();

function pagePermission(permission: PagePermission, answer: PagePermission = permission): void {
  requestPermission.mockReset().mockResolvedValue(answer);
  vi.stubGlobal('Notification', { permission, requestPermission });
}

const toastCalls = () => native.callsOf('show_windows_notification');

beforeEach(() => {
  native = installFakeNative().answer('show_windows_notification', null).answer('plugin:notification|is_permission_granted', false);
  pagePermission('granted');
  vi.mocked(cacheCompanyLogo).mockReset().mockResolvedValue('/data/ai.talvexia.windows/logos/1f2e3d4c5b6a7988-acme.png');
});
afterEach(() => {
  native.uninstall();
  vi.unstubAllGlobals();
});

describe('permission', () => {
  it.each([
    // page, plugin, request answer, granted, asked
    ['granted', false, 'denied', true, false],
    ['denied', true, 'granted', true, true],
    ['denied', true, 'denied', false, true],
    ['default', true, 'denied', true, false],
    ['default', false, 'granted', true, true],
    ['default', false, 'default', false, true],
  ] as const)('page %s, plugin %s, request answering %s: granted %s, asked %s', async (page, plugin, answer, granted, asked) => {
    pagePermission(page, answer);
    native.answer('plugin:notification|is_permission_granted', plugin);
    expect(await ensureNotificationPermission()).toBe(granted);
    expect(requestPermission).toHaveBeenCalledTimes(asked ? 1 : 0);
    requestPermission.mockClear();
    expect(await checkNotificationPermission()).toBe(page === 'default' ? plugin : page === 'granted');
    expect(requestPermission).not.toHaveBeenCalled();
  });

  it('asks again at every call while not granted', async () => {
    pagePermission('default', 'denied');
    await ensureNotificationPermission();
    await ensureNotificationPermission();
    expect(requestPermission).toHaveBeenCalledTimes(2);
  });

  it('checks as not granted when the plugin fails, where the ensuring call fails', async () => {
    pagePermission('default');
    native.refuse('plugin:notification|is_permission_granted', 'Not allowed');
    expect(await checkNotificationPermission()).toBe(false);
    await expect(ensureNotificationPermission()).rejects.toThrow('Not allowed');
  });
});

describe('toast text', () => {
  it.each([
    ['Acme', 'Data Engineer', 'Acme \u2022 Data Engineer'],
    ['Acme', '', 'Acme'],
    [undefined, 'Data Engineer', 'Data Engineer'],
    ['', 'Data Engineer', 'Data Engineer'],
    [undefined, '', ''],
  ])('subtitle %j and body %j give %j', (subtitle, body, text) => {
    expect(toastText(subtitle, body)).toBe(text);
  });
});

describe('showJobToast', () => {
  const full = {
    title: 'Data Engineer',
    body: 'Remote (US)',
    subtitle: 'Acme Analytics',
    logoUrl: 'http://127.0.0.1:47803/logos/acme.png?v=3',
    jobUrl: 'http://127.0.0.1:47806/jobs/11001',
    notificationId: 15001,
    jobId: 11001,
    companyName: 'Acme Analytics',
    sentAt: '2025-01-01T10:00:00.000Z',
  };

  it('sends title, text, the cached logo and the posting\'s fields', async () => {
    await showJobToast(full);
    expect(cacheCompanyLogo).toHaveBeenCalledExactlyOnceWith(full.logoUrl);
    expect(toastCalls()).toEqual([
      {
        title: 'Data Engineer',
        body: 'Acme Analytics \u2022 Remote (US)',
        imagePath: '/data/ai.talvexia.windows/logos/1f2e3d4c5b6a7988-acme.png',
        notificationId: 15001,
        jobId: 11001,
        jobUrl: full.jobUrl,
        companyName: 'Acme Analytics',
        sentAt: full.sentAt,
      },
    ]);
  });

  const allNull = { imagePath: null, notificationId: null, jobId: null, jobUrl: null, companyName: null, sentAt: null };
  it.each([
    ['absent', {}],
    ['empty or 0', { logoUrl: '', jobUrl: '', notificationId: 0, jobId: 0, companyName: '', sentAt: '' }],
    // The native side reads ids as integers and texts as texts: anything else would refuse the whole toast.
    ['of the wrong kind', { logoUrl: 7, jobUrl: 11001, notificationId: '15001', jobId: 11001.5, companyName: { name: 'Acme' }, sentAt: 1735725600 }],
    ['ids out of the exact range', { notificationId: 2 ** 53, jobId: Number.NaN }],
  ])('sends values that are %s as null', async (_case, fields) => {
    await showJobToast({ title: 'T', body: 'B', ...fields });
    expect(toastCalls()).toEqual([{ title: 'T', body: 'B', ...allNull }]);
    expect(cacheCompanyLogo).not.toHaveBeenCalled();
  });

  it('shows the toast without an image when the logo cannot be cached', async () => {
    vi.mocked(cacheCompanyLogo).mockResolvedValue(undefined);
    await showJobToast(full);
    expect(toastCalls()[0].imagePath).toBeNull();
  });

  it('shows nothing and counts nothing without permission', async () => {
    pagePermission('denied');
    const before = getToastErrorCount();
    await showJobToast(full);
    expect(toastCalls()).toEqual([]);
    expect(cacheCompanyLogo).not.toHaveBeenCalled();
    expect(getToastErrorCount()).toBe(before);
  });

  it('counts a refused toast and passes the refusal on', async () => {
    native.refuse('show_windows_notification', 'Title too long (max 500 chars)');
    const before = getToastErrorCount();
    await expect(showJobToast(full)).rejects.toBe('Title too long (max 500 chars)');
    await expect(showJobToast(full)).rejects.toBe('Title too long (max 500 chars)');
    expect(getToastErrorCount()).toBe(before + 2);
  });
});

describe('the click listener', () => {
  it('is asked for with every toast, so that a failed registration is tried again', async () => {
    await vi.waitFor(() => expect(listenForNotificationClicks).toHaveBeenCalled());
    vi.mocked(listenForNotificationClicks).mockClear();
    await showJobToast({ title: 'Data Engineer', body: '' });
    pagePermission('denied');
    await showJobToast({ title: 'Data Engineer', body: '' });
    await vi.waitFor(() => expect(listenForNotificationClicks).toHaveBeenCalledTimes(2));
  });
});
