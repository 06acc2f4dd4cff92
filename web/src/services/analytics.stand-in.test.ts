// The real analytics client in the page, against the stand-in's ingestion
// origin: events arrive with the project key and the super properties,
// identities and exceptions too, and no script is fetched from anywhere.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { StandIn } from '../testing/stand-in';

type AnalyticsModule = typeof import('./analytics');
interface Recorded {
  event: string;
  distinct_id: string;
  project_key: string | null;
  properties: Record<string, unknown>;
  $set: Record<string, unknown> | null;
}

let standIn: StandIn;
let analytics: AnalyticsModule;

beforeAll(async () => {
  standIn = await StandIn.start();
  // The page's own network, with the profile's ingestion host on the stand-in's port.
  const pageFetch = globalThis.fetch;
  vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) =>
    pageFetch(standIn.route(input instanceof Request ? input.url : String(input)), init),
  );
  analytics = await import('./analytics');
  analytics.initAnalytics();
}, 30_000);
afterAll(async () => {
  vi.unstubAllGlobals();
  await standIn.stop();
});

async function arrived(match: (event: Recorded) => boolean): Promise<Recorded> {
  return vi.waitFor(
    async () => {
      const found = (await standIn.records<Recorded>('analytics')).find(match);
      if (!found) throw new Error('not there yet');
      return found;
    },
    { timeout: 15_000, interval: 100 },
  );
}

describe('analytics through the stand-in', () => {
  it('sends events with the project key, the super properties and the platform', async () => {
    analytics.trackEvent('App Opened', { platform: 'windows' });
    analytics.trackEvent('Job Shared', { source: 'feed', job_id: 11001, company_name: 'Acme', copied: true });
    const opened = await arrived((event) => event.event === 'App Opened');
    expect(opened.project_key).toBe('phc_Wq4Ht8Ln2Ze6Rb1Xm9Kp3Vd7Ys5Gc0Ju4Fa8Nt2Bo6L');
    expect(opened.properties).toMatchObject({ app_version: '1.6.19', platform: 'windows' });
    const shared = await arrived((event) => event.event === 'Job Shared');
    expect(shared.properties).toMatchObject({ app_version: '1.6.19', platform: 'windows', source: 'feed', job_id: 11001, copied: true });
  }, 20_000);

  it('identifies the user with the person properties and reports exceptions', async () => {
    analytics.identifyUser('user-42', 'ann@example.test', { auth_method: 'email' });
    analytics.reportException('boom', { source: 'notification_click.mark_read', notification_id: 15001 });
    const identified = await arrived((event) => event.event === '$identify');
    expect(identified.distinct_id).toBe('user-42');
    expect(identified.$set).toMatchObject({ email: 'ann@example.test', platform: 'windows', app_version: '1.6.19', auth_method: 'email' });
    const exception = await arrived((event) => event.event === '$exception');
    expect(exception.distinct_id).toBe('user-42');
    expect(exception.properties).toMatchObject({ source: 'notification_click.mark_read', notification_id: 15001 });
    expect(JSON.stringify(exception.properties.$exception_list)).toContain('boom');
  }, 20_000);

  it('loads no scripts and asks for no flags', async () => {
    const paths = (await standIn.requests('analytics')).map((request) => request.path);
    expect(paths.length).toBeGreaterThan(0);
    expect(paths.filter((path) => path.startsWith('/static/') || path.endsWith('.js') || path.startsWith('/flags'))).toEqual([]);
  });
});
