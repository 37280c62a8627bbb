"""Times the program path through LibreOffice Calc and reads every output back.

    /usr/bin/python3 bench/calcbench.py [--sizes 6000,100000,1000000] [--runs 3]
                                        [--build DIR] [--headless]

For each size: generates the listing (patchsheet-genlisting), writes the floor's
workbook as the reference, runs patchsheet-calcpipeline --runs times (Calc visible
on a private Xvfb display unless --headless or a display is already there), and
checks the last output row for row against the reference (checkrows.py --exact).
Prints one Markdown table of medians: the phases the driver prints and the whole
run's wall time. Build DIR first (the default is build-test):
cmake --build DIR --target patchsheet-genlisting patchsheet-floor patchsheet-calcpipeline
"""
import argparse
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
PHASES = re.compile(r"window shown ([\d.]+) ms, loadtext ([\d.]+) ms, parse ([\d.]+) ms, "
                    r"export ([\d.]+) ms, close and save ([\d.]+) ms")
NAMES = ["window shown", "loadtext", "parse", "export", "close and save"]


def find(build, name):
    for folder in ("src/window", "bench"):
        path = os.path.join(build, folder, name)
        if os.access(path, os.X_OK):
            return path
    sys.exit(f"calcbench: {name} is not built in {build}")


def start_display():
    """A private Xvfb display, or None without Xvfb."""
    if shutil.which("Xvfb") is None:
        return None, None
    for number in range(90, 120):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            proc = subprocess.Popen(["Xvfb", f":{number}", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    return proc, f":{number}"
                time.sleep(0.05)
            proc.kill()
    return None, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="6000,100000,1000000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-test"))
    parser.add_argument("--headless", action="store_true")
    args = parser.parse_args()
    gen = find(args.build, "patchsheet-genlisting")
    floor = find(args.build, "patchsheet-floor")
    pipeline = find(args.build, "patchsheet-calcpipeline")

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    xvfb = None
    if args.headless:
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
    elif "DISPLAY" not in env:
        xvfb, display = start_display()
        if display:
            env["DISPLAY"] = display
    mode = "headless" if "DISPLAY" not in env else f"visible on {env['DISPLAY']}"

    rows = []
    try:
        with tempfile.TemporaryDirectory() as work:
            for size in [int(s) for s in args.sizes.split(",")]:
                listing = os.path.join(work, f"{size}.xml")
                with open(listing, "wb") as out:
                    subprocess.run([gen, str(size)], stdout=out, check=True)
                reference = os.path.join(work, f"{size}-floor.xlsx")
                subprocess.run([floor, listing, reference], check=True)
                output = os.path.join(work, f"{size}-calc.xlsx")
                phases, walls = [], []
                for _ in range(args.runs):
                    start = time.perf_counter()
                    proc = subprocess.run([pipeline, listing, output], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                          text=True)
                    walls.append(time.perf_counter() - start)
                    m = PHASES.search(proc.stderr)
                    if proc.returncode != 0 or not m:
                        sys.exit(f"calcbench: {size} patches failed:\n{proc.stderr}")
                    phases.append([float(v) / 1000 for v in m.groups()])
                check = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "checkrows.py"),
                                        reference, output, "--exact"],
                                       capture_output=True, text=True)
                medians = [statistics.median(p[i] for p in phases) for i in range(len(NAMES))]
                rows.append((size, medians, statistics.median(walls),
                             "match" if check.returncode == 0 else check.stdout.strip()))
                print(f"calcbench: {size} patches done", file=sys.stderr, flush=True)
    finally:
        if xvfb:
            xvfb.kill()

    print(f"Calc {mode}, medians of {args.runs} runs (seconds)\n")
    print("| patches | " + " | ".join(NAMES) + " | whole run | rows |")
    print("|---|" + "---|" * (len(NAMES) + 2))
    for size, medians, wall, rows_ok in rows:
        print(f"| {size:,} | " + " | ".join(f"{v:.3f}" for v in medians) +
              f" | {wall:.3f} | {rows_ok} |")


if __name__ == "__main__":
    main()
