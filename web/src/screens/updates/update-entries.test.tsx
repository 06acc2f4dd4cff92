import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../../native/testing/fake-native';
import { updaterService, type UpdaterStatus } from '../../services/updater';
import { UpdateBanner, UpdateMenuEntry } from './update-entries';

vi.mock('../../services/analytics', () => ({ reportException: vi.fn() }));

const info = { version: '1.6.20', currentVersion: '1.6.19' };
let native: FakeNative;

function show(status: UpdaterStatus): void {
  act(() => updaterService.setStatus(status));
}

beforeEach(() => {
  native = installFakeNative();
  native.answer('plugin:resources|close', null);
});

afterEach(() => {
  act(() => updaterService.reset());
  native.uninstall();
});

describe('UpdateMenuEntry', () => {
  it.each<[UpdaterStatus, string, boolean]>([
    [{ type: 'idle' }, 'Check for Updates...', false],
    [{ type: 'checking' }, 'Checking...', true],
    [{ type: 'up-to-date' }, 'Up to date', false],
    [{ type: 'error', message: 'Update check failed' }, 'Check for Updates...', false],
    [{ type: 'available', info }, 'Update to v1.6.20', false],
    [{ type: 'downloading', progress: 40 }, 'Check for Updates...', false],
  ])('%o reads "%s" (disabled %s)', (status, text, disabled) => {
    render(<UpdateMenuEntry onCloseMenu={() => {}} />);
    show(status);
    const entry = screen.getByRole('menuitem');
    expect(entry).toHaveTextContent(text);
    expect(entry.hasAttribute('disabled')).toBe(disabled);
  });

  it('starts a reported check and keeps the menu open', async () => {
    native.answer('plugin:updater|check', null);
    const onCloseMenu = vi.fn();
    render(<UpdateMenuEntry onCloseMenu={onCloseMenu} />);
    await userEvent.click(screen.getByRole('menuitem', { name: 'Check for Updates...' }));
    expect(await screen.findByRole('menuitem', { name: 'Up to date' })).toBeInTheDocument();
    expect(onCloseMenu).not.toHaveBeenCalled();
  });

  it('closes the menu and installs the available update', async () => {
    native.answer('plugin:updater|check', { rid: 3, ...info }).answer('plugin:updater|download_and_install', () => new Promise(() => {}));
    const onCloseMenu = vi.fn();
    render(<UpdateMenuEntry onCloseMenu={onCloseMenu} />);
    show({ type: 'available', info });
    await userEvent.click(screen.getByRole('menuitem', { name: 'Update to v1.6.20' }));
    expect(onCloseMenu).toHaveBeenCalledOnce();
    await vi.waitFor(() => expect(native.callsOf('plugin:updater|download_and_install')).toEqual([expect.objectContaining({ rid: 3 })]));
  });
});

describe('UpdateBanner', () => {
  it.each<[UpdaterStatus, string | null, boolean]>([
    [{ type: 'idle' }, null, false],
    [{ type: 'up-to-date' }, null, false],
    [{ type: 'available', info }, 'Talvexia v1.6.20 is available', true],
    [{ type: 'downloading', progress: 42.6 }, 'Downloading update... 43%', false],
    [{ type: 'ready' }, null, false],
  ])('%o shows %s (button %s)', (status, text, hasButton) => {
    render(<UpdateBanner />);
    show(status);
    if (text === null) expect(screen.queryByRole('status')).toBeNull();
    else expect(screen.getByRole('status')).toHaveTextContent(text);
    expect(screen.queryByRole('button', { name: 'Update Now' }) !== null).toBe(hasButton);
  });

  it('"Update Now" starts the install and the banner follows its progress', async () => {
    native.answer('plugin:updater|check', { rid: 5, ...info }).answer('plugin:updater|download_and_install', (args: { onEvent: unknown }) => {
      native.sendOnChannel(args.onEvent, { event: 'Started', data: { contentLength: 3 } });
      native.sendOnChannel(args.onEvent, { event: 'Progress', data: { chunkLength: 1 } });
      return new Promise(() => {});
    });
    render(<UpdateBanner />);
    show({ type: 'available', info });
    await userEvent.click(screen.getByRole('button', { name: 'Update Now' }));
    expect(await screen.findByText('Downloading update... 33%')).toBeInTheDocument();
  });
});
