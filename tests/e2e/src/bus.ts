// Calls on the desktop's session bus through busctl, whose JSON output keeps
// D-Bus values' structure (a variant is {type, data}).
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

export interface Variant {
  type: string;
  data: unknown;
}

async function busctl(env: NodeJS.ProcessEnv, args: string[], options: string[] = []): Promise<Variant> {
  // "--" first, so that negative numbers among the arguments are no options.
  const { stdout } = await run('busctl', ['--user', '--json=short', '--timeout=10', ...options, '--', ...args], {
    env,
    timeout: 15_000,
  });
  // A reply without values prints nothing.
  return stdout.trim() ? (JSON.parse(stdout) as Variant) : { type: '', data: [] };
}

// A method's reply as the list of its out arguments. `signature` and
// `args` in busctl's form, e.g. 'isvu', [2, 'clicked', 'i', 0, 0]. Without
// `expectReply` the call is sent flagged so and returns at once.
export async function callMethod(
  env: NodeJS.ProcessEnv,
  destination: string,
  path: string,
  method: string,
  signature = '',
  args: (string | number | boolean)[] = [],
  expectReply = true,
): Promise<unknown[]> {
  const dot = method.lastIndexOf('.');
  const call = ['call', destination, path, method.slice(0, dot), method.slice(dot + 1)];
  if (signature) call.push(signature, ...args.map(String));
  const reply = await busctl(env, call, [`--expect-reply=${expectReply}`]);
  return (reply.data as unknown[] | undefined) ?? [];
}

export async function getProperty(
  env: NodeJS.ProcessEnv,
  destination: string,
  path: string,
  iface: string,
  name: string,
): Promise<unknown> {
  return (await busctl(env, ['get-property', destination, path, iface, name])).data;
}

export async function nameHasOwner(env: NodeJS.ProcessEnv, name: string): Promise<boolean> {
  const [owned] = await callMethod(env, 'org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus.NameHasOwner', 's', [name]);
  return owned === true;
}
