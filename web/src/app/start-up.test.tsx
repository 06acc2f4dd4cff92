// The start-up sequence: its order, and a page that renders even when the
// toast identity cannot be registered.
import { act, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../native/testing/fake-native';
import { startUp } from './start-up';

const hoisted = vi.hoisted(() => ({ log: [] as string[] }));

vi.mock('../services/analytics', () => ({
  initAnalytics: () => void hoisted.log.push('initAnalytics'),
  reportException: () => {},
}));
vi.mock('../notifications', () => ({
  listenForNotificationClicks: () => void hoisted.log.push('listenForNotificationClicks'),
}));
vi.mock('./app-root', () => ({
  AppRoot: () => {
    hoisted.log.push('AppRoot');
    return <p>the root</p>;
  },
}));

let native: FakeNative;
let element: HTMLElement;

beforeEach(() => {
  hoisted.log.length = 0;
  native = installFakeNative();
  element = document.body.appendChild(document.createElement('div'));
});

afterEach(() => {
  element.remove();
  native.uninstall();
});

it.each([
  ['answers', (n: FakeNative) => n.answer('init_notification_system', () => void hoisted.log.push('init_notification_system'))],
  [
    'fails',
    (n: FakeNative) =>
      n.answer('init_notification_system', () => {
        hoisted.log.push('init_notification_system');
        throw 'Failed to register the notification identity';
      }),
  ],
])('starts analytics, the click listener and the toast identity, then renders the root when the identity %s', async (_, answer) => {
  answer(native);
  await act(async () => startUp(element));
  expect(await screen.findByText('the root')).toBeInTheDocument();
  expect(hoisted.log.slice(0, 4)).toEqual(['initAnalytics', 'listenForNotificationClicks', 'init_notification_system', 'AppRoot']);
});
