// The panel against the stand-in service for a user with 1,200 automatic
// applications in every outcome: the pages asked, the counts, the filter,
// the reveal, a row's posting and the switch as the service records them.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { FakeNative } from '../../native/testing/fake-native';
import { configureApi } from '../../services/api';
import { autoApplyStore } from '../../services/auto-apply-toggle';
import { installNativeOver, StandIn } from '../../testing/stand-in';
import { AutoApplyPanel } from './auto-apply-panel';
import { bucketLabels, bucketOrder } from './buckets';

const email = 'long.history@example.test';
let standIn: StandIn;
let native: FakeNative;
let token: string;

beforeAll(async () => {
  standIn = await StandIn.start();
  await standIn.control('/applications/seed', { email, per_bucket: 1200 });
  token = (await standIn.signIn(email)).access_token;
}, 30_000);
afterAll(() => standIn.stop());
beforeEach(async () => {
  ({ native } = installNativeOver(standIn));
  native.answer('plugin:shell|open', null);
  configureApi({ getIdToken: async () => token, clearSession: async () => {} });
  autoApplyStore.applyServerState(false);
  await standIn.forgetRecords();
});
afterEach(() => native.uninstall());

const chipCounts = () =>
  Object.fromEntries(bucketOrder.map((bucket) => [bucket, screen.queryByRole('button', { name: new RegExp(`^${bucketLabels[bucket]}`) })?.textContent?.slice(bucketLabels[bucket].length)]));

describe('a user with a large history', () => {
  it('pages 50 then 500 at a time to the total, counts 1,200 in every bucket, filters, reveals and opens a posting', async () => {
    render(<AutoApplyPanel subscriptionStatus="active" canAutoApply />);
    expect(await screen.findByTestId('applications-total', {}, { timeout: 10_000 })).toHaveTextContent('9,600');
    await waitFor(() => expect(Object.values(chipCounts())).toEqual(Array(8).fill('1,200')), { timeout: 20_000 });

    const asked = (await standIn.requests('api', '/api/apply/applications')).map((request) => request.url);
    expect(asked).toEqual([
      '/api/apply/applications?limit=50&offset=0',
      ...Array.from({ length: 20 }, (_, i) => `/api/apply/applications?limit=500&offset=${50 + i * 500}`),
    ]);

    fireEvent.click(screen.getByRole('button', { name: /^Offer/ }));
    const list = screen.getByTestId('application-list');
    const rows = () => within(list).getAllByRole('listitem');
    expect(rows()).toHaveLength(10);
    expect(rows().every((row) => within(row).getByTitle('Offer'))).toBe(true);
    Object.defineProperty(list, 'scrollHeight', { configurable: true, value: 1000 });
    Object.defineProperty(list, 'clientHeight', { configurable: true, value: 400 });
    list.scrollTop = 560;
    fireEvent.scroll(list);
    expect(rows()).toHaveLength(20);

    fireEvent.click(within(rows()[0]!).getByRole('button'));
    await waitFor(() => expect(native.callsOf('plugin:shell|open')).toHaveLength(1));
    expect(String(native.callsOf('plugin:shell|open')[0]!.path)).toMatch(/^https?:\/\//);
  }, 40_000);

  it('pauses and resumes automatic applying, as the service records it', async () => {
    render(<AutoApplyPanel subscriptionStatus="active" hasVelkorAccess />);
    await screen.findByTestId('applications-total', {}, { timeout: 10_000 });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Turn On' })));
    await screen.findByRole('button', { name: 'Pause' });
    expect(screen.getByText('Velkor Active')).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Pause' })));
    await screen.findByRole('button', { name: 'Turn On' });
    const toggles = await standIn.requests('api', '/api/apply/autonomous/toggle');
    expect(toggles.map((request) => JSON.parse(request.body))).toEqual([{ enabled: true }, { enabled: false }]);
  }, 40_000);
});
