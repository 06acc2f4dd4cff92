// The ten application commands: names and arguments on the wire, replies,
// rejections as the plain error text, and the one door to invoke.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as commands from './commands';
import { installFakeNative, type FakeNative } from './testing/fake-native';

let native: FakeNative;
beforeEach(() => {
  native = installFakeNative();
});
afterEach(() => native.uninstall());

describe('application commands', () => {
  const toast = { title: 'Data Engineer', body: 'Remote', notificationId: 15001, jobId: 11001 };
  it.each([
    ['get_credential', () => commands.getCredential('talvexia_id_token'), { key: 'talvexia_id_token' }, 'jwt', 'jwt'],
    ['get_credential', () => commands.getCredential('talvexia_id_token'), { key: 'talvexia_id_token' }, null, null],
    ['save_credential', () => commands.saveCredential('k', 'v'), { key: 'k', value: 'v' }, null, undefined],
    ['delete_credential', () => commands.deleteCredential('k'), { key: 'k' }, null, undefined],
    ['enable_autostart', () => commands.enableAutostart(), {}, null, undefined],
    ['disable_autostart', () => commands.disableAutostart(), {}, null, undefined],
    ['is_autostart_enabled', () => commands.isAutostartEnabled(), {}, true, true],
    ['is_autostart_enabled', () => commands.isAutostartEnabled(), {}, false, false],
    ['wait_for_oauth_callback', () => commands.waitForOauthCallback(), {}, 'http://localhost:3000/callback?code=c', 'http://localhost:3000/callback?code=c'],
    ['set_tray_tooltip', () => commands.setTrayTooltip(''), { tooltip: '' }, null, undefined],
    ['init_notification_system', () => commands.initNotificationSystem(), {}, null, undefined],
    [
      'show_windows_notification',
      () => commands.showWindowsNotification(toast),
      { ...toast, imagePath: null, jobUrl: null, companyName: null, sentAt: null },
      null,
      undefined,
    ],
  ])('%s sends its arguments and yields its reply', async (name, call, args, reply, result) => {
    native.answer(name, reply);
    await expect(call()).resolves.toBe(result);
    expect(native.calls).toEqual([{ command: name, args }]);
  });

  it.each([
    ['a text', 'Tray not found'],
    ['an Error', new Error('Tray not found')],
  ])('rejects with the plain error text when the native side rejects with %s', async (_case, reason) => {
    native.answer('set_tray_tooltip', () => Promise.reject(reason));
    await expect(commands.setTrayTooltip('Talvexia')).rejects.toBe('Tray not found');
  });
});

describe('the native side', () => {
  it('is reached through invoke only from web/src/native', () => {
    const src = resolve(__dirname, '..');
    const files = (dir: string): string[] =>
      readdirSync(dir).flatMap((name) => (statSync(join(dir, name)).isDirectory() ? files(join(dir, name)) : [join(dir, name)]));
    const outside = files(src)
      .filter((path) => /\.tsx?$/.test(path) && !relative(src, path).startsWith('native/'))
      .filter((path) => /\binvoke\b|__TALVEXIA_INTERNALS__/.test(readFileSync(path, 'utf8')));
    expect(outside.map((path) => relative(src, path))).toEqual([]);
  });
});
