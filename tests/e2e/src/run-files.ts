// Runs the scenario files side by side: each in a Vitest process of its own
// inside a network namespace of its own, whose loopback makes the stand-in's
// fixed ports private to it; as many at a time as half the cores, the longest
// of the last run first. Where no namespace can be made, one Vitest run takes
// the files one after another, as the ports then demand.
//
//   node --import tsx src/run-files.ts [--reports DIR] [--wayland FILE]... [scenario files...]
//
// Without files, every scenario runs (on X11); each --wayland FILE runs once
// more on a Wayland desktop, in the same pool.
// Writes one Vitest JSON report per run to DIR (NAME.json, NAME.wayland.json;
// one per display when serial) and ends with the wall time.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { basename, join, relative } from 'node:path';
import type { DisplayMode } from './display.ts';
import { e2eRoot, repoRoot, shotsFolder } from './paths.ts';

const vitest = join(e2eRoot, 'node_modules/vitest/vitest.mjs');
// How long each file took last time, so the longest start first.
const durationsFile = join(repoRoot, 'build/e2e-durations.json');

// One scenario file on one kind of display.
interface Job {
  file: string;
  display: DisplayMode;
}

interface FileRun {
  file: string;
  code: number;
  ms: number;
  output: string;
}

function parseArgs(argv: string[]): { reports: string; jobs: Job[] } {
  let reports = '';
  const files: string[] = [];
  const wayland: string[] = [];
  const scenario = (file: string) => relative(e2eRoot, join(process.cwd(), file));
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--reports') reports = argv[++i] ?? '';
    else if (argv[i] === '--wayland') wayland.push(scenario(argv[++i] ?? ''));
    else files.push(scenario(argv[i]!));
  }
  if (files.length === 0) {
    files.push(...readdirSync(join(e2eRoot, 'scenarios')).filter((f) => f.endsWith('.test.ts')).map((f) => `scenarios/${f}`));
  }
  const jobs: Job[] = [...files.map((file) => ({ file, display: 'x11' as const })), ...wayland.map((file) => ({ file, display: 'wayland' as const }))];
  return { reports: reports || mkdtempSync(join(tmpdir(), 'talvexia-e2e-reports-')), jobs };
}

// How a job is named in reports, durations and the log.
function jobName({ file, display }: Job): string {
  return display === 'x11' ? file : `${file} (wayland)`;
}

function reportFile(reports: string, { file, display }: Job): string {
  return join(reports, `${basename(file, '.test.ts')}${display === 'x11' ? '' : `.${display}`}.json`);
}

// The command that runs argv in a new network namespace with its loopback up,
// or why none can be made here.
function namespaceWrapper(): string[] | { reason: string } {
  const unshare = process.getuid?.() === 0 ? ['unshare', '--net'] : ['unshare', '--map-root-user', '--net'];
  const wrapper = [...unshare, 'sh', '-c', 'ip link set lo up && exec "$@"', 'sh'];
  const probe = spawnSync(wrapper[0]!, [...wrapper.slice(1), 'true'], { encoding: 'utf8', timeout: 10_000 });
  if (probe.status === 0) return wrapper;
  return { reason: (probe.error?.message ?? probe.stderr.trim().split('\n')[0]) || `exit ${probe.status}` };
}

function vitestArgs(files: string[], report: string): string[] {
  return [process.execPath, vitest, 'run', ...files, '--reporter=default', '--reporter=json', `--outputFile=${report}`];
}

const children = new Set<number>();
for (const signal of ['SIGINT', 'SIGTERM'] as const) {
  process.on(signal, () => {
    for (const pid of children) {
      try {
        process.kill(-pid, 'SIGTERM');
      } catch {
        // already gone
      }
    }
    process.exit(1);
  });
}

