// A display number no other X server on the machine uses. Desktops in other
// network namespaces share /tmp but not X's abstract sockets, so Xvfb's own
// choice (-displayfd) would give each of them display 0 and one would take the
// other's socket file. So we claim a number as X servers do, with a lock file
// holding our pid that other servers and xvfb-run honour, and start Xvfb on it.
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';

// Above make run's :77 and the numbers xvfb-run -a counts up from 99.
const FIRST = 300;
const LAST = 999;

// A test runner that ends early leaves no claim behind.
const held = new Set<DisplayClaim>();
process.on('exit', () => {
  for (const claim of held) claim.release();
});

export interface DisplayClaim {
  readonly number: number;
  release(): void;
}

export function claimDisplay(): DisplayClaim {
  for (let number = FIRST; number <= LAST; number++) {
    // A socket file without a lock: a server in another namespace that chose its number itself.
    if (existsSync(`/tmp/.X11-unix/X${number}`)) continue;
    const lock = `/tmp/.X${number}-lock`;
    if (!takeLock(lock)) continue;
    const claim: DisplayClaim = {
      number,
      release() {
        if (held.delete(claim) && lockOwner(lock) === process.pid) rmSync(lock, { force: true });
      },
    };
    held.add(claim);
    return claim;
  }
  throw new Error(`no free X display between :${FIRST} and :${LAST}`);
}

// Stale locks are left alone: removing one races with another claimer.
function takeLock(lock: string): boolean {
  try {
    writeFileSync(lock, `${String(process.pid).padStart(10)}\n`, { flag: 'wx', mode: 0o444 });
    return true;
  } catch {
    return false;
  }
}

function lockOwner(lock: string): number | null {
  try {
    return Number(readFileSync(lock, 'utf8').trim());
  } catch {
    return null;
  }
}
