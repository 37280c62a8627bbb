#!/usr/bin/python3
"""Ctrl+C while a file is replaced on Windows, under Wine.

Usage: interrupt_windows_test.py <slowreplace.exe>

SIGINT to a Wine process reaches the program's console handler as Ctrl+C:
the hidden temporary goes, the old file stays as it was, and the program
ends as Windows ends one on Ctrl+C (STATUS_CONTROL_C_EXIT, of which a Unix
parent sees the low byte). WINEPREFIX is the caller's; WINEDEBUG is -all
unless given.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

SLOW = os.path.abspath(sys.argv[1])
CONTROL_C_EXIT = 0xC000013A & 0xFF


class Interrupt(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="interrupt-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_ctrl_c_removes_the_temporary_and_leaves_the_old_file(self):
        env = dict(os.environ)
        env.setdefault("WINEDEBUG", "-all")
        target = os.path.join(self.dir, "book.xlsx")
        # Held off, as while a file moves into its place, the cleanup waits:
        # slowreplace leaves book.xlsx.held at the end of the two seconds it holds.
        for case, old, held in [("replacing", b"OLD", False), ("a new target", None, False),
                                ("while the cleanup is held off", b"OLD", True)]:
            with self.subTest(case):
                if old is not None:
                    with open(target, "wb") as f:
                        f.write(old)
                p = subprocess.Popen(["wine", SLOW, target] + (["held"] if held else []),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=env)
                said = p.stdout.readline().decode()
                self.assertTrue(said.startswith("writing "), said)
                temporary = os.path.basename(said.split()[1].replace("\\", "/"))
                self.assertTrue(temporary.startswith(".book.xlsx."), said)
                self.assertIn(temporary, os.listdir(self.dir))
                p.send_signal(signal.SIGINT)
                self.assertEqual(p.wait(timeout=60), CONTROL_C_EXIT)
                p.stdout.close()
                if held:
                    os.remove(target + ".held")
                self.assertEqual(sorted(os.listdir(self.dir)), [] if old is None else ["book.xlsx"])
                if old is not None:
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), old)
                    os.remove(target)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