function runOne(argv: string[], file: string, env: NodeJS.ProcessEnv, live = false): Promise<FileRun> {
  const started = Date.now();
  return new Promise((resolve) => {
    const child = spawn(argv[0]!, argv.slice(1), { cwd: e2eRoot, env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    children.add(child.pid!);
    let output = '';
    const take = (chunk: Buffer) => {
      if (live) process.stdout.write(chunk);
      else output += chunk.toString();
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('close', (code, signal) => {
      children.delete(child.pid!);
      resolve({ file, code: code ?? (signal ? 1 : 0), ms: Date.now() - started, output });
    });
  });
}

// A file whose Vitest ended without a report (it crashed) counts as one broken file.
function writeBrokenReport(report: string, file: string): void {
  writeFileSync(report, JSON.stringify({ numPassedTests: 0, numFailedTests: 0, testResults: [{ name: join(e2eRoot, file), status: 'failed', assertionResults: [] }] }));
}

function lastDurations(): Record<string, number> {
  try {
    return JSON.parse(readFileSync(durationsFile, 'utf8')) as Record<string, number>;
  } catch {
    return {};
  }
}

function displayEnv(display: DisplayMode): NodeJS.ProcessEnv {
  return { ...process.env, TALVEXIA_E2E_DISPLAY: display, TALVEXIA_E2E_KEEP_SHOTS: '1' };
}

async function runSideBySide(wrapper: string[], jobs: Job[], reports: string, parallel: number): Promise<FileRun[]> {
  const last = lastDurations();
  // Files never timed go first, the largest first: they may be the long ones.
  const size = (job: Job) => statSync(join(e2eRoot, job.file)).size;
  const key = (job: Job): [number, number] => (jobName(job) in last ? [0, last[jobName(job)]!] : [1, size(job)]);
  const queue = [...jobs].sort((a, b) => {
    const [ka, kb] = [key(a), key(b)];
    return kb[0] - ka[0] || kb[1] - ka[1];
  });
  const done: FileRun[] = [];
  const worker = async () => {
    for (let job = queue.shift(); job; job = queue.shift()) {
      const report = reportFile(reports, job);
      const env = { ...displayEnv(job.display), TALVEXIA_E2E_OWN_NETWORK: '1' };
      const run = await runOne([...wrapper, ...vitestArgs([job.file], report)], jobName(job), env);
      if (!existsSync(report)) writeBrokenReport(report, job.file);
      process.stdout.write(`\n== ${run.file} (${(run.ms / 1000).toFixed(1)} s, ${run.code === 0 ? 'passed' : 'FAILED'})\n${run.output}`);
      done.push(run);
    }
  };
  await Promise.all(Array.from({ length: Math.min(parallel, jobs.length) }, worker));
  const durations = { ...last, ...Object.fromEntries(done.map((r) => [r.file, r.ms])) };
  writeFileSync(durationsFile, `${JSON.stringify(durations, null, 1)}\n`);
  return done;
}

async function main(): Promise<number> {
  const { reports, jobs } = parseArgs(process.argv.slice(2));
  mkdirSync(reports, { recursive: true });
  mkdirSync(join(repoRoot, 'build'), { recursive: true });
  rmSync(shotsFolder, { recursive: true, force: true });
  const parallel = Number(process.env.TALVEXIA_E2E_JOBS) || Math.max(1, Math.floor(availableParallelism() / 2));
  const started = Date.now();
  const wrapper = namespaceWrapper();
  let runs: FileRun[];
  let how: string;
  if (Array.isArray(wrapper)) {
    runs = await runSideBySide(wrapper, jobs, reports, parallel);
    how = `side by side, up to ${parallel} at a time, each in a network namespace of its own`;
  } else {
    console.log(`no network namespace can be made here (${wrapper.reason}): the files run one after another`);
    runs = [];
    for (const display of ['x11', 'wayland'] as const) {
      const files = jobs.filter((job) => job.display === display).map((job) => job.file);
      if (files.length === 0) continue;
      const report = reportFile(reports, { file: `all.test.ts`, display });
      runs.push(await runOne(vitestArgs(files, report), `all (${display})`, displayEnv(display), true));
    }
    how = 'one after another';
  }
  const failed = runs.filter((r) => r.code !== 0).map((r) => r.file);
  if (failed.length > 0) console.log(`\nfailed: ${failed.join(', ')}`);
  console.log(`\nend-to-end: ${jobs.length} files in ${((Date.now() - started) / 1000).toFixed(1)} s wall time (${how})`);
  return failed.length === 0 ? 0 : 1;
}

process.exitCode = await main();
