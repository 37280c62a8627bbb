#!/usr/bin/python3
"""The same workbooks read by readers other than our own, every cell compared.

Usage: readers.py --install READERS_SOURCE INSTALL_DIR
       readers.py <patchsheet-writebooks> READERS_SOURCE INSTALL_DIR

--install puts the JavaScript readers of package-lock.json into INSTALL_DIR
with `npm ci` (once per lock: a stamp names the lock it installed).

The test writes its workbooks with patchsheet-writebooks (entries past a
sheet's last row, the values a writer escapes or mends, packages with lowered
zip limits that carry the padding record and the ZIP64 fields) and reads each
with Gnumeric's ssconvert, with ExcelJS (in memory and streaming),
xlsx-populate and read-excel-file: every sheet's name and every cell must be
what was written. Readers differ in one thing that is no fault of the file:
whether they undo Office's _xHHHH_ escapes; each is held to what it does.
It prints a table: reader, file, cells exact.
"""
import csv
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from readback import trimmed  # noqa: E402  (the readers' rows trimmed as our own reader's are)

NETWORK_ERRORS = re.compile(r"ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH|"
                            r"network|getaddrinfo|request to .* failed", re.IGNORECASE)


def install(source, target):
    """npm ci of the committed lock into `target`; exits with the reason when it cannot."""
    os.makedirs(target, exist_ok=True)
    lock = open(os.path.join(source, "package-lock.json"), "rb").read()
    stamp = os.path.join(target, "node_modules", ".patchsheet-lock")
    if os.path.exists(stamp) and open(stamp, "rb").read() == lock:
        print("readers already installed from this package-lock.json")
        return 0
    for name in ("package.json", "package-lock.json"):
        shutil.copyfile(os.path.join(source, name), os.path.join(target, name))
    if shutil.which("npm") is None:
        print("npm is not installed (Debian package npm): the JavaScript readers cannot be "
              "installed", file=sys.stderr)
        return 1
    run = subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--prefer-offline"],
                         cwd=target, capture_output=True, text=True)
    if run.returncode != 0:
        said = (run.stderr or run.stdout).strip().splitlines()
        if NETWORK_ERRORS.search(run.stderr + run.stdout):
            print("The npm registry cannot be reached, so ExcelJS, xlsx-populate and "
                  "read-excel-file, which the readers' test reads workbooks with, could not be "
                  "installed. Run the tests where the registry can be reached (or with npm's "
                  "cache filled from package-lock.json). npm said: " +
                  " / ".join([line for line in said if NETWORK_ERRORS.search(line)][:2]),
                  file=sys.stderr)
        else:
            print("npm ci failed in " + target + ": " + "\n".join(said[-20:]), file=sys.stderr)
        return 1
    with open(stamp, "wb") as out:
        out.write(lock)
    print("readers installed from package-lock.json")
    return 0


