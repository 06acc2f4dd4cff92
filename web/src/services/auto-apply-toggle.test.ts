// The automatic-applying switch against the stand-in service: its start from
// local storage, the optimistic switch settled by the service's answer, the
// ignored second press and the revert on failure.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { FakeNative } from '../native/testing/fake-native';
import { installNativeOver, StandIn } from '../testing/stand-in';
import { api, configureApi } from './api';
import { AutoApplyStore, autoApplyStorageKey, type AutoApplyState } from './auto-apply-toggle';

const togglePath = '/api/apply/autonomous/toggle';
let standIn: StandIn;
let native: FakeNative;

beforeAll(async () => {
  standIn = await StandIn.start();
  const session = await standIn.signIn('ada@example.test');
  configureApi({ getIdToken: async () => session.access_token, clearSession: async () => {} });
  await standIn.control('/settings', { subscription: { preset: 'velkor' } });
}, 30_000);
afterAll(() => standIn.stop());
beforeEach(async () => {
  ({ native } = installNativeOver(standIn));
  localStorage.clear();
  await standIn.control('/faults', undefined, 'DELETE');
  await standIn.forgetRecords();
});
afterEach(() => native.uninstall());

// A store made over what local storage holds, with every state it announces.
function storeStartingFrom(stored: string | null) {
  if (stored !== null) localStorage.setItem(autoApplyStorageKey, stored);
  const store = new AutoApplyStore();
  const seen: AutoApplyState[] = [];
  store.subscribe(() => seen.push(store.getSnapshot()));
  return { store, seen };
}

const stored = () => localStorage.getItem(autoApplyStorageKey);

describe('start', () => {
  it.each([
    ['true', true],
    ['false', false],
    [null, false],
    ['TRUE', false],
    ['True', false],
    [' true', false],
    ['1', false],
  ])('stored %j starts switched on: %s', (text, enabled) => {
    expect(storeStartingFrom(text).store.getSnapshot()).toEqual({ enabled, isToggling: false });
  });
});

describe('applyServerState', () => {
  it('announces and stores a different value, and ignores the current one', () => {
    const { store, seen } = storeStartingFrom('TRUE');
    const first = store.getSnapshot();
    store.applyServerState(false);
    expect(seen).toEqual([]);
    expect(store.getSnapshot()).toBe(first);
    expect(stored()).toBe('TRUE');

    store.applyServerState(true);
    expect(seen).toEqual([{ enabled: true, isToggling: false }]);
    expect(stored()).toBe('true');
    expect(first).toEqual({ enabled: false, isToggling: false });
  });
});

describe('toggle', () => {
  it('shows the target at once and keeps what the service took', async () => {
    const { store, seen } = storeStartingFrom('false');
    const done = store.toggle();
    expect(store.getSnapshot()).toEqual({ enabled: true, isToggling: true });
    expect(stored()).toBe('true');
    await done;
    expect(seen).toEqual([
      { enabled: true, isToggling: true },
      { enabled: true, isToggling: false },
    ]);
    const [request] = await standIn.requests('api', togglePath);
    expect(JSON.parse(request.body)).toEqual({ enabled: true });
    expect((await api.users.getCurrentUser()).auto_apply_enabled).toBe(true);
  });

  it('ignores a second press while the first waits for the service', async () => {
    const { store } = storeStartingFrom('true');
    const first = store.toggle();
    await store.toggle();
    expect(store.getSnapshot()).toEqual({ enabled: false, isToggling: true });
    await first;
    expect(store.getSnapshot()).toEqual({ enabled: false, isToggling: false });
    expect(await standIn.requests('api', togglePath)).toHaveLength(1);
  });

  it.each([
    ['an answer of false', '{"auto_apply_enabled":false}'],
    ['an answer without the field', '{}'],
  ])('ends off and stores "false" on %s to a switch on', async (_, body) => {
    await standIn.fault({ path: togglePath, status: 200, body });
    const { store } = storeStartingFrom(null);
    await store.toggle();
    expect(store.getSnapshot()).toEqual({ enabled: false, isToggling: false });
    expect(stored()).toBe('false');
  });

  it.each([
    ['a server error', { status: 500 }],
    ['a refusal', { status: 403, body: '{"code":"velkor_access_required"}' }],
  ])('returns to the value before the press on %s, stored again', async (_, fault) => {
    await standIn.fault({ path: togglePath, ...fault });
    const { store, seen } = storeStartingFrom('true');
    await store.toggle();
    expect(seen).toEqual([
      { enabled: false, isToggling: true },
      { enabled: true, isToggling: false },
    ]);
    expect(stored()).toBe('true');
  });
});
