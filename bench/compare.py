"""Runs the pipeline and the converter side by side with the floor program and three other tools.

    /usr/bin/python3 bench/compare.py [--sizes 6000,100000,1000000] [--runs 3]
                                      [--cpus "0,1;all"] [--build DIR] [--out FILE]

On the same generated listings, each tool turns every patch's name and bulletin
into two columns: the pipeline (patchsheet-pipeline, the program's own path
through its window), the converter (patchsheet-convert, the command-line
path), the floor (patchsheet-floor: memmem and libxlsxwriter in
constant-memory mode), xmlstarlet sel writing CSV, Python lxml iterparse with
XlsxWriter, and pandas read_xml with to_excel. The whole round runs once for
each CPU set in --cpus (separated by ";"): a list for taskset -c, or "all" for
every CPU the machine has (no pinning). Times are wall-clock medians over
--runs, peak memory is the largest maximum resident set size that
/usr/bin/time -v reports. Each tool's output is read back and compared row for
row with the floor's; a figure whose rows do not match is marked and does not
count. Installs what it needs through tools/deps (tools/packages/bench.txt)
and builds into --build.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PY = "/usr/bin/python3"

TOOLS = ["pipeline", "converter", "floor", "xmlstarlet", "lxml", "pandas"]
LABELS = {
    "pipeline": "patchsheet-pipeline (.xlsx)",
    "converter": "patchsheet-convert (.xlsx)",
    "floor": "floor: memmem + libxlsxwriter constant memory (.xlsx)",
    "xmlstarlet": "xmlstarlet sel (.csv)",
    "lxml": "Python lxml iterparse + XlsxWriter (.xlsx)",
    "pandas": "pandas read_xml + to_excel (.xlsx)",
}
# The least each tool must beat, as pipeline time against the tool's time.
TARGETS = {"floor": ("<=", 1.25), "xmlstarlet": (">=", 2), "lxml": (">=", 4), "pandas": (">=", 20)}
# Our tools' time against the floor's, at most: (tool, patches, CPU set kind) -> bound,
# the kind being "two" for two pinned cores and "all" for every core.
FLOOR_TARGETS = {
    ("pipeline", 1_000_000, "all"): 0.20,
    ("pipeline", 1_000_000, "two"): 0.30,
    ("converter", 1_000_000, "two"): 0.25,
    ("pipeline", 6_000, "two"): 1.0,
    ("converter", 6_000, "two"): 0.5,
}
# Peak memory of our tools for the largest listing, as a multiple of its size.
MEMORY_BOUND = 1.5


def run(cmd, **kw):
    print("+ " + " ".join(cmd), file=sys.stderr, flush=True)
    return subprocess.run(cmd, check=True, **kw)


def prepare(build):
    run([os.path.join(ROOT, "tools", "deps")] +
        [os.path.join(ROOT, "tools", "packages", n) for n in ("build.txt", "test.txt", "bench.txt")])
    run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
         "-DPATCHSHEET_TESTS=OFF", "-DPATCHSHEET_BENCH=ON"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build, "--parallel", str(os.cpu_count() or 2), "--target",
         "patchsheet-genlisting", "patchsheet-floor", "patchsheet-pipeline", "patchsheet-convert",
         "patchsheet-bench"])


def tool_command(tool, bench_bin, listing, output):
    if tool == "pipeline":
        return [os.path.join(bench_bin, "patchsheet-pipeline"), listing, output]
    if tool == "converter":
        return [os.path.join(os.path.dirname(bench_bin), "src", "convert", "patchsheet-convert"),
                "-o", output, listing]
    if tool == "floor":
        return [os.path.join(bench_bin, "patchsheet-floor"), listing, output]
    if tool == "xmlstarlet":
        # xmlstarlet writes to standard output; the shell sends it to the file.
        return ["sh", "-c", 'exec xmlstarlet sel -T -t -m "//Patch" -v @name -o , -v @bulletin '
                '-n "$0" > "$1"', listing, output]
    if tool == "lxml":
        return [PY, os.path.join(HERE, "lxmlxlsx.py"), listing, output]
    return [PY, os.path.join(HERE, "pandasxlsx.py"), listing, output]


def pinned(cpus):
    """The taskset prefix for a CPU set; none for "all"."""
    return [] if cpus == "all" else ["taskset", "-c", cpus]


def cpu_count(cpus):
    return os.cpu_count() if cpus == "all" else len(cpus.split(","))


def timed(cmd, cpus):
    """Wall seconds, peak RSS in bytes, and stderr of one pinned run."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        full = ["/usr/bin/time", "-v", "-o", report.name] + pinned(cpus) + cmd
        start = time.perf_counter()
        proc = subprocess.run(full, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        seconds = time.perf_counter() - start
        text = report.read()
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({proc.returncode}):\n{proc.stderr}")
    return seconds, int(rss.group(1)) * 1024 if rss else 0, proc.stderr


def check(reference, output, exact):
    cmd = [PY, os.path.join(HERE, "checkrows.py"), reference, output] + (["--exact"] if exact else [])
    proc = subprocess.run(cmd, capture_output=True, text=True)
    print(proc.stdout.strip(), file=sys.stderr)
    return proc.returncode == 0, proc.stdout.strip()


def reduction_speed(bench_bin, cpus, every=False):
    """Median bytes per second of the reduction alone, per listing size: on the
    round's first core, or with `every` on all the round's cores (a listing of
    a few megabytes or more is then reduced in ranges at once)."""
    pin = (["taskset", "-c", cpus] if cpus != "all" else []) if every else \
        ["taskset", "-c", "0" if cpus == "all" else cpus.split(",")[0]]
    proc = subprocess.run(
        pin + [os.path.join(bench_bin, "patchsheet-bench"),
               "--benchmark_filter=^BM_Reduce/", "--benchmark_repetitions=5",
               "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        capture_output=True, text=True, check=True)
    speeds = {}
    for b in json.loads(proc.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            speeds[int(b["run_name"].split("/")[1])] = b["bytes_per_second"]
    return speeds


PHASES = re.compile(r"loadtext ([\d.]+) ms, parse ([\d.]+) ms, export ([\d.]+) ms, "
                    r"close and save ([\d.]+) ms")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--sizes", default="6000,100000,1000000")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cpus", default="0,1;all",
                    help='the CPU sets the round runs on, separated by ";": a list for taskset -c, '
                    'or "all" for no pinning (default: "0,1;all")')
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--out", help="where the markdown table goes (default: BUILD/bench/compare.md)")
    ap.add_argument("--tools", default=",".join(TOOLS))
    ap.add_argument("--workdir", default="/dev/shm" if os.access("/dev/shm", os.W_OK) else None,
                    help="where listings and outputs go (default: /dev/shm, a RAM disk, so "
                    "that disk writeback does not blur the figures)")
    ap.add_argument("--no-prepare", action="store_true", help="skip installing and building")
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    tools = [t for t in TOOLS if t in args.tools.split(",")]
    if "floor" not in tools:
        tools.insert(1, "floor")  # the reference that every output is checked against

    build = os.path.abspath(args.build)
    if not args.no_prepare:
        prepare(build)
    bench_bin = os.path.join(build, "bench")
    reports = []
    for cpus in [c.strip() for c in args.cpus.split(";") if c.strip()]:
        work = tempfile.mkdtemp(prefix="patchsheet-compare-", dir=args.workdir or bench_bin)
        try:
            results = measure(args, cpus, sizes, tools, bench_bin, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        have_bench = os.path.exists(os.path.join(bench_bin, "patchsheet-bench"))
        speeds = reduction_speed(bench_bin, cpus) if have_bench else {}
        every_speeds = reduction_speed(bench_bin, cpus, every=True) if have_bench else {}
        reports.append(render(results, cpus, sizes, tools, speeds, every_speeds, args))
    report = "\n".join(reports)
    out = args.out or os.path.join(bench_bin, "compare.md")
    with open(out, "w") as f:
        f.write(report)
    print(report)
    print(f"(written to {out})", file=sys.stderr)


def measure(args, cpus, sizes, tools, bench_bin, work):
    results = {}  # (size, tool) -> dict
    for size in sizes:
        listing = os.path.join(work, f"listing-{size}.xml")
        with open(listing, "wb") as f:
            run([os.path.join(bench_bin, "patchsheet-genlisting"), str(size)], stdout=f)
        listing_bytes = os.path.getsize(listing)
        samples = {t: [] for t in tools}
        phases = []
        for r in range(args.runs):
            # Each run starts with another tool, so no tool always runs first.
            for tool in tools[r % len(tools):] + tools[:r % len(tools)]:
                output = os.path.join(work, f"{tool}-{size}" + (".csv" if tool == "xmlstarlet" else ".xlsx"))
                if os.path.exists(output):
                    os.remove(output)
                seconds, rss, err = timed(tool_command(tool, bench_bin, listing, output), cpus)
                samples[tool].append((seconds, rss))
                print(f"  [{cpus}] {size:>9} {tool:<10} run {r + 1}: {seconds:8.3f} s "
                      f"{rss / 2**20:8.1f} MiB",
                      file=sys.stderr, flush=True)
                if tool == "pipeline":
                    m = PHASES.search(err)
                    if m:
                        phases.append([float(x) for x in m.groups()])
        reference = os.path.join(work, f"floor-{size}.xlsx")
        for tool in tools:
            output = os.path.join(work, f"{tool}-{size}" + (".csv" if tool == "xmlstarlet" else ".xlsx"))
            ok, line = (True, "reference") if tool == "floor" else check(
                reference, output, tool in ("pipeline", "converter"))
            results[(size, tool)] = {
                "seconds": statistics.median(s for s, _ in samples[tool]),
                "rss": max(m for _, m in samples[tool]),
                "match": ok,
                "check": line,
                "listing": listing_bytes,
            }
        if phases:
            results[(size, "phases")] = [statistics.median(p[i] for p in phases) for i in range(4)]
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
    return results


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown"


def render(results, cpus, sizes, tools, speeds, every_speeds, args):
    where = "not pinned (every core)" if cpus == "all" else \
        f"pinned to CPUs {cpus} ({cpu_count(cpus)} cores)"
    lines = [
        f"### {'All cores' if cpus == 'all' else f'{cpu_count(cpus)} cores'}",
        "",
        f"Machine: {os.cpu_count()} CPUs ({cpu_model()}), runs {where}; medians of {args.runs} "
        f"runs; listings and outputs in {args.workdir or 'the build folder'}.",
        "",
        "| patches | listing | tool | median time | peak memory | tool's time ÷ pipeline's | rows |",
        "|---:|---:|---|---:|---:|---:|---|",
    ]
    for size in sizes:
        pipe = results.get((size, "pipeline"))
        for tool in tools:
            r = results[(size, tool)]
            ratio = ""
            if pipe and tool != "pipeline":
                ratio = f"{r['seconds'] / pipe['seconds']:.2f}"
            mem = f"{r['rss'] / 1e6:.0f} MB ({r['rss'] / r['listing']:.2f} × listing)"
            match = "match" if r["match"] else "**NO MATCH: figure does not count**"
            lines.append(f"| {size:,} | {r['listing'] / 1e6:.1f} MB | {LABELS[tool]} | "
                         f"{r['seconds']:.3f} s | {mem} | {ratio} | {match} |")
    lines.append("")
    for size in sizes:
        p = results.get((size, "phases"))
        if p:
            lines.append(f"Pipeline phases, {size:,} patches (medians): LoadText {p[0]:.1f} ms, "
                         f"Parse {p[1]:.1f} ms, Export {p[2]:.1f} ms "
                         f"(LoadText + Parse + Export {sum(p[:3]):.1f} ms), close with save "
                         f"{p[3]:.1f} ms.")
    for size, bps in sorted(speeds.items()):
        lines.append(f"Reduction alone, {size:,} patches: {bps / 1e6:.0f} MB/s (median of 5, one core).")
    for size, bps in sorted(every_speeds.items()):
        lines.append(f"Parse alone, {size:,} patches: {bps / 1e6:.0f} MB/s "
                     "(median of 5, on the round's cores).")
    lines.append("")
    big = max(sizes)
    lines.append("Targets" + ("" if big == 1_000_000 else
                              f" (set for 1,000,000 patches; shown here for {big:,})") + ":")
    pipe = results.get((big, "pipeline"))
    if pipe:
        for tool, (op, bound) in TARGETS.items():
            r = results.get((big, tool))
            if not r:
                continue
            if tool == "floor":
                value = pipe["seconds"] / r["seconds"]
                met = value <= bound
                what = f"pipeline {value:.2f} × the floor's time (target ≤ {bound})"
            else:
                value = r["seconds"] / pipe["seconds"]
                met = value >= bound
                what = f"pipeline {value:.1f} × faster than {tool} (target ≥ {bound})"
            counts = pipe["match"] and r["match"]
            lines.append(f"- {big:,} patches: {what}: "
                         f"{'met' if met and counts else 'NOT met' if counts else 'does not count (rows differ)'}")
    kind = "all" if cpus == "all" else "two" if cpu_count(cpus) == 2 else None
    for (tool, size, k), bound in FLOOR_TARGETS.items():
        ours, floor = results.get((size, tool)), results.get((size, "floor"))
        if k != kind or not ours or not floor:
            continue
        value = ours["seconds"] / floor["seconds"]
        counts = ours["match"] and floor["match"]
        lines.append(f"- {size:,} patches: {tool} {value:.2f} × the floor's time (target ≤ {bound}): "
                     f"{'met' if value <= bound and counts else 'NOT met' if counts else 'does not count (rows differ)'}")
    for tool in ("pipeline", "converter"):
        r = results.get((big, tool))
        if r:
            ratio = r["rss"] / r["listing"]
            lines.append(f"- peak memory of the {tool}, {big:,} patches: {ratio:.2f} × the listing "
                         f"(target ≤ {MEMORY_BOUND}): {'met' if ratio <= MEMORY_BOUND else 'NOT met'}")
    if speeds:
        worst = min(speeds.values())
        lines.append(f"- reduction alone: at least {worst / 1e6:.0f} MB/s (target ≥ 400): "
                     f"{'met' if worst >= 400e6 else 'NOT met'}")
    small = results.get((6000, "phases"))
    if small:
        total = sum(small[:3])
        lines.append(f"- 6,000 patches, LoadText + Parse + Export: {total:.1f} ms (target ≤ 50): "
                     f"{'met' if total <= 50 else 'NOT met'}")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    main()