def spelled(text):
    """`text` as the file spells it, for readers that show Office's escapes as
    they are: control characters (but tab and line feed) as _xHHHH_, and the
    underscore of a run that would read as one as _x005F_."""
    out = []
    for i, c in enumerate(text):
        if c == "_" and re.match(r"_[xX][0-9A-Fa-f]{4}", text[i:]):
            out.append("_x005F_")
        elif ord(c) < 0x20 and c not in "\t\n":
            out.append("_x%04X_" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def entities_again(text):
    """ExcelJS's streaming reader undoes XML's entities a second time."""
    for entity, c in (("&lt;", "<"), ("&gt;", ">"), ("&quot;", '"'), ("&apos;", "'"), ("&amp;", "&")):
        text = text.replace(entity, c)
    return text


def gnumeric(path):
    """Every sheet through ssconvert to CSV, one file a sheet, named by number and name."""
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run(
            ["ssconvert", "-S", "--export-type=Gnumeric_stf:stf_assistant",
             "-O", "separator=, quoting-mode=always eol=unix charset=UTF-8",
             path, os.path.join(out, "%n %s.csv")],
            capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            raise RuntimeError("ssconvert failed: " + run.stderr.strip())
        sheets = []
        for name in sorted(glob.glob(os.path.join(out, "* *.csv")),
                           key=lambda p: int(os.path.basename(p).split(" ", 1)[0])):
            with open(name, newline="", encoding="utf-8") as f:
                rows = list(csv.reader(f))
            sheets.append({"name": os.path.basename(name).split(" ", 1)[1][:-4], "rows": rows})
        return sheets


class Node:
    def __init__(self, script, modules, reader):
        self.script, self.modules, self.reader = script, modules, reader

    def __call__(self, path):
        run = subprocess.run(["node", self.script, self.reader, path], capture_output=True,
                             text=True, timeout=120, env=dict(os.environ, NODE_PATH=self.modules))
        if run.returncode != 0:
            raise RuntimeError(run.stderr.strip().splitlines()[0] if run.stderr.strip() else
                               "exit status %d" % run.returncode)
        return json.loads(run.stdout)


class ReadersTest(unittest.TestCase):
    maxDiff = 2000

    @classmethod
    def setUpClass(cls):
        for program, package in (("ssconvert", "gnumeric"), ("node", "nodejs")):
            if shutil.which(program) is None:
                raise RuntimeError("%s is not installed (Debian package %s, which tools/deps "
                                   "installs from tools/packages/test.txt)" % (program, package))
        cls.dir = tempfile.mkdtemp(prefix="patchsheet-readers-")
        subprocess.run([WRITEBOOKS, cls.dir], check=True)
        with open(os.path.join(cls.dir, "expected.json"), encoding="utf-8") as f:
            cls.expected = json.load(f)
        script = os.path.join(SOURCE, "read.mjs")
        modules = os.path.join(INSTALL, "node_modules")
        # (reader, how to read, what it makes of the text a cell holds)
        cls.readers = [
            ("Gnumeric (ssconvert)", gnumeric, spelled),
            ("ExcelJS", Node(script, modules, "exceljs"), spelled),
            ("ExcelJS, streaming", Node(script, modules, "exceljs-stream"),
             lambda t: entities_again(spelled(t))),
            ("xlsx-populate", Node(script, modules, "xlsx-populate"), spelled),
            ("read-excel-file", Node(script, modules, "read-excel-file"), lambda t: t),
        ]
        cls.table = []

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)
        print("\n| reader | file | cells exact |\n|---|---|---:|")
        for reader, file, exact, cells in cls.table:
            print("| %s | %s | %s |" % (reader, file, "%d of %d" % (exact, cells)
                                         if isinstance(exact, int) else exact))

    def test_every_reader_reads_every_cell_of_every_workbook(self):
        for reader, read, shown in self.readers:
            for file, sheets in sorted(self.expected.items()):
                with self.subTest(reader=reader, file=file):
                    want = [{"name": s["name"], "rows": trimmed([[shown(t) for t in row]
                                                                 for row in s["rows"]])}
                            for s in sheets]
                    cells = sum(1 for s in want for row in s["rows"] for t in row if t != "")
                    try:
                        got = read(os.path.join(self.dir, file))
                    except Exception as error:  # the reader refused the file
                        self.table.append((reader, file, "refused: %s" % error, cells))
                        raise
                    got = [{"name": s["name"], "rows": trimmed(s["rows"])} for s in got]
                    exact = sum(1 for w, g in zip(want, got) if w["name"] == g["name"]
                                for i, row in enumerate(w["rows"]) for j, t in enumerate(row)
                                if t != "" and i < len(g["rows"]) and j < len(g["rows"][i])
                                and g["rows"][i][j] == t)
                    self.table.append((reader, file, exact, cells))
                    self.assertEqual([s["name"] for s in got], [s["name"] for s in want])
                    for w, g in zip(want, got):
                        self.assertEqual(g["rows"], w["rows"], "sheet " + w["name"])


if __name__ == "__main__":
    if sys.argv[1] == "--install":
        sys.exit(install(sys.argv[2], sys.argv[3]))
    WRITEBOOKS, SOURCE, INSTALL = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
