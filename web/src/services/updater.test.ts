import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../native/testing/fake-native';
import { UpdaterService, type UpdaterStatus } from './updater';

const hoisted = vi.hoisted(() => ({ reportException: vi.fn() }));
vi.mock('./analytics', () => ({ reportException: hoisted.reportException }));

const newer = { version: '1.7.0', currentVersion: '1.6.19', body: 'Faster alerts', date: '2025-02-01T10:00:00Z' };
const fetchFailure = 'Could not fetch a valid release JSON from the remote';

let native: FakeNative;
let service: UpdaterService;
let seen: UpdaterStatus[];
let nextRid: number;

// Every check that finds the update hands out a fresh native record.
function offer(update: Record<string, unknown> | null = newer): void {
  native.answer('plugin:updater|check', () => (update ? { rid: nextRid++, ...update } : null));
}

type PluginEvent = { event: string; data?: Record<string, number> };

// The install sends `events` on the progress channel, then settles with `failure` or success.
function installSends(events: PluginEvent[], failure?: string): void {
  native.answer('plugin:updater|download_and_install', (args: { onEvent: unknown }) => {
    for (const event of events) native.sendOnChannel(args.onEvent, event);
    if (failure) throw failure;
    return null;
  });
}

function windowIs(visible: boolean, minimized: boolean, focused: boolean): void {
  native.answer('plugin:window|is_visible', visible).answer('plugin:window|is_minimized', minimized).answer('plugin:window|is_focused', focused);
}

const types = () => seen.map((status) => status.type);
const closedRids = () => native.callsOf('plugin:resources|close').map((args) => args.rid);
const checks = () => native.callsOf('plugin:updater|check').length;

beforeEach(() => {
  vi.useFakeTimers();
  native = installFakeNative();
  native.answer('plugin:resources|close', null).answer('plugin:process|restart', null);
  nextRid = 1;
  service = new UpdaterService();
  seen = [];
  service.subscribe((status) => seen.push(status));
  seen = [];
  hoisted.reportException.mockReset();
});

afterEach(() => {
  service.stopAutoUpdate();
  native.uninstall();
  vi.useRealTimers();
});

