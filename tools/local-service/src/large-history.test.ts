import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, control, signIn, startFixture, type Fixture } from './testing.ts';

let f: Fixture;
beforeAll(async () => {
  f = await startFixture();
});
afterAll(() => f.close());

type Listed = { id: number; status: string; pipeline_stage: string | null; is_ineligible: boolean; submitted_at: string | null; created_at: string };

describe('large history control call', () => {
  it('gives a user 1,200 applications of each outcome, paged by the API like any other history, and survives a restart', async () => {
    const email = 'long.history@example.test';
    const seeded = await control(f.service, '/applications/seed', { email: 'Long.History@example.test' });
    expect(seeded.body).toEqual({ email, per_bucket: 1200, total: 9600 });
    await f.restart();
    const token = (await signIn(f.service, email)).access_token;
    const page = async (limit: number, offset: number) =>
      (await call(`${f.service.ready.api}/api/apply/applications?limit=${limit}&offset=${offset}`, { token })).body as { applications: Listed[]; total: number };

    const first = await page(50, 0);
    expect(first.total).toBe(9600);
    const all = [...first.applications];
    while (all.length < first.total) all.push(...(await page(500, all.length)).applications);
    expect(all).toHaveLength(9600);
    expect(new Set(all.map((a) => a.id)).size).toBe(9600);

    const outcomes = new Map<string, number>();
    for (const a of all) {
      const key = `${a.status}/${a.pipeline_stage}/${a.is_ineligible}`;
      outcomes.set(key, (outcomes.get(key) ?? 0) + 1);
    }
    expect(Object.fromEntries(outcomes)).toEqual({
      'submitted/applied/false': 1200,
      'submitted/screen/false': 1200,
      'submitted/interviewing/false': 1200,
      'submitted/offer/false': 1200,
      'submitted/rejected/false': 1200,
      'failed/null/false': 1200,
      'skipped/null/true': 1200,
      'expired/null/false': 1200,
    });
    const times = all.map((a) => Date.parse(a.created_at));
    expect(times).toEqual([...times].sort((a, b) => b - a));
  });

  it('takes another count per outcome, and refuses a bad one or a missing address', async () => {
    expect((await control(f.service, '/applications/seed', { email: 'few@example.test', per_bucket: 3 })).body.total).toBe(24);
    expect((await control(f.service, '/applications/seed', { email: 'none@example.test', per_bucket: 0 })).body.total).toBe(0);
    for (const body of [{ email: 'x@example.test', per_bucket: -1 }, { email: 'x@example.test', per_bucket: 1.5 }, { email: 'x@example.test', per_bucket: 5001 }, { per_bucket: 3 }]) {
      expect((await control(f.service, '/applications/seed', body)).status, JSON.stringify(body)).toBe(400);
    }
  });
});
