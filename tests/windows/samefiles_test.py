#!/usr/bin/env python3
"""The converter for Windows against Linux's, on the same listings.

Usage: samefiles_test.py <patchsheet-convert.exe> <Linux converter, zlib> [<Linux converter, ISA-L>]

Each listing is converted by the .exe under Wine (WINEPREFIX as set) and by
the Linux converters, SOURCE_DATE_EPOCH set for all: the exit statuses are the
same, CSV and XML Spreadsheet 2003 files byte for byte, and every part of a
.xlsx inflates to the same bytes, its parts in the same order with the same
times. With zlib on both sides the .xlsx files are the same bytes too.
"""
import io
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

EXE, LINUX_ZLIB = (os.path.abspath(p) for p in sys.argv[1:3])
LINUX_ISAL = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 and os.path.exists(sys.argv[3]) else None
ENV = dict(os.environ, SOURCE_DATE_EPOCH="1700000000", WINEDEBUG="-all", TZ="UTC")


def element(i, name=None, bulletin=None):
    name = name or f"KB{100000 + i}_Überprüfung_ķ_{i % 7}"
    bulletin = bulletin or f"MS{i % 30:02d}-{i % 997:03d} &amp; {'日本語' if i % 5 == 0 else 'x'}"
    return (f'<Patch name="{name}" guid="{{G{i}}}" guid_bulletin="{{B{i}}}" '
            f'bulletin="{bulletin}" state="{"Installed" if i % 3 else "Failed"}"/>')


def listing(count, extra=""):
    body = "\r\n".join(element(i) for i in range(count))
    return (f'<BMSSpecialImport>\r\n<PTMPatchStates version="1.0" count="{count}">\r\n'
            f"{body}\r\n{extra}</PTMPatchStates>\r\n</BMSSpecialImport>\r\n")


# name: (file name, bytes)
LISTINGS = {
    # Several deflate pieces: the sheet's XML passes a piece's megabyte a few times.
    "large UTF-8": ("large.xml", listing(40000).encode("utf-8")),
    "Windows-1252, findings": ("cp1252.xml", (listing(300).replace("Überprüfung_ķ", "Überprüfung")
                                              + '<Patch name="cut" state="x"/>')
                               .encode("cp1252", errors="replace")),
    "UTF-16 with its mark": ("utf16.xml", b"\xff\xfe" + listing(500).encode("utf-16-le")),
    "no patch element": ("empty.xml", b"<BMSSpecialImport></BMSSpecialImport>\r\n"),
}

# name: (arguments before the listings, output file name, listings)
RUNS = {
    "xlsx": (["-f", "xlsx"], "out.xlsx", ["large UTF-8"]),
    "xlsx, findings": (["-f", "xlsx"], "out.xlsx", ["Windows-1252, findings"]),
    "xlsx, UTF-16": (["-f", "xlsx", "--header", "--columns", "1,name,5"], "out.xlsx",
                     ["UTF-16 with its mark"]),
    "no entry, nothing written": (["-f", "xlsx"], "out.xlsx", ["no patch element"]),
    "xml": (["-f", "xml", "--trim"], "out.xml", ["large UTF-8"]),
    "csv": (["-f", "csv"], "out.csv", ["Windows-1252, findings"]),
    "csv, plain": (["--csv-plain", "--header"], "out.csv", ["UTF-16 with its mark"]),
    "merged xlsx": (["--merge"], "merged.xlsx", ["large UTF-8", "UTF-16 with its mark"]),
}


class SameFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="patchsheet-samefiles-")
        for name, data in LISTINGS.values():
            with open(os.path.join(cls.dir.name, name), "wb") as f:
                f.write(data)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def convert(self, program, side, run):
        options, output, listings = RUNS[run]
        folder = os.path.join(self.dir.name, side)
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, output)
        if os.path.exists(target):
            os.remove(target)
        paths = [os.path.join(self.dir.name, LISTINGS[l][0]) for l in listings]
        command = options + ([target] if options[-1] == "--merge" else ["-o", target]) + paths
        command = (["wine", program] if program.endswith(".exe") else [program]) + command
        done = subprocess.run(command, env=ENV, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=300)
        if not os.path.exists(target):
            return done.returncode, None, done.stderr  # not converted: nothing written
        with open(target, "rb") as f:
            return done.returncode, f.read(), done.stderr

    def assertSameXlsx(self, windows, linux):
        with zipfile.ZipFile(windows) as w, zipfile.ZipFile(linux) as l:
            self.assertEqual([(i.filename, i.date_time) for i in w.infolist()],
                             [(i.filename, i.date_time) for i in l.infolist()])
            for name in w.namelist():
                self.assertEqual(w.read(name), l.read(name), name)

    def test_the_same_files_as_linux(self):
        linux = [("Linux, zlib", LINUX_ZLIB)] + ([("Linux, ISA-L", LINUX_ISAL)] if LINUX_ISAL else [])
        for run in RUNS:
            status, made, _ = self.convert(EXE, "windows", run)
            for side, program in linux:
                with self.subTest(run=run, against=side):
                    theirs, expected, said = self.convert(program, side.replace(", ", "-"), run)
                    self.assertEqual(status, theirs, said)
                    if made is None or expected is None or not RUNS[run][1].endswith(".xlsx"):
                        self.assertEqual(made, expected)
                        continue
                    self.assertSameXlsx(io.BytesIO(made), io.BytesIO(expected))
                    if program == LINUX_ZLIB:
                        self.assertEqual(made, expected, "one zlib deflates alike")

    def test_the_findings_are_told_alike(self):
        status, _, said = self.convert(EXE, "windows", "xlsx, findings")
        theirs, _, expected = self.convert(LINUX_ZLIB, "Linux-zlib", "xlsx, findings")
        self.assertEqual(status, 3)
        self.assertEqual(theirs, 3)
        # The lines name each side's own paths; the findings beneath them agree.
        findings = lambda text: [line for line in text.decode("utf-8").replace("\r\n", "\n")
                                 .split("\n") if line.startswith("  ")]
        self.assertTrue(findings(expected))
        self.assertEqual(findings(said), findings(expected))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
