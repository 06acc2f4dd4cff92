// The bindings against a fake of the object the framework injects: what
// they send, how answers, refusals and events come back to the caller.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Channel, invoke } from './core';
import { emit, listen } from './event';
import * as fs from './fs';
import * as path from './path';
import { exit, relaunch } from './process';
import * as updater from './updater';
import { getCurrentWindow } from './window';
import { FakeNative, installFakeNative } from './testing/fake-native';

let native: FakeNative;

beforeEach(() => {
  native = installFakeNative();
});
afterEach(() => {
  native.uninstall();
});

const refusal = (command: string) =>
  `Command ${command} not allowed on window "main": the application's capabilities do not grant it`;

describe('invoke', () => {
  it('sends the arguments as JSON and passes the answer or the failure text through', async () => {
    native.answer('save_credential', (args: Record<string, unknown>) => ({ echoed: args }));
    native.refuse('get_credential', 'Failed to decode credential: bad');
    const channel = new Channel();

    await expect(invoke('save_credential', { key: 'k', skipped: undefined, channel })).resolves.toEqual({
      echoed: { key: 'k', channel: { __channel__: channel.id } },
    });
    await expect(invoke('get_credential', { key: 'k' })).rejects.toBe('Failed to decode credential: bad');
    channel.close();
  });

  it('rejects when the page has no native side', async () => {
    native.uninstall();
    await expect(invoke('anything')).rejects.toBe('the native bridge is unavailable');
  });

  it('gives plugin failures to their callers as errors carrying the text', async () => {
    native.refuse('plugin:fs|mkdir', 'forbidden path: /etc/x');
    const failure = await fs.mkdir('/etc/x').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('forbidden path: /etc/x');
  });
});

describe('events', () => {
  it('listens through the checked registration and ends the listening', async () => {
    const heard: unknown[] = [];
    const unlisten = await listen<number>('oauth-listener-ready', (event) => heard.push(event.payload));
    const [registration] = native.callsOf('plugin:event|listen');
    expect(registration.event).toBe('oauth-listener-ready');

    native.emit('oauth-listener-ready', 3000);
    native.emit('other', 1);
    expect(heard).toEqual([3000]);

    unlisten();
    unlisten();
    native.emit('oauth-listener-ready', 3001);
    expect(heard).toEqual([3000]);
    expect(native.callsOf('plugin:event|unlisten')).toEqual([
      { event: 'oauth-listener-ready', eventId: registration.handler },
    ]);
  });

  it('keeps no handler when the listening is refused', async () => {
    native.refuse('plugin:event|listen', refusal('plugin:event|listen'));
    const handler = vi.fn();
    await expect(listen('notification-clicked', handler)).rejects.toThrow(refusal('plugin:event|listen'));
    expect(native.listenerCount('notification-clicked')).toBe(0);
    native.emit('notification-clicked', {});
    expect(handler).not.toHaveBeenCalled();
  });

  it('emits with the payload', async () => {
    native.answer('plugin:event|emit', null);
    await emit('feed-refresh', { page: 1 });
    expect(native.callsOf('plugin:event|emit')).toEqual([{ event: 'feed-refresh', payload: { page: 1 } }]);
  });

  it('hands channel messages over in order until the channel is closed', () => {
    const received: unknown[] = [];
    const channel = new Channel<number>((message) => received.push(message));
    const wire = JSON.parse(JSON.stringify({ channel })).channel;
    native.sendOnChannel(wire, 1);
    native.sendOnChannel(wire, 2);
    channel.close();
    native.sendOnChannel(wire, 3);
    expect(received).toEqual([1, 2]);
  });
});

