// Programs the tests start: each in a process group of its own (so it can be
// ended with everything it started, by id), its output in a log file, and
// waits that always end.
import { spawn, type StdioOptions } from 'node:child_process';
import { closeSync, openSync, readFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import type { Readable } from 'node:stream';

export interface Exit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export interface StartOptions {
  env: NodeJS.ProcessEnv;
  log: string;
  cwd?: string;
  // Extra pipes after stdin, stdout and stderr (fd 3, 4, ...), read by the caller.
  extraPipes?: number;
}

const stillRunning = new Set<Child>();

// A test runner that dies takes no program of ours with it otherwise.
process.on('exit', () => {
  for (const child of stillRunning) child.killGroup('SIGKILL');
});

export class Child {
  readonly name: string;
  readonly pid: number;
  readonly log: string;
  readonly exited: Promise<Exit>;
  readonly pipes: Readable[];
  #exit: Exit | null = null;

  constructor(name: string, argv: string[], options: StartOptions) {
    const [command, ...args] = argv;
    if (!command) throw new Error(`${name}: nothing to run`);
    const out = openSync(options.log, 'a');
    const stdio: StdioOptions = ['ignore', out, out];
    for (let i = 0; i < (options.extraPipes ?? 0); i++) stdio.push('pipe');
    try {
      const child = spawn(command, args, { env: options.env, cwd: options.cwd, stdio, detached: true });
      this.exited = new Promise((resolve) => {
        // Only when the program cannot be started at all (spawn reports the cause).
        child.on('error', () => {
          this.#exit = { code: 127, signal: null };
          stillRunning.delete(this);
          resolve(this.#exit);
        });
        child.on('exit', (code, signal) => {
          this.#exit = { code, signal };
          stillRunning.delete(this);
          resolve(this.#exit);
        });
      });
      if (child.pid === undefined) throw new Error(`${name}: cannot start ${command}`);
      this.pid = child.pid;
      this.pipes = child.stdio.slice(3).filter((s): s is Readable => s !== null) as Readable[];
    } finally {
      closeSync(out);
    }
    this.name = name;
    this.log = options.log;
    stillRunning.add(this);
  }

  running(): boolean {
    return this.#exit === null;
  }

  output(): string {
    try {
      return readFileSync(this.log, 'utf8');
    } catch {
      return '';
    }
  }

  killGroup(signal: NodeJS.Signals): void {
    try {
      process.kill(-this.pid, signal);
    } catch {
      // the group is gone already
    }
  }

  // The exit, or null when the program still runs after `ms`.
  async waitForExit(ms: number): Promise<Exit | null> {
    return Promise.race([this.exited, sleep(ms).then(() => null)]);
  }

  // Asks the group to end, then makes it; also ends what the program left behind.
  async stop(graceMs = 5_000): Promise<Exit> {
    if (this.running()) {
      this.killGroup('SIGTERM');
      if ((await this.waitForExit(graceMs)) === null) this.killGroup('SIGKILL');
    }
    const exit = await this.exited;
    this.killGroup('SIGKILL');
    stillRunning.delete(this);
    return exit;
  }
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Thrown by a probe of waitFor when waiting longer cannot help (e.g. the program ended).
export class GiveUp extends Error {}

// Polls `probe` until it gives a value other than undefined/false/null; throws
// `what` with the last error after `timeoutMs`, or at once on GiveUp.
export async function waitFor<T>(
  what: string,
  probe: () => Promise<T | undefined | null | false> | T | undefined | null | false,
  timeoutMs = 15_000,
  intervalMs = 100,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== null && value !== false) return value;
    } catch (error) {
      if (error instanceof GiveUp) throw new Error(`${what}: ${error.message}`);
      last = error;
    }
    if (Date.now() >= deadline) {
      const why = last instanceof Error ? `: ${last.message}` : '';
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${why}`);
    }
    await sleep(intervalMs);
  }
}

// Rejects with `what` when `promise` takes longer than `ms`.
export async function withTimeout<T>(what: string, promise: Promise<T>, ms: number): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

// A TCP port on 127.0.0.1 nobody listens on right now.
export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => (typeof address === 'object' && address ? resolve(address.port) : reject(new Error('no port'))));
    });
  });
}

export function portAccepts(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// The first line a pipe gives.
export function firstLine(stream: Readable, what: string, ms: number): Promise<string> {
  return withTimeout(
    what,
    new Promise<string>((resolve, reject) => {
      let text = '';
      stream.setEncoding('utf8');
      stream.on('data', (chunk: string) => {
        text += chunk;
        const end = text.indexOf('\n');
        if (end >= 0) resolve(text.slice(0, end).trim());
      });
      stream.once('end', () => reject(new Error(`${what}: the pipe closed before a line`)));
    }),
    ms,
  );
}
