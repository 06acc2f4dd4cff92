// The real client in the page: an uncaught error and an unhandled rejection
// reach it by themselves, as exceptions marked unhandled.
import posthog from 'posthog-js/dist/module.slim';
import { expect, it, vi } from 'vitest';
import { posthogClient } from './posthog-client';

// jsdom has no PromiseRejectionEvent; this one looks like the engine's.
class RejectionEvent extends Event {
  constructor(readonly reason: unknown) {
    super('unhandledrejection');
  }
  get [Symbol.toStringTag]() {
    return 'PromiseRejectionEvent';
  }
  readonly promise = Promise.resolve();
}

it('captures uncaught errors and unhandled rejections of the page by itself', async () => {
  const capture = vi.spyOn(posthog, 'capture');
  posthogClient.start({ projectKey: 'phc_test', ingestionHost: 'http://127.0.0.1:9', uiHost: 'http://127.0.0.1:9', acceptAutomatedBrowsers: false });
  // The page's handlers, called as the engine calls them; the client installs them once started.
  await vi.waitFor(() => expect(window.onerror && window.onunhandledrejection).toBeTypeOf('function'));
  window.onerror!('uncaught boom', 'index.js', 1, 1, new Error('uncaught boom'));
  window.onunhandledrejection!(new RejectionEvent(new Error('rejected boom')));
  const exceptions = () =>
    capture.mock.calls
      .filter(([event]) => event === '$exception')
      .map(([, properties]) => (properties as { $exception_list: { value: string; mechanism: { handled: boolean } }[] }).$exception_list[0]);
  await vi.waitFor(() => expect(exceptions()).toHaveLength(2));
  expect(exceptions().map(({ value, mechanism }) => [value, mechanism.handled])).toEqual([
    ['uncaught boom', false],
    ['rejected boom', false],
  ]);
});
