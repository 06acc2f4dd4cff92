// Company logos of toasts in the real app, on its own file system: postings
// whose logo addresses differ only in their query share one file, a full
// logos folder loses its oldest files first, and a logo past the size cap is
// no logo while the toast still shows.
import { mkdirSync, readdirSync, utimesSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { expect, it } from 'vitest';
import { appConfig } from '../src/app-config.ts';
import { waitFor } from '../src/processes.ts';
import { useDesktop } from '../src/scenario.ts';
import { signInByEmail } from '../src/sign-in.ts';

const e2e = useDesktop();

// The app's bound on the folder and on one logo.
const MAX_LOGO_FILES = 200;
const MAX_LOGO_BYTES = 3 * 1024 * 1024;

it('keeps one file per logo whatever its query, removes the oldest files of a full folder, and toasts without a logo that is too large', async () => {
  const { service, notifications } = e2e.desktop;
  const email = `logos.${Date.now()}@example.test`;
  const logos = join(e2e.desktop.env.XDG_DATA_HOME!, appConfig.identifier, 'logos');
  // A folder already at its bound, written long ago, one file a minute.
  mkdirSync(logos, { recursive: true });
  const seeded = Array.from({ length: MAX_LOGO_FILES }, (_, index) => `seeded-${String(index).padStart(3, '0')}.png`);
  seeded.forEach((name, index) => {
    writeFileSync(join(logos, name), 'old logo');
    const writtenAt = new Date(Date.UTC(2026, 0, 1, 0, index));
    utimesSync(join(logos, name), writtenAt, writtenAt);
  });

  await service.control('/settings', { subscription: { preset: 'alerts' }, survey: { should_show: false } });
  const app = await e2e.launch();
  await signInByEmail(app, service, { email, purpose: 'otp' });

  const versions = [1, 2, 3, 4, 5];
  for (const version of versions) {
    await service.control('/push', { title: `Logo ${version}`, email, data: { logo_url: `${service.origins.logos}/logos/acme.png?v=${version}&t=${Date.now()}` } });
    await notifications.waitForDisplayed(version);
  }
  await service.control('/push', { title: 'Large logo', email, data: { logo_url: `${service.origins.logos}/sized/${MAX_LOGO_BYTES + 1}` } });
  await notifications.waitForDisplayed(versions.length + 1);
  await e2e.shot(null, 'toasts-with-logos');
  await notifications.closeAll();

  const shown = await waitFor('the toasts in the history', async () => {
    const history = await notifications.history();
    return history.length === versions.length + 1 ? history : undefined;
  });
  const icons = new Set(shown.filter((toast) => toast.summary.startsWith('Logo ')).map((toast) => toast.iconPath));
  expect(icons.size).toBe(1);
  const [icon] = icons;
  expect(basename(icon!)).toMatch(/-acme\.png$/);
  expect(shown.find((toast) => toast.summary === 'Large logo')?.iconPath).toBe('');

  const left = readdirSync(logos).sort();
  expect(left).toHaveLength(MAX_LOGO_FILES);
  expect(left).toContain(basename(icon!));
  // The one new file pushed out the one written longest ago.
  expect(left.filter((name) => name.startsWith('seeded-'))).toEqual(seeded.slice(1));
});
