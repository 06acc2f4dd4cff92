// The update the native side reports from the manifest, as a manifest (or
// anyone in the update host's place) may shape it: a check never throws past
// the updater, and the update entries show what it holds as text.
import { act, render } from '@testing-library/react';
import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../native/testing/fake-native';
import { UpdateBanner, UpdateMenuEntry } from '../screens/updates';
import { answerRecord, anyValue, expectNoMarkup, field, hostileText } from '../testing/hostile-answers';
import { updaterService } from './updater';

vi.mock('./analytics', () => ({ reportException: vi.fn(), trackEvent: vi.fn() }));

const version = fc.tuple(fc.nat(20), fc.nat(20), fc.nat(20)).map((parts) => parts.join('.'));
const record = answerRecord({
  rid: field(fc.nat()),
  version: field(fc.oneof(version, hostileText)),
  currentVersion: field(version),
  body: field(hostileText),
  date: field(fc.date({ noInvalidDate: true }).map((date) => date.toISOString())),
});

let native: FakeNative;

beforeEach(() => {
  native = installFakeNative().answer('plugin:resources|close', null);
});
afterEach(() => {
  act(() => updaterService.reset());
  native.uninstall();
});

describe('the update record of a check', () => {
  it('never throws past the updater and shows as text', async () => {
    await fc.assert(
      fc.asyncProperty(fc.oneof({ weight: 4, arbitrary: record }, { weight: 1, arbitrary: anyValue }), fc.boolean(), async (answer, silent) => {
        native.answer('plugin:updater|check', answer);
        act(() => updaterService.reset());
        const { container, unmount } = render(
          <>
            <UpdateMenuEntry onCloseMenu={() => {}} />
            <UpdateBanner />
          </>,
        );
        await act(async () => {
          await expect(updaterService.checkForUpdates(silent)).resolves.toBeTypeOf('boolean');
        });
        expectNoMarkup(container);
        unmount();
      }),
      { numRuns: 300 },
    );
  });
});
