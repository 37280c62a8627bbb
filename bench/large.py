"""Times the converter and the pipeline on listings far past a million patches.

    /usr/bin/python3 bench/large.py --workdir DIR [--cases 1m,13m,wide] [--runs 3]
                                    [--cpus "0,1;all"] [--build DIR] [--no-prepare]

The cases: 1,000,000 patches (the baseline), 13,000,000 patches (thirteen
sheets of plain-zip size) and 140,000 patches whose name and bulletin are
16,000 characters each (one sheet part of 4.5 GB of XML, written with ZIP64).
Each listing is generated into --workdir (they are gigabytes: a disk, not
/dev/shm on a small machine), converted by patchsheet-convert and by
patchsheet-pipeline on each CPU set of --cpus ("0,1" for taskset -c, "all"
for every core), then removed. Times are wall-clock medians of --runs, peak
memory the largest maximum resident set size /usr/bin/time -v reports. Each
workbook is checked against its listing, every sheet row for row, by
checklisting.py (streaming, so a 4.5 GB part needs no room). Run one at a time:
the pipeline of the 4.5 GB listing holds the listing and its cells at once.
The targets: 13,000,000 patches in at most 1.3 × 13 times the 1,000,000
patches' time, and peak memory at most 1.5 × the listing.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PY = "/usr/bin/python3"

CASES = {
    "1m": ("1,000,000 patches", ["1000000"]),
    "13m": ("13,000,000 patches", ["13000000"]),
    "wide": ("140,000 patches of two 16,000-character values", ["--width", "16000", "140000"]),
}
TOOLS = ["converter", "pipeline"]
MEMORY_BOUND = 1.5
GROWTH_BOUND = 1.3


def run(cmd, **kw):
    print("+ " + " ".join(cmd), file=sys.stderr, flush=True)
    return subprocess.run(cmd, check=True, **kw)


def command(tool, build, listing, output):
    if tool == "converter":
        return [os.path.join(build, "src", "convert", "patchsheet-convert"), "-q", "-o", output,
                listing]
    return [os.path.join(build, "bench", "patchsheet-pipeline"), listing, output]


def timed(cmd, cpus):
    pin = [] if cpus == "all" else ["taskset", "-c", cpus]
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + pin + cmd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        seconds = time.perf_counter() - start
        text = report.read()
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({proc.returncode}):\n{proc.stderr}")
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
    return seconds, int(rss.group(1)) * 1024 if rss else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--workdir", required=True, help="where the listings and workbooks go")
    ap.add_argument("--cases", default="1m,13m,wide")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cpus", default="0,1;all")
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--no-prepare", action="store_true", help="skip the build")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    if not args.no_prepare:
        run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
             "-DPATCHSHEET_TESTS=OFF", "-DPATCHSHEET_BENCH=ON"], stdout=subprocess.DEVNULL)
        run(["cmake", "--build", build, "--parallel", str(os.cpu_count() or 2), "--target",
             "patchsheet-genlisting", "patchsheet-pipeline", "patchsheet-convert"])
    cpu_sets = [c.strip() for c in args.cpus.split(";") if c.strip()]
    results = {}  # (case, tool, cpus) -> (seconds, rss, listing bytes, check line)
    for case in args.cases.split(","):
        label, gen_args = CASES[case]
        listing = os.path.join(args.workdir, f"listing-{case}.xml")
        with open(listing, "wb") as f:
            run([os.path.join(build, "bench", "patchsheet-genlisting")] + gen_args, stdout=f)
        size = os.path.getsize(listing)
        try:
            for cpus in cpu_sets:
                for tool in TOOLS:
                    output = os.path.join(args.workdir, f"{tool}-{case}.xlsx")
                    samples = []
                    for r in range(args.runs):
                        if os.path.exists(output):
                            os.remove(output)
                        samples.append(timed(command(tool, build, listing, output), cpus))
                        print(f"  [{cpus}] {case:>5} {tool:<9} run {r + 1}: {samples[-1][0]:8.3f} s "
                              f"{samples[-1][1] / 2**20:8.1f} MiB", file=sys.stderr, flush=True)
                    check = subprocess.run([PY, os.path.join(HERE, "checklisting.py"), listing,
                                            output], capture_output=True, text=True)
                    line = check.stdout.strip() or check.stderr.strip()
                    print("  " + line, file=sys.stderr, flush=True)
                    os.remove(output)
                    results[(case, tool, cpus)] = (statistics.median(s for s, _ in samples),
                                                   max(m for _, m in samples), size,
                                                   check.returncode == 0)
        finally:
            os.remove(listing)
    print("| listing | size | tool | CPUs | median time | peak memory | rows |")
    print("|---|---:|---|---|---:|---:|---|")
    for (case, tool, cpus), (seconds, rss, size, ok) in results.items():
        print(f"| {CASES[case][0]} | {size / 1e9:.2f} GB | {tool} | {cpus} | {seconds:.2f} s | "
              f"{rss / 1e9:.2f} GB ({rss / size:.2f} × listing) | "
              f"{'match' if ok else '**NO MATCH**'} |")
    print()
    for tool in TOOLS:
        for cpus in cpu_sets:
            base, big = results.get(("1m", tool, cpus)), results.get(("13m", tool, cpus))
            if base and big:
                ratio = big[0] / base[0]
                print(f"- {tool} on {cpus}: 13,000,000 patches take {ratio:.1f} × the time of "
                      f"1,000,000 (target ≤ {GROWTH_BOUND * 13:.1f}): "
                      f"{'met' if ratio <= GROWTH_BOUND * 13 else 'NOT met'}")
    for (case, tool, cpus), (seconds, rss, size, ok) in results.items():
        if case != "1m":
            print(f"- {tool}, {CASES[case][0]}, {cpus}: peak memory {rss / size:.2f} × the listing "
                  f"(target ≤ {MEMORY_BOUND}): {'met' if rss / size <= MEMORY_BOUND else 'NOT met'}")


if __name__ == "__main__":
    main()