describe('checks', () => {
  it('subscribe calls the listener at once and its return removes it', () => {
    const listener = vi.fn();
    const remove = service.subscribe(listener);
    expect(listener).toHaveBeenCalledWith({ type: 'idle' });
    remove();
    service.reset();
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('a manual check without an update shows "up-to-date" for 3 s, counted from the first of two checks', async () => {
    offer(null);
    await expect(service.checkForUpdates()).resolves.toBe(false);
    expect(service.getStatus()).toEqual({ type: 'up-to-date' });
    await vi.advanceTimersByTimeAsync(2_000);
    await service.checkForUpdates();
    await vi.advanceTimersByTimeAsync(999);
    expect(service.getStatus().type).toBe('up-to-date');
    await vi.advanceTimersByTimeAsync(1);
    expect(service.getStatus().type).toBe('idle');
    expect(types()).toEqual(['checking', 'up-to-date', 'checking', 'up-to-date', 'idle']);
  });

  it('a found update becomes "available" and its native record is released at every check', async () => {
    offer();
    await expect(service.checkForUpdates()).resolves.toBe(true);
    expect(service.getStatus()).toEqual({ type: 'available', info: { version: '1.7.0', currentVersion: '1.6.19', body: 'Faster alerts' } });
    await service.checkForUpdates(true);
    expect(closedRids()).toEqual([1, 2]);

    offer({ ...newer, body: '' });
    await service.checkForUpdates();
    expect(service.getStatus()).toEqual({ type: 'available', info: { version: '1.7.0', currentVersion: '1.6.19' } });
  });

  it.each([
    { silent: true, failure: fetchFailure, status: { type: 'idle' } },
    { silent: false, failure: fetchFailure, status: { type: 'error', message: fetchFailure } },
    { silent: true, failure: 'resource id 4 is invalid', status: { type: 'error', message: 'resource id 4 is invalid' } },
    { silent: false, failure: 'resource id 4 is invalid', status: { type: 'error', message: 'resource id 4 is invalid' } },
  ])('a failed check (silent $silent, "$failure") ends as $status.type', async ({ silent, failure, status }) => {
    native.refuse('plugin:updater|check', failure);
    await expect(service.checkForUpdates(silent)).resolves.toBe(false);
    expect(service.getStatus()).toEqual(status);
  });

  it('a check while another check runs does nothing', async () => {
    let answer!: (value: null) => void;
    native.answer('plugin:updater|check', () => new Promise((done) => (answer = done)));
    const first = service.checkForUpdates();
    await expect(service.checkForUpdates()).resolves.toBe(false);
    answer(null);
    await first;
    expect(checks()).toBe(1);
    expect(types()).toEqual(['checking', 'up-to-date']);
  });
});

describe('download and install', () => {
  beforeEach(async () => {
    offer();
    await service.checkForUpdates();
    seen = [];
  });

  it('reports progress against the announced size, then restarts into the new version', async () => {
    installSends([
      { event: 'Started', data: { contentLength: 200 } },
      { event: 'Progress', data: { chunkLength: 50 } },
      { event: 'Progress', data: { chunkLength: 150 } },
      { event: 'Finished' },
    ]);
    await service.downloadAndInstall();
    expect(seen).toEqual([
      { type: 'downloading', progress: 0 },
      { type: 'downloading', progress: 25 },
      { type: 'downloading', progress: 100 },
      { type: 'ready' },
    ]);
    expect(native.callsOf('plugin:updater|download_and_install')[0].rid).toBe(2);
    expect(native.callsOf('plugin:process|restart')).toHaveLength(1);
    expect(native.calls.findIndex((call) => call.command === 'plugin:process|restart')).toBeGreaterThan(
      native.calls.findIndex((call) => call.command === 'plugin:updater|download_and_install'),
    );
  });

  it('keeps progress at 0 when the size is unknown', async () => {
    installSends([{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 10 } }, { event: 'Finished' }]);
    await service.downloadAndInstall();
    expect(seen).toEqual([{ type: 'downloading', progress: 0 }, { type: 'downloading', progress: 0 }, { type: 'ready' }]);
  });

  it.each([
    { failure: 'Failed to download the update: Connection refused', reported: false },
    { failure: "The update's signature is not valid: wrong key", reported: true },
  ])('"$failure" returns to "available" with the same info and releases the record', async ({ failure, reported }) => {
    const before = service.getStatus();
    installSends([{ event: 'Started', data: { contentLength: 10 } }], failure);
    await service.downloadAndInstall();
    expect(service.getStatus()).toEqual(before);
    expect(closedRids()).toEqual([1, 2]);
    expect(native.callsOf('plugin:process|restart')).toHaveLength(0);
    if (reported) {
      expect(hoisted.reportException).toHaveBeenCalledWith(expect.objectContaining({ message: failure }), { source: 'updater.download_and_install' });
    } else {
      expect(hoisted.reportException).not.toHaveBeenCalled();
    }
  });

  it('an update gone by the time of the install returns to "available"', async () => {
    const before = service.getStatus();
    offer(null);
    await service.downloadAndInstall();
    expect(service.getStatus()).toEqual(before);
    expect(native.callsOf('plugin:updater|download_and_install')).toHaveLength(0);
  });

  it('a failed restart after a good install offers the update again, so the user can retry; reported once', async () => {
    const before = service.getStatus();
    installSends([{ event: 'Started', data: {} }, { event: 'Finished' }]);
    native.refuse('plugin:process|restart', 'Failed to restart: No such file or directory (os error 2)');
    await service.downloadAndInstall();
    expect(types()).toEqual(['downloading', 'ready', 'available']);
    expect(service.getStatus()).toEqual(before);

    await service.downloadAndInstall();
    expect(native.callsOf('plugin:updater|download_and_install')).toHaveLength(2);
    expect(native.callsOf('plugin:process|restart')).toHaveLength(2);
    expect(hoisted.reportException).toHaveBeenCalledOnce();
    expect(hoisted.reportException).toHaveBeenCalledWith(
      expect.objectContaining({ message: 'Failed to restart: No such file or directory (os error 2)' }),
      { source: 'updater.relaunch' },
    );
  });

  it('acts only while "available": not when idle, not a second time during a download', async () => {
    let finish!: (value: null) => void;
    native.answer('plugin:updater|download_and_install', () => new Promise((done) => (finish = done)));
    const running = service.downloadAndInstall();
    await vi.advanceTimersByTimeAsync(0);
    await service.downloadAndInstall();
    await expect(service.checkForUpdates()).resolves.toBe(false);
    finish(null);
    await running;
    expect(native.callsOf('plugin:updater|download_and_install')).toHaveLength(1);

    service.reset();
    await service.downloadAndInstall();
    expect(service.getStatus()).toEqual({ type: 'idle' });
    expect(native.callsOf('plugin:updater|download_and_install')).toHaveLength(1);
  });
});

describe('unattended installs', () => {
  it.each([
    { visible: false, minimized: false, focused: false, safe: true },
    { visible: true, minimized: true, focused: false, safe: true },
    { visible: true, minimized: false, focused: false, safe: true },
    { visible: true, minimized: false, focused: true, safe: false },
  ])('visible $visible, minimized $minimized, focused $focused: safe $safe', async ({ visible, minimized, focused, safe }) => {
    windowIs(visible, minimized, focused);
    await expect(service.isSafeToInstallUnattended()).resolves.toBe(safe);
  });

  it('a failing window query is unsafe', async () => {
    windowIs(false, false, false);
    native.refuse('plugin:window|is_minimized', 'window not found');
    await expect(service.isSafeToInstallUnattended()).resolves.toBe(false);
  });

  it('the first automatic check at 5 s without an update goes "checking" then "idle"', async () => {
    offer(null);
    service.startAutoUpdate();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(checks()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(types()).toEqual(['checking', 'idle']);
  });

  it('an automatic check that cannot fetch the manifest stays silent', async () => {
    native.refuse('plugin:updater|check', fetchFailure);
    service.startAutoUpdate();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(types()).toEqual(['checking', 'idle']);
  });

  it('runs every 30 minutes counted from the start, until stopped', async () => {
    offer(null);
    const cleanup = service.startAutoUpdate();
    expect(service.autoUpdateCleanup).toBe(cleanup);
    await vi.advanceTimersByTimeAsync(1_800_000 - 1);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(2);
    await vi.advanceTimersByTimeAsync(1_800_000);
    expect(checks()).toBe(3);
    service.stopAutoUpdate();
    expect(service.autoUpdateCleanup).toBeNull();
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(checks()).toBe(3);
  });

  it('installs a found update without asking while the window is hidden, and restarts', async () => {
    offer();
    windowIs(false, false, true);
    installSends([{ event: 'Started', data: { contentLength: 4 } }, { event: 'Progress', data: { chunkLength: 4 } }, { event: 'Finished' }]);
    service.startAutoUpdate();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(types()).toEqual(['checking', 'available', 'downloading', 'downloading', 'ready']);
    expect(native.callsOf('plugin:process|restart')).toHaveLength(1);
  });

  it('reports a package that fails its signature once per version, not at every automatic run', async () => {
    let version = '1.7.0';
    native.answer('plugin:updater|check', () => ({ rid: nextRid++, ...newer, version }));
    windowIs(false, false, false);
    installSends([{ event: 'Started', data: {} }], "The update's signature is not valid: wrong key");
    const reportedVersions = () => hoisted.reportException.mock.calls.length;
    service.startAutoUpdate();
    await vi.advanceTimersByTimeAsync(5_000 + 2 * 1_800_000);
    expect(native.callsOf('plugin:updater|download_and_install')).toHaveLength(3);
    expect(reportedVersions()).toBe(1);

    version = '1.7.1';
    await vi.advanceTimersByTimeAsync(2 * 1_800_000);
    expect(native.callsOf('plugin:updater|download_and_install')).toHaveLength(5);
    expect(reportedVersions()).toBe(2);
    expect(hoisted.reportException).toHaveBeenLastCalledWith(expect.objectContaining({ message: "The update's signature is not valid: wrong key" }), { source: 'updater.download_and_install' });
  });

  it('leaves a found update "available" while the user looks at the window, and installs it at a later run once hidden', async () => {
    offer();
    windowIs(true, false, true);
    installSends([{ event: 'Started', data: {} }, { event: 'Finished' }]);
    service.startAutoUpdate();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(service.getStatus().type).toBe('available');
    expect(native.callsOf('plugin:updater|download_and_install')).toHaveLength(0);

    windowIs(false, false, false);
    await vi.advanceTimersByTimeAsync(1_800_000 - 5_000);
    expect(types()).toEqual(['checking', 'available', 'checking', 'available', 'downloading', 'ready']);
  });
});
