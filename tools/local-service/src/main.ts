// Command line: serve (default) or print the update public key of a data folder.
// The first line on stdout is the ready line, one JSON object with every origin.
import { resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { DEFAULT_BASE_PORT, startService } from './service.ts';
import type { Settings } from './settings.ts';
import { ensureUpdateKey, keyPaths, keyPathsFor } from './updates.ts';

const USAGE = `usage: local-service [serve] --data DIR [options]
       local-service update-key (--data DIR | --update-key FILE)

  --port N              base port (default ${DEFAULT_BASE_PORT}); origins use N..N+6, 0 = free ports
  --data DIR            data folder (state, token key, update key pair)
  --client-id ID        identity-provider app client id
  --auth-provider P     answer of the auth configuration: workos (default), native, cognito
  --token-lifetime S    lifetime of issued id/access tokens in seconds (default 3600)
  --quick-auth          quick sign-in succeeds without a code
  --hosted-sign-in M    Google/Apple pages: form (default), auto, deny
  --subscription P      subscription preset: beta (default), velkor, alerts, free
  --push-every S        push a new job posting every S seconds
  --update-version V    version offered by latest.json (default: the app's own, no update)
  --update-notes T      its release notes
  --update-package F    file published as its package (default: a placeholder script)
  --update-key FILE     minisign secret key to sign with, public key beside it as .pub
                        (made when missing; default DIR/update-key/minisign.key)`;

function fail(message: string): never {
  process.stderr.write(`local-service: ${message}\n${USAGE}\n`);
  process.exit(2);
}

function positiveInt(text: string | undefined, name: string, allowZero = false): number | undefined {
  if (text === undefined) return undefined;
  const n = Number(text);
  if (!/^\d+$/.test(text) || (!allowZero && n === 0) || n > 65535 * 1000) fail(`${name} must be a whole number`);
  return n;
}

async function main(): Promise<void> {
  let parsed;
  try {
    parsed = parseArgs({
      allowPositionals: true,
      options: {
        port: { type: 'string' },
        data: { type: 'string' },
        'client-id': { type: 'string' },
        'auth-provider': { type: 'string' },
        'token-lifetime': { type: 'string' },
        'quick-auth': { type: 'boolean' },
        'hosted-sign-in': { type: 'string' },
        subscription: { type: 'string' },
        'push-every': { type: 'string' },
        'update-version': { type: 'string' },
        'update-notes': { type: 'string' },
        'update-package': { type: 'string' },
        'update-key': { type: 'string' },
        help: { type: 'boolean' },
      },
    });
  } catch (e) {
    fail((e as Error).message);
  }
  const { values: v, positionals } = parsed;
  if (v.help) {
    process.stdout.write(`${USAGE}\n`);
    return;
  }
  const command = positionals[0] ?? 'serve';
  if (command === 'update-key') {
    if (!v.data && !v['update-key']) fail('give --data or --update-key');
    process.stdout.write(`${ensureUpdateKey(v['update-key'] ? keyPathsFor(v['update-key']) : keyPaths(resolve(v.data!))).base64}\n`);
    return;
  }
  if (!v.data) fail('--data is required');
  const dataDir = resolve(v.data);
  if (command !== 'serve' || positionals.length > 1) fail(`unknown command "${positionals.join(' ')}"`);

  const port = positiveInt(v.port, '--port', true) ?? DEFAULT_BASE_PORT;
  if (port !== 0 && (port < 1024 || port + 6 > 65535)) fail('--port must leave room for 7 ports between 1024 and 65535');
  const settings: Record<string, unknown> = {};
  if (v['auth-provider'] !== undefined) settings.auth_provider = v['auth-provider'];
  if (v['token-lifetime'] !== undefined) settings.token_lifetime_s = positiveInt(v['token-lifetime'], '--token-lifetime');
  if (v['quick-auth']) settings.quick_auth = true;
  if (v['hosted-sign-in'] !== undefined) settings.hosted_sign_in = { mode: v['hosted-sign-in'] };
  if (v.subscription !== undefined) settings.subscription = { preset: v.subscription };

  // The ready line comes first; what is logged while starting follows it.
  const early: string[] = [];
  let log = (line: string) => void early.push(line);
  let service;
  try {
    service = await startService({
      log: (line) => log(line),
      port,
      dataDir,
      clientId: v['client-id'],
      settings: settings as Partial<Settings>,
      release: { version: v['update-version'], notes: v['update-notes'], package_path: v['update-package'] && resolve(v['update-package']) },
      pushEverySeconds: positiveInt(v['push-every'], '--push-every'),
      updateKeyFile: v['update-key'],
    });
  } catch (e) {
    for (const line of early) process.stderr.write(`[local-service] ${line}\n`);
    process.stderr.write(`local-service: ${(e as Error).message}\n`);
    process.exit(1);
  }
  process.stdout.write(`${JSON.stringify(service.ready)}\n`);
  log = (line) => void process.stdout.write(`[local-service] ${line}\n`);
  for (const line of early) log(line);
  process.stdout.write(`[local-service] sign in with any e-mail address; the code is printed here (or GET ${service.ready.control}/codes/last?email=...)\n`);

  let stopping = false;
  const shutdown = () => {
    if (stopping) return;
    stopping = true;
    service.stop().then(
      () => process.exit(0),
      () => process.exit(1),
    );
  };
  process.on('SIGINT', shutdown);
  process.on('SIGTERM', shutdown);
}

void main();
