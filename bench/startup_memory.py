"""The app beside the bare WebKitGTK reference, in alternating pairs after a
warm-up pair: time from process start to the page's first paint (and, on a
signed-in desktop, to the feed shown), proportional set size and anonymous
memory of the whole process tree after load, CPU time and wake-ups of the
tree over a quiet window, and a bridge call's round trip. Every figure is
given as min / median / max of the pairwise ratios app / bare."""
import argparse
import json
import os
import select
import shutil
import statistics
import subprocess
import tempfile
import time

TICKS_PER_S = os.sysconf("SC_CLK_TCK")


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


def memory_kib(pids):
    """Whole-tree (PSS, anonymous) in KiB."""
    pss = anon = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Anonymous:"):
                        anon += int(line.split()[1])
        except OSError:
            pass
    return pss, anon


def activity(pids):
    """CPU ticks of each process and context switches of each thread."""
    ticks, switches = {}, {}
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks[p] = int(fields[11]) + int(fields[12])
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/status") as f:
                    switches[task] = sum(int(line.split()[1]) for line in f
                                         if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except OSError:
            pass
    return ticks, switches


def grown(before, after):
    """The growth over what was there both times: a thread that ends in the
    window takes its counts with it and would make the sum shrink."""
    return sum(after[k] - before[k] for k in after.keys() & before.keys())


def read_marks(proc, start, wanted, limit=60):
    """Milliseconds from start to each wanted "[Startup] ..." line; the
    bridge mark carries its own figure, returned as its text."""
    buf, found = b"", {}
    while len(found) < len(wanted) and time.monotonic() - start < limit:
        ready, _, _ = select.select([proc.stdout], [], [], 0.5)
        if not ready:
            continue
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        now = (time.monotonic() - start) * 1000
        buf += chunk
        *lines, buf = buf.split(b"\n")
        for line in lines:
            text = line.decode(errors="replace")
            for mark in wanted:
                if mark not in found and text.startswith(f"[Startup] {mark}"):
                    found[mark] = text[len(f"[Startup] {mark}"):].strip() or now
    missing = [m for m in wanted if m not in found]
    if missing:
        raise RuntimeError(f"{proc.args[0]} never reached: {', '.join(missing)}")
    return found


def run_once(argv, env, wanted, settle, idle):
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    try:
        figures = read_marks(proc, start, wanted)
        if settle:
            time.sleep(settle)
            pss, anon = memory_kib(tree_of(proc.pid))
            figures["PSS"], figures["anonymous"] = pss / 1024, anon / 1024
        if idle:
            ticks0, switches0 = activity(tree_of(proc.pid))
            time.sleep(idle)
            ticks1, switches1 = activity(tree_of(proc.pid))
            figures["idle CPU"] = grown(ticks0, ticks1) / TICKS_PER_S / idle * 100
            figures["wake-ups"] = grown(switches0, switches1) / idle
        return figures
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def fresh_env(base, template_home, root, trace):
    """A run's own home, XDG folders and runtime folder: no hand-over to
    another instance and no web-view data shared between runs."""
    home = os.path.join(root, "home")
    if template_home:
        shutil.copytree(template_home, home, symlinks=True)
    else:
        os.makedirs(home)
    runtime = os.path.join(root, "runtime")
    os.makedirs(runtime, mode=0o700)
    # The desktop's test setting that copies the page's console to stdout is no part of the shipped app.
    base = {k: v for k, v in base.items() if k != "TALVEXIA_CONSOLE_TO_STDOUT"}
    return dict(base, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
                XDG_CACHE_HOME=f"{home}/.cache", XDG_STATE_HOME=f"{home}/.local/state",
                XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1", TALVEXIA_STARTUP_TRACE=trace)


# What the app chooses for its own view (CPU painting, no GPU buffers), for a
# bare program that chooses the same.
APP_RENDERING = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"}


def pairs(args, base, template_home, wanted, trace, settle, idle, bare_extra=None):
    """Warm-up pair first, then alternating app / bare pairs."""
    results = []
    for i in range(args.runs + 1):
        pair = {}
        for name in ("app", "bare"):
            root = tempfile.mkdtemp(prefix=f"talvexia-bench-{name}-")
            try:
                env = fresh_env(base, template_home if name == "app" else None, root, trace)
                if name == "bare" and bare_extra:
                    env.update(bare_extra)
                argv = [args.app] if name == "app" else [args.bare, args.dist, f"{root}/webview"]
                pair[name] = run_once(argv, env, wanted[name], settle, idle)
            finally:
                shutil.rmtree(root, ignore_errors=True)
        if i:
            results.append(pair)
    return results


def spread(values):
    return min(values), statistics.median(values), max(values)


def row(label, apps, bares, unit, digits=1):
    ratios = [a / b for a, b in zip(apps, bares) if b]
    shown = " ".join(f"{r:5.2f}" for r in spread(ratios)) if ratios else "  (bare at zero)"
    a, b = statistics.median(apps), statistics.median(bares)
    print(f"{label:28}{a:10.{digits}f}{b:10.{digits}f} {unit:6}  {shown}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--dist", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--settle", type=float, default=2.0)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("--same-rendering", action="store_true",
                    help="also compare with a bare program that paints as the app does")
    ap.add_argument("--signed-in", metavar="E2E_FOLDER",
                    help="run on the end-to-end desktop with a user signed in against the stand-in")
    args = ap.parse_args()

    desktop = start_signed_in_desktop(args.signed_in, args.app) if args.signed_in else None
    try:
        measure_all(args, desktop)
    finally:
        if desktop:
            desktop.stdin.close()
            desktop.wait(60)


def start_signed_in_desktop(e2e_folder, app):
    """The desktop helper; its first line is the desktop's environment. On
    failure (the stand-in's ports held elsewhere, say) the runs go ahead
    signed out and the feed row says why."""
    helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "signed-in-desktop.mts")
    proc = subprocess.Popen(["node", "--import", "tsx", helper], cwd=e2e_folder, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=dict(os.environ, TALVEXIA_APP=os.path.abspath(app)))
    line = proc.stdout.readline()
    if line.strip():
        proc.env = json.loads(line)
        return proc
    proc.wait(60)
    errors = [line for line in proc.stderr.read().splitlines() if line.startswith("Error")]
    print(f"feed shown: not measured: the signed-in desktop did not start: {errors[-1] if errors else 'no reason given'}")
    return None


def measure_all(args, desktop):
    base, template_home = (desktop.env, desktop.env["HOME"]) if desktop else (dict(os.environ), None)
    app_marks = ["first paint"] + (["feed shown"] if template_home else [])
    start = pairs(args, base, template_home, {"app": app_marks, "bare": ["first paint"]}, "1",
                  args.settle, args.idle)
    same = pairs(args, base, template_home, {"app": app_marks, "bare": ["first paint"]}, "1",
                 args.settle, 0, APP_RENDERING) if args.same_rendering else None
    bridge = pairs(args, base, template_home, {"app": ["bridge call"], "bare": ["bridge call"]}, "bridge", 0, 0)

    def column(results, name, key):
        return [float(str(p[name][key]).split()[0]) for p in results]

    print(f"{'':28}{'app':>10}{'bare':>10} {'':6}  app/bare min / median / max")
    row("first paint", column(start, "app", "first paint"), column(start, "bare", "first paint"), "ms", 0)
    if template_home:
        row("feed shown / bare paint", column(start, "app", "feed shown"), column(start, "bare", "first paint"), "ms", 0)
    row("tree PSS after load", column(start, "app", "PSS"), column(start, "bare", "PSS"), "MB")
    row("tree anonymous after load", column(start, "app", "anonymous"), column(start, "bare", "anonymous"), "MB")
    row(f"idle CPU over {args.idle:g} s", column(start, "app", "idle CPU"), column(start, "bare", "idle CPU"), "%", 2)
    row(f"wake-ups over {args.idle:g} s", column(start, "app", "wake-ups"), column(start, "bare", "wake-ups"), "/s")
    row("bridge call / raw message", column(bridge, "app", "bridge call"), column(bridge, "bare", "bridge call"), "us", 0)
    if same:
        print("against a bare program that paints as the app does (no compositing, no GPU buffers):")
        row("first paint", column(same, "app", "first paint"), column(same, "bare", "first paint"), "ms", 0)
        if template_home:
            row("feed shown / bare paint", column(same, "app", "feed shown"), column(same, "bare", "first paint"), "ms", 0)
        row("tree PSS after load", column(same, "app", "PSS"), column(same, "bare", "PSS"), "MB")
        row("tree anonymous after load", column(same, "app", "anonymous"), column(same, "bare", "anonymous"), "MB")
    print(f"pairs: {args.runs} after one warm-up pair, alternating; settle {args.settle:g} s before memory; "
          f"{'signed in against the stand-in' if template_home else 'signed out, no stand-in'}; "
          "no accessibility bridge for either")


if __name__ == "__main__":
    main()
