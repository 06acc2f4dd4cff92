"""Time from process start to the page's first script callback, and the
proportional set size of the whole process tree after load, for the app and
the bare reference side by side, with their ratios."""
import argparse
import os
import select
import shutil
import statistics
import subprocess
import tempfile
import time

MARK = b"[Startup] first page call"


def tree_of(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(entry))
    todo, seen = [pid], []
    while todo:
        p = todo.pop()
        seen.append(p)
        todo.extend(children.get(p, []))
    return seen


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def measure(argv, env, settle):
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    buf, first_call = b"", None
    try:
        while time.monotonic() - start < 60:
            ready, _, _ = select.select([proc.stdout], [], [], 0.5)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                buf += chunk
                if MARK in buf:
                    first_call = (time.monotonic() - start) * 1000
                    break
        if first_call is None:
            raise RuntimeError(f"{argv[0]} never reached its first page call")
        time.sleep(settle)
        return first_call, pss_kib(tree_of(proc.pid))
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--dist", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--settle", type=float, default=2.0)
    args = ap.parse_args()
    results = {"app": [], "bare": []}
    for _ in range(args.runs):
        for name in ("app", "bare"):
            home = tempfile.mkdtemp(prefix=f"talvexia-bench-{name}-")
            env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                       NO_AT_BRIDGE="1", TALVEXIA_STARTUP_TRACE="1")
            argv = [args.app] if name == "app" else [args.bare, args.dist, f"{home}/webview"]
            try:
                results[name].append(measure(argv, env, args.settle))
            finally:
                shutil.rmtree(home, ignore_errors=True)

    def med(name, i):
        return statistics.median(r[i] for r in results[name])

    print(f"{'':32}{'app':>12}{'bare':>12}{'ratio':>9}")
    for label, i, unit, scale in (("first page call (ms, median)", 0, "", 1), ("tree PSS after load (MB, median)", 1, "", 1 / 1024)):
        a, b = med("app", i) * scale, med("bare", i) * scale
        print(f"{label:32}{a:12.1f}{b:12.1f}{a / b:9.2f}")
    print(f"runs: {args.runs} each, settle {args.settle}s before reading PSS")


if __name__ == "__main__":
    main()
