// Pushes as people make them: the README's example pasted as written (on this
// service's port instead of the default one), and the companies a push may name.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readmeCommand } from './readme.ts';
import { DEFAULT_BASE_PORT } from './service.ts';
import { call, control, signIn, startFixture, type Fixture } from './testing.ts';

const run = promisify(execFile);
const defaultApi = `http://127.0.0.1:${DEFAULT_BASE_PORT}`;

let f: Fixture;
let token: string;
beforeAll(async () => {
  f = await startFixture();
  token = (await signIn(f.service, 'push@example.test')).access_token;
});
afterAll(() => f.close());

async function logo(url: string): Promise<Buffer> {
  const answer = await fetch(url);
  expect(answer.headers.get('content-type'), url).toBe('image/png');
  return Buffer.from(await answer.arrayBuffer());
}

describe('a push', () => {
  it('of the README, run as written: a company the catalogue lacks comes under the name given, with a logo of its own, in the message, the feed and the posting\'s page', async () => {
    const command = readmeCommand('/__control/push');
    expect(command).toContain(defaultApi);
    const { stdout } = await run('sh', ['-c', command.replaceAll(defaultApi, f.service.ready.api)], { timeout: 10_000 });
    const pushed = JSON.parse(stdout) as { job_id: number; message: { data: Record<string, string> } };
    const { data } = pushed.message;
    expect(data).toMatchObject({ title: 'Staff Engineer', subtitle: 'Acme', company_name: 'Acme', job_id: pushed.job_id });
    const own = await logo(data.logo_url!);
    expect(own.equals(await logo(`${f.service.ready.logos}/logos/acme.png`))).toBe(false);

    const feed = await call(`${f.service.ready.api}/api/jobs/feed?limit=1`, { token });
    expect(feed.body.jobs[0]).toMatchObject({ id: pushed.job_id, company: { name: 'Acme', logo_url: data.logo_url } });
    expect((await call(data.job_url!)).text).toContain('Staff Engineer at Acme');
  });

  it.each([
    ['a catalogue slug', 'globex', 'Globex'],
    ['a name the catalogue lacks', 'Ünïcode & Co.', 'Ünïcode & Co.'],
  ])('naming %s comes under that company', async (_case, company, name) => {
    const first = await control(f.service, '/push', { company });
    const again = await control(f.service, '/push', { company });
    expect(first.body.message.data.company_name).toBe(name);
    // The same name, the same logo.
    expect(again.body.message.data.logo_url).toBe(first.body.message.data.logo_url);
    await logo(first.body.message.data.logo_url);
  });

  it.each([[''], ['  '], [42]])('refuses the company %j', async (company) => {
    const answer = await control(f.service, '/push', { company });
    expect(answer.status).toBe(400);
    expect(answer.body).toMatchObject({ code: 'invalid_request', detail: '"company" must be a company\'s slug or name.' });
  });
});