describe('path and fs', () => {
  it('resolves the data folder and joins the logo path', async () => {
    native.answer('plugin:path|resolve_directory', '/data/ai.talvexia.windows');
    native.answer('plugin:path|join', (args: { paths: string[] }) => args.paths.join('/'));
    const folder = await path.join(await path.appDataDir(), 'logos');
    expect(folder).toBe('/data/ai.talvexia.windows/logos');
    expect(native.callsOf('plugin:path|resolve_directory')).toEqual([{ directory: path.BaseDirectory.AppData }]);
  });

  it('sends bytes as Base64 and reads file information with dates', async () => {
    native.answer('plugin:fs|mkdir', null).answer('plugin:fs|write_file', null);
    native.answer('plugin:fs|stat', { isFile: true, size: 4, mtime: 86_400_000, atime: null, birthtime: null });
    await fs.mkdir('/data/logos', { recursive: true });
    await fs.writeFile('/data/logos/acme.png', new Uint8Array([0x89, 0x50, 0x00, 0xff]));
    const info = await fs.stat('/data/logos/acme.png');

    expect(native.callsOf('plugin:fs|mkdir')).toEqual([{ path: '/data/logos', options: { recursive: true } }]);
    expect(native.callsOf('plugin:fs|write_file')).toEqual([{ path: '/data/logos/acme.png', data: 'iVAA/w==' }]);
    expect(info.mtime).toEqual(new Date('1970-01-02T00:00:00Z'));
    expect(info.atime).toBeNull();
  });
});

describe('window', () => {
  it('calls the close handler, then tries to destroy the window and ignores the refusal', async () => {
    native.refuse('plugin:window|destroy', refusal('plugin:window|destroy'));
    const requests: string[] = [];
    await getCurrentWindow().onCloseRequested((event) => {
      requests.push(event.event);
    });
    native.emit('talvexia://close-requested');
    await vi.waitFor(() => expect(native.callsOf('plugin:window|destroy')).toHaveLength(1));
    expect(requests).toEqual(['talvexia://close-requested']);
    expect(native.callsOf('plugin:window|destroy')).toEqual([{}]);
  });

  it('does not destroy the window when the handler prevents it', async () => {
    const handled = vi.fn((event: { preventDefault(): void }) => event.preventDefault());
    await getCurrentWindow().onCloseRequested(handled);
    native.emit('talvexia://close-requested');
    await vi.waitFor(() => expect(handled).toHaveBeenCalled());
    await Promise.resolve();
    expect(native.callsOf('plugin:window|destroy')).toEqual([]);
  });
});

describe('process and updater', () => {
  it('exits with code 0 unless told otherwise and restarts', async () => {
    native.answer('plugin:process|exit', null).answer('plugin:process|restart', null);
    await exit();
    await exit(3);
    await relaunch();
    expect(native.callsOf('plugin:process|exit')).toEqual([{ code: 0 }, { code: 3 }]);
    expect(native.callsOf('plugin:process|restart')).toEqual([{}]);
  });

  it('downloads a found update and reports its progress in order', async () => {
    native.answer('plugin:updater|check', { rid: 9, version: '1.7.0', currentVersion: '1.6.19', body: 'notes' });
    native.answer('plugin:updater|download_and_install', (args: { onEvent: unknown }) => {
      native.sendOnChannel(args.onEvent, { event: 'Started', data: { contentLength: 10 } });
      native.sendOnChannel(args.onEvent, { event: 'Progress', data: { chunkLength: 4 } });
      native.sendOnChannel(args.onEvent, { event: 'Progress', data: { chunkLength: 6 } });
      native.sendOnChannel(args.onEvent, { event: 'Finished' });
      return null;
    });
    const update = await updater.check();
    expect(update).toMatchObject({ version: '1.7.0', currentVersion: '1.6.19', body: 'notes' });
    const events: updater.DownloadEvent[] = [];
    await update!.downloadAndInstall((event) => events.push(event));
    expect(events.map((event) => event.event)).toEqual(['Started', 'Progress', 'Progress', 'Finished']);
    expect(native.callsOf('plugin:updater|download_and_install')[0].rid).toBe(9);

    native.answer('plugin:updater|check', null);
    await expect(updater.check()).resolves.toBeNull();
    native.refuse('plugin:updater|check', 'Could not fetch a valid release JSON from the remote');
    await expect(updater.check()).rejects.toThrow('Could not fetch a valid release JSON from the remote');
  });
});
