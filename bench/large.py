"""Times the converter and the pipeline on listings far past a million patches.

    /usr/bin/python3 bench/large.py --workdir DIR [--cases 1m,13m,wide,part] [--runs 3]
                                    [--cpus "0,1;all"] [--build DIR] [--no-prepare]

The cases: 1,000,000 patches (the baseline), 13,000,000 patches (thirteen
sheets of plain-zip size), 140,000 patches whose name and bulletin are
16,000 characters each (one sheet part of 4.5 GB of XML, written with ZIP64)
and 25,000 such patches (one part of 0.8 GB, whose bound alone passes 4 GiB:
a plain zip with the padding record in its local header). The converter's
workbook of the last is read whole by streaming readers, which hold no sheet
(Python's zipfile, `unzip -t`, bsdtar, ExcelJS's streaming reader from the
readers' test's lock, installed into the build folder with `npm ci`): an
in-memory JavaScript reader cannot hold a string that long.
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
import json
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
    "part": ("25,000 patches of two 16,000-character values", ["--width", "16000", "25000"]),
}
STREAMED = {"part"}  # the cases whose workbook the streaming readers read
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


def streaming_readers(build, workbook, rows):
    """(reader, what it read, whether that is every cell) for each streaming reader."""
    part = "xl/worksheets/sheet1.xml"
    out = []
    # Python's zipfile checks the part's checksum once it is read to its end.
    import zipfile
    cells, size, tail = 0, 0, b""
    try:
        with zipfile.ZipFile(workbook) as z, z.open(part) as f:
            while chunk := f.read(1 << 24):
                size += len(chunk)
                cells += (tail + chunk).count(b"</c>")
                tail = chunk[-3:]
        out.append(("Python zipfile", f"{size:,} bytes, {cells:,} cells", cells == 2 * rows))
    except Exception as error:
        out.append(("Python zipfile", f"refused: {error}", False))
    test = subprocess.run(["unzip", "-t", workbook], capture_output=True, text=True)
    out.append(("unzip -t", test.stdout.strip().splitlines()[-1] if test.stdout.strip()
                else test.stderr.strip(), test.returncode == 0))
    with subprocess.Popen(["bsdtar", "-xOf", workbook, part], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE) as tar:
        got = 0
        while chunk := tar.stdout.read(1 << 24):
            got += len(chunk)
        error = tar.stderr.read().decode().strip()
    out.append(("bsdtar -xO", f"{got:,} bytes" + (f"; {error}" if error else ""),
                tar.returncode == 0 and got == size))
    modules = os.path.join(build, "readers")
    readers = os.path.join(ROOT, "tests", "e2e", "readers")
    if subprocess.run([PY, os.path.join(readers, "readers.py"), "--install", readers,
                       modules]).returncode != 0:
        out.append(("ExcelJS, streaming", "not installed", False))
        return out
    node = subprocess.run(["node", os.path.join(readers, "read.mjs"), "exceljs-stream-count",
                           workbook], capture_output=True, text=True,
                          env=dict(os.environ, NODE_PATH=os.path.join(modules, "node_modules")))
    if node.returncode != 0:
        out.append(("ExcelJS, streaming", "refused: " + node.stderr.strip()[:200], False))
    else:
        sheets = json.loads(node.stdout)
        counted = sum(s["cells"] for s in sheets)
        out.append(("ExcelJS, streaming", f"{sum(s['rows'] for s in sheets):,} rows, "
                    f"{counted:,} cells, {sum(s['characters'] for s in sheets):,} characters",
                    counted == 2 * rows))
    return out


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
    streamed = {}  # case -> (the workbook's zip layout, what each streaming reader read)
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
                    if case in STREAMED and tool == "converter" and cpus == cpu_sets[0]:
                        layout = json.loads(subprocess.run(
                            [PY, os.path.join(ROOT, "tests", "sheetfile", "ziplayout.py"), output],
                            capture_output=True, text=True, check=True).stdout)
                        streamed[case] = (layout, streaming_readers(build, output,
                                                                     int(gen_args[-1])))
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
    for case, (layout, readers) in streamed.items():
        sheet = next(e for e in layout["entries"] if e["name"].startswith("xl/worksheets/"))
        print(f"\n{CASES[case][0]}, the converter's workbook: its sheet's local header "
              f"{'has ZIP64' if sheet['local_zip64'] else 'is plain'}"
              f"{', with the padding record' if sheet['local_padding'] else ''}, "
              f"data descriptor {'none' if not sheet['descriptor'] else 'present'}, "
              f"ZIP64 in the directory: {', '.join(sheet['zip64']) or 'none'}; "
              f"records {'whole' if not layout['bad'] else '; '.join(layout['bad'])}\n")
        print("| streaming reader | read | every cell |")
        print("|---|---|---|")
        for reader, what, ok in readers:
            print(f"| {reader} | {what} | {'yes' if ok else '**no**'} |")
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
