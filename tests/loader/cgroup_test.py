#!/usr/bin/python3
"""The converter and the window's whole path held to a memory cgroup.

Usage: cgroup_test.py <patchsheet-convert> <patchsheet-pipeline> [--table]

Each run, at limits of 1.3 to 2.5 times the listing, on listings that grow
when decoded, converts or says there is not enough memory: none is killed.
With --table the peaks are printed as a Markdown table.
"""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import growing  # noqa: E402

CONVERT, PIPELINE = (os.path.abspath(p) for p in sys.argv[1:3])
TABLE = "--table" in sys.argv
LIMITS = (1.3, 1.6, 2.0, 2.5)
# The smallest that show each growth past the limits; the long value as the issue met it.
SIZES = {"Windows-1252 bytes": 24 << 20, "UTF-16 CJK": 24 << 20, "long values": 48 << 20,
         "one long value": 100 << 20}
REFUSED = {"converter": "not converted: there is not enough memory to hold it",
           "pipeline": "There is not enough memory to hold the file"}
# The one long value is saved in every format, and held at 3 times too, as the
# window holds it within that: a writer that holds the cell whole goes past it.
FORMATS = {"one long value": ("xlsx", "csv", "xml")}
MORE_LIMITS = {"one long value": (3.0,)}


class Cgroup:
    """A memory cgroup of its own below the process's, v2 or v1."""

    def __init__(self, folder, version):
        self.folder, self.version = folder, version

    @staticmethod
    def make(name):
        """The new cgroup, or None and why it cannot be made here."""
        with open("/proc/self/cgroup") as f:
            lines = f.read().splitlines()
        for line in lines:
            number, controllers, path = line.split(":", 2)
            if number != "0" and "memory" in controllers.split(","):
                parent = "/sys/fs/cgroup/memory" + path
                return Cgroup._made(parent + "/" + name, 1)
        for line in lines:
            if line.startswith("0::"):
                root = "/sys/fs/cgroup"
                if not os.path.exists(root + "/cgroup.controllers"):
                    root = "/sys/fs/cgroup/unified"
                parent = root + line[3:].rstrip("/")
                try:
                    with open(parent + "/cgroup.subtree_control") as f:
                        enabled = f.read().split()
                    if "memory" not in enabled:
                        with open(parent + "/cgroup.subtree_control", "w") as f:
                            f.write("+memory")
                except OSError as e:
                    return None, f"cgroup v2 gives no memory controller below {parent} ({e})"
                return Cgroup._made(parent + "/" + name, 2)
        return None, "no memory cgroup, v1 or v2"

    @staticmethod
    def _made(folder, version):
        try:
            os.mkdir(folder)
        except OSError as e:
            return None, f"cgroup v{version}: {folder} cannot be made ({e})"
        return Cgroup(folder, version), ""

    def limit(self, nbytes):
        if self.version == 2:
            self._write("memory.max", nbytes)
            if os.path.exists(self.folder + "/memory.swap.max"):
                self._write("memory.swap.max", 0)
        else:
            if os.path.exists(self.folder + "/memory.memsw.limit_in_bytes"):
                self._write("memory.memsw.limit_in_bytes", -1)
            self._write("memory.limit_in_bytes", nbytes)
            if os.path.exists(self.folder + "/memory.memsw.limit_in_bytes"):
                self._write("memory.memsw.limit_in_bytes", nbytes)
            self._write("memory.max_usage_in_bytes", 0)

    def peak(self):
        name = "memory.peak" if self.version == 2 else "memory.max_usage_in_bytes"
        try:
            with open(self.folder + "/" + name) as f:
                return int(f.read())
        except OSError:
            return None

    def enter(self):
        self._write("cgroup.procs", os.getpid())

    def remove(self):
        os.rmdir(self.folder)

    def _write(self, name, value):
        with open(self.folder + "/" + name, "w") as f:
            f.write(str(value))


class CgroupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.group, why = Cgroup.make(f"patchsheet-test-{os.getpid()}")
        if cls.group is None:
            raise unittest.SkipTest(why)
        cls.dir = tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm")
                                              else None)
        cls.peaks = []

    @classmethod
    def tearDownClass(cls):
        cls.group.remove()
        cls.dir.cleanup()
        if TABLE:
            print("\n| listing | MB | program | limit | outcome | peak |")
            print("|---|---|---|---|---|---|")
            for row in cls.peaks:
                print("| {} | {:.0f} | {} | {} × | {} | {} |".format(*row))

    def run_held(self, args, limit):
        """Exit status (negative: the signal), standard error and the cgroup's peak in bytes
        (the resident set would count the forked test's own pages)."""
        self.group.limit(limit)
        run = subprocess.Popen(args, cwd=self.dir.name, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, preexec_fn=self.group.enter,
                               env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
        err = run.stderr.read().decode(errors="replace")
        run.stderr.close()
        run.wait(timeout=300)
        return run.returncode, err, self.group.peak()

    def test_every_run_converts_or_says_there_is_not_enough_memory(self):
        # A .csv or .xml workbook is as large as the listing: written on
        # tmpfs, its pages would count against the limit as the cgroup cannot
        # reclaim them, so it goes to a disk, where they are page cache.
        folder = disk_folder(("tmpfs", "ramfs"))
        for kind, size in SIZES.items():
            path = os.path.join(self.dir.name, "listing.xml")
            with open(path, "wb") as f:
                f.write(growing.KINDS[kind](size))
            listing = os.path.getsize(path)
            for form in FORMATS.get(kind, ("xlsx",)):
                where = self.dir.name if form == "xlsx" else folder
                for program, factor in [(p, f) for p in ("converter", "pipeline")
                                        for f in LIMITS + MORE_LIMITS.get(kind, ())]:
                    with self.subTest(kind=kind, program=program, format=form, limit=factor):
                        if where is None:
                            self.skipTest(f"no folder off tmpfs to write the .{form} workbook in")
                        out = os.path.join(where, f"patchsheet-cgroup-{os.getpid()}.{form}")
                        args = ([CONVERT, "-q", "--replace", "-o", out, path]
                                if program == "converter" else [PIPELINE, path, out])
                        try:
                            code, err, peak = self.run_held(args, int(factor * listing))
                        finally:
                            if os.path.exists(out):
                                os.remove(out)
                        killed = code in (-signal.SIGKILL, 137)
                        converted = code in (0, 3) if program == "converter" else code == 0
                        refused = REFUSED[program] in err
                        shown = program if form == "xlsx" else f"{program}, .{form}"
                        self.peaks.append((kind, listing / 1e6, shown, factor,
                                           "KILLED" if killed else "converted" if converted
                                           else "not enough memory" if refused else f"exit {code}",
                                           "—" if peak is None else f"{peak / listing:.2f} ×"))
                        self.assertFalse(killed, f"killed at {factor} × ({err[-300:]})")
                        self.assertTrue(converted != refused, f"exit {code}: {err[-300:]}")

    def test_page_cache_the_cgroup_may_reclaim_counts_as_free(self):
        # The listing's pages, written from inside the cgroup, are charged to
        # it; it fits at 2.5 times its size only when they count as free.
        folder = disk_folder()
        if folder is None:
            self.skipTest("no folder on a disk file system, whose pages are page cache")
        with tempfile.TemporaryDirectory(dir=folder) as where:
            source = os.path.join(self.dir.name, "source.xml")
            with open(source, "wb") as f:
                f.write(growing.long_values(SIZES["long values"]))
            listing = os.path.join(where, "cached.xml")
            self.group.limit(64 << 30)
            subprocess.run(["/bin/sh", "-c", 'cat "$0" > "$1" && sync "$1" && cat "$1" >/dev/null',
                            source, listing], check=True, preexec_fn=self.group.enter)
            size = os.path.getsize(listing)
            code, err, _ = self.run_held(
                [CONVERT, "-q", "--replace", "-o", os.path.join(where, "out.xlsx"), listing],
                int(2.5 * size))
            self.assertEqual(code, 0, err)


def disk_folder(excluded=("tmpfs", "ramfs", "overlay")):
    """A folder of this test's on a file system that keeps page cache (none of
    `excluded`), or None."""
    candidates = [os.getcwd(), tempfile.gettempdir()]
    with open("/proc/mounts") as f:
        mounts = [line.split()[1:3] for line in f]
    for candidate in candidates:
        real = os.path.realpath(candidate)
        point, kind = max(((p, k) for p, k in mounts
                           if real == p or real.startswith(p.rstrip("/") + "/")),
                          key=lambda m: len(m[0]))
        if kind not in excluded and os.access(candidate, os.W_OK):
            return candidate
    return None


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
