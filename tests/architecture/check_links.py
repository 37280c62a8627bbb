#!/usr/bin/env python3
"""Fails on any link between the project's libraries that the layering does
not allow, read from `cmake --graphviz` of a configure without tests and
benchmarks.

Usage: check_links.py SOURCE_DIR WORK_DIR
"""
import re
import subprocess
import sys
from pathlib import Path

# Every library may link these.
SHARED = {"patchsheet_common", "patchsheet_entries"}
SPREADSHEET = {"patchsheet_spreadsheet", "patchsheet_builtin", "patchsheet_applications",
               "patchsheet_libreoffice", "patchsheet_uno"}

# What each of the project's targets may link besides SHARED. A target not
# named here fails the check, so that a new library is placed on purpose.
ALLOWED = {
    "patchsheet_common": set(),
    "patchsheet_entries": set(),
    "patchsheet_loader": set(),
    "patchsheet_reduce": set(),
    # The writers read entries, never the reducer.
    "patchsheet_sheetfile": set(),
    "patchsheet_spreadsheet": {"patchsheet_sheetfile", "patchsheet_reduce", "patchsheet_loader"},
    "patchsheet_builtin": {"patchsheet_spreadsheet", "patchsheet_sheetfile", "patchsheet_reduce",
                           "patchsheet_loader"},
    "patchsheet_applications": {"patchsheet_spreadsheet", "patchsheet_builtin",
                                "patchsheet_sheetfile", "patchsheet_reduce", "patchsheet_loader"},
    "patchsheet_uno": set(),
    "patchsheet_libreoffice": {"patchsheet_spreadsheet", "patchsheet_uno", "patchsheet_sheetfile",
                               "patchsheet_reduce", "patchsheet_loader"},
    "patchsheet_window": {"patchsheet_loader", "patchsheet_reduce", "patchsheet_spreadsheet"},
    "patchsheet": {"patchsheet_window", "patchsheet_applications"},
    "patchsheet_convert": {"patchsheet_loader", "patchsheet_reduce", "patchsheet_sheetfile"},
    "patchsheet-convert": {"patchsheet_convert"},
}
# The converter runs where no display and no Qt is: nothing it reaches may be
# a spreadsheet application or a Qt library.
QT_FREE = ["patchsheet-convert", "patchsheet_convert", "patchsheet_sheetfile",
           "patchsheet_reduce", "patchsheet_loader", "patchsheet_entries", "patchsheet_common"]

EDGE = re.compile(r'^\s*"node\d+" -> "node\d+".*// (\S+) -> (\S+)\s*$')


def edges(source, work):
    dot = Path(work) / "graph" / "links.dot"
    subprocess.run(["cmake", "-S", source, "-B", str(Path(work) / "configure"),
                    "-DPATCHSHEET_TESTS=OFF", "-DPATCHSHEET_BENCH=OFF", f"--graphviz={dot}"],
                   check=True, stdout=subprocess.DEVNULL)
    found = {}
    for line in dot.read_text().splitlines():
        m = EDGE.match(line)
        if m:
            found.setdefault(m.group(1), set()).add(m.group(2))
    return found


def problems(graph):
    out = []
    for target, links in sorted(graph.items()):
        if not target.startswith("patchsheet"):
            continue
        if target not in ALLOWED:
            out.append(f"{target}: not in the allowed list; place it there")
            continue
        for dep in sorted(links):
            if dep.startswith("patchsheet") and dep not in SHARED | ALLOWED[target]:
                out.append(f"{target} links {dep}, which it may not")
    for root in QT_FREE:
        seen, todo = set(), [root]
        while todo:
            t = todo.pop()
            for dep in graph.get(t, ()):
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        for dep in sorted(seen):
            if dep.startswith("Qt") or dep in SPREADSHEET:
                out.append(f"{root} reaches {dep}, which the converter may not")
    return out


def main():
    graph = edges(sys.argv[1], sys.argv[2])
    if "patchsheet_convert" not in graph:
        print("the graph names no patchsheet_convert: the configure did not give it")
        return 1
    found = problems(graph)
    for p in found:
        print(p)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
