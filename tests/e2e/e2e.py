#!/usr/bin/python3
"""End to end, as a user would: start patchsheet on a private X server, press
LoadText, type a generated listing's path in the Open dialog, Parse, "Export
to Excel", close the main window, answer Yes to the replace question; then
read the saved workbook (the listing's .xml name: XML Spreadsheet 2003) back
and compare every row. With --given, the listing is named on the program's
command line instead, as a file manager's "Open With" does, and LoadText is
not pressed. With --refuse, the replace question gets No and the Save As
dialog that follows is cancelled: the close is put off, the window and the
listing stay as they were, and the next close asks again (Yes, then, as
above). With --xml, the listing given on the
command line is one as other exporters write it: UTF-16 without a byte order
mark, an XML declaration, a DOCTYPE, comments and CDATA holding elements,
single quotes, other attribute names, end tags and child elements, all of
which give the same rows; Parse tells how many "<Patch" tags the comments and
CDATA hold.

Usage: e2e.py <patchsheet program> <readback.py> [--given|--refuse|--xml] [--screenshot PNG]
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display
from Xlib.protocol import event

OUTER_TIMEOUT = 150  # seconds for the whole run, whatever hangs
ROWS = 250


def fail(message):
    raise RuntimeError(message)


def make_listing(path, xml=False):
    """A listing whose values a converting spreadsheet would spoil, and its rows."""
    tricky = [("00123", "1/2"), ("TRUE", "=1+1"), ("Gr\u00fc\u00dfe", "+49"), ("-5", "@x")]
    lines = ['<BMSSpecialImport>', '<PTMPatchStates version="1.0" count="%d">' % ROWS]
    if xml:
        lines = ['<?xml version="1.0" encoding="UTF-8"?>',
                 "<!DOCTYPE BMSSpecialImport [ <!ENTITY old '<Patch name=\"E\" a=\"1\" b=\"2\" "
                 "c=\"3\" d=\"4\"/>'> ]>"] + lines + [
                 '<!-- <Patch name="OLD" guid="g" guid_bulletin="h" bulletin="b" state="s" /> -->',
                 "<Patches>"]
    rows = []
    for i in range(ROWS):
        name, bulletin = tricky[i] if i < len(tricky) else ("P%d" % i, "MS%02d-%03d" % (i % 20, i))
        element = ('<Patch name="%s" guid="{g%d}" guid_bulletin="{h%d}" bulletin="%s" '
                   'state="Installed" />' % (name, i, i, bulletin))
        if xml and i % 3 == 1:
            element = ("<Patch name='%s' id='{g%d}' kb='{h%d}' bulletin='%s' severity='High'>"
                       '<Detail a="1"/></Patch>' % (name, i, i, bulletin))
        elif xml and i % 3 == 2:
            element += '<![CDATA[<Patch name="C" a="1" b="2" c="3" d="4"/>]]>'
        lines.append(element)
        rows.append([name + " ", bulletin + " "])
    lines += (["</Patches>"] if xml else []) + ["</PTMPatchStates>", "</BMSSpecialImport>", ""]
    with open(path, "w", encoding="utf-16-le" if xml else "utf-8", newline="") as f:
        f.write("\r\n".join(lines))
    return rows


class Session:
    def __init__(self, program, work):
        self.program = program
        self.work = work
        self.xvfb = None
        self.app = None
        self.env = None

    def start_x(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,),
            stderr=open(os.path.join(self.work, "xvfb.log"), "w"),
        )
        os.close(write_end)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n"):
            if time.time() > deadline or self.xvfb.poll() is not None:
                fail("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                fail("Xvfb gave no display")
            number += chunk
        os.close(read_end)
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip(), HOME=home, XDG_RUNTIME_DIR=runtime)
        self.env.pop("QT_QPA_PLATFORM", None)  # the real X11 platform, as on a desktop
        # The built-in spreadsheet application, even where LibreOffice is installed.
        self.env["PATCHSHEET_SPREADSHEET"] = "builtin"

    def start_program(self, *args):
        self.app = subprocess.Popen(
            [self.program, *args], env=self.env, stdout=open(os.path.join(self.work, "program.log"), "w"),
            stderr=subprocess.STDOUT,
        )

    def xdotool(self, *args, timeout=30):
        result = subprocess.run(
            ["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=timeout
        )
        return result.stdout.strip()

    def window(self, name, timeout=30):
        """The id of the visible window titled `name` (a regular expression)."""
        found = self.find_window(name, timeout)
        if not found:
            fail("no window named %r within %d s; visible: %s" % (name, timeout, self.visible_names()))
        return found

    def find_window(self, name, timeout):
        """Like window(), but None when none comes within `timeout` seconds."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.app.poll() is not None:
                fail("the program ended early (status %s)" % self.app.returncode)
            found = self.xdotool("search", "--onlyvisible", "--name", name)
            if found:
                return found.splitlines()[0]
            time.sleep(0.1)
        return None

    def visible_names(self):
        """The titles of the visible windows, to tell what stood in the way."""
        ids = self.xdotool("search", "--onlyvisible", "--name", ".").split()
        return ", ".join(repr(self.xdotool("getwindowname", w)) for w in ids) or "none"

    def other_window(self, known, timeout=30):
        """A visible window of the program that is none of `known` (the Open dialog has no fixed title)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--pid", str(self.app.pid))
            found += "\n" + self.xdotool("search", "--onlyvisible", "--class", "patchsheet")
            for w in found.split():
                if w not in known and self.xdotool("getwindowname", w):
                    return w
            time.sleep(0.1)
        fail("no new window within %d s" % timeout)

    def gone(self, window, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if window not in self.xdotool("search", "--onlyvisible", "--name", ".").split():
                return
            time.sleep(0.1)
        fail("window %s stayed open" % window)

    def click(self, window, x, y):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("mousemove", "--sync", "--window", window, str(x), str(y))
        self.xdotool("click", "1")

    def close_like_a_window_manager(self, window):
        dpy = display.Display(self.env["DISPLAY"])
        w = dpy.create_resource_object("window", int(window))
        protocols = dpy.intern_atom("WM_PROTOCOLS")
        delete = dpy.intern_atom("WM_DELETE_WINDOW")
        w.send_event(
            event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])),
            event_mask=X.NoEventMask,
        )
        dpy.flush()
        dpy.close()

    def stop(self):
        for proc in (self.app, self.xvfb):
            if proc and proc.poll() is None:
                proc.kill()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    pass


def run(program, readback, screenshot, given, refuse=False, xml=False):
    work = tempfile.mkdtemp(prefix="patchsheet-e2e-")
    session = Session(program, work)
    try:
        listing = os.path.join(work, "listing.xml")
        rows = make_listing(listing, xml)
        session.start_x()
        session.start_program(*([listing] if given else []))

        main = session.window("^Parse XML File$")
        # The buttons of the main window, top to bottom, 97 x 33 pixels from x = 48.
        if not given:
            session.click(main, 96, 32)  # LoadText
            dialog = session.other_window({main})
            session.xdotool("windowfocus", "--sync", dialog)
            time.sleep(0.3)
            session.xdotool("type", "--delay", "10", listing)
            session.xdotool("key", "Return")
            session.gone(dialog)
            # The dialog's window goes before its modal loop ends; a click in
            # between is dropped as one on a blocked window.
            time.sleep(0.5)
        session.click(main, 96, 72)  # Parse
        if xml:
            # Parse tells how many "<Patch" tags its comments and CDATA hold.
            box = session.window("^Parse$")
            session.xdotool("windowfocus", "--sync", box)
            session.xdotool("key", "Return")
            session.gone(box)
            time.sleep(0.5)
        session.click(main, 96, 112)  # Export to Excel
        sheet = session.window("^patchsheet spreadsheet")
        if screenshot:
            time.sleep(1)
            subprocess.run(["import", "-window", sheet, screenshot], env=session.env, check=True, timeout=30)

        question = close_until_asked(session, main)
        session.xdotool("windowfocus", "--sync", question)
        time.sleep(0.3)
        if refuse:
            with open(listing, "rb") as f:
                before = f.read()
            session.xdotool("key", "n")  # No: Save As follows
            save_as = session.window('^Save "Book1" As$')
            session.xdotool("windowfocus", "--sync", save_as)
            time.sleep(0.3)
            session.xdotool("key", "Escape")
            session.gone(save_as)
            time.sleep(1)
            if session.app.poll() is not None:
                fail("the program ended (status %d) after a cancelled Save As" % session.app.returncode)
            with open(listing, "rb") as f:
                if f.read() != before:
                    fail("the listing changed though nothing was to be saved")
            if not session.find_window("^Parse XML File$", 5):
                fail("the window went after a cancelled Save As; visible: %s" % session.visible_names())
            print("e2e: No and a cancelled Save As put the close off: the window and the listing stay")
            question = close_until_asked(session, main)
            session.xdotool("windowfocus", "--sync", question)
            time.sleep(0.3)
        session.xdotool("key", "y")  # Yes to replacing the listing
        try:
            status = session.app.wait(30)
        except subprocess.TimeoutExpired:
            fail("the program did not end after the close")
        if status != 0:
            fail("the program ended with status %d" % status)

        out = subprocess.run([sys.executable, readback, listing], capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            fail("the saved workbook could not be read back:\n" + out.stderr)
        back = json.loads(out.stdout)
        if not back["all_text"]:
            fail("some cells were not saved as text")
        if back["rows"] != rows:
            for i, (got, want) in enumerate(zip(back["rows"], rows)):
                if got != want:
                    fail("row %d is %r, expected %r" % (i + 1, got, want))
            fail("%d rows saved, expected %d" % (len(back["rows"]), len(rows)))
        print("e2e: %d rows exported, saved over the listing %s and read back equal"
              % (len(rows), ("in UTF-16, read as XML, " if xml else "")
                 + ("given on the command line" if given else "picked in LoadText")))
    except Exception:
        log = os.path.join(work, "program.log")
        if os.path.exists(log):
            sys.stderr.write("program output:\n" + open(log).read())
        raise
    finally:
        session.stop()
        shutil.rmtree(work, ignore_errors=True)


def close_until_asked(session, main):
    """Closes the window as a window manager does until its question 'Save' shows.

    On a loaded machine a close sent just as the spreadsheet window shows is
    now and then lost before it reaches the window (no close event arrives at
    all; the window stays responsive), and one sent while a put-off close is
    still unwinding is taken by it. A user closes again, and so does this.
    """
    for attempt in range(10):
        session.close_like_a_window_manager(main)
        question = session.find_window("^Save$", 3)
        if question:
            if attempt:
                print("e2e: the window was closed again after %d lost close(s)" % attempt)
            return question
    fail("no question 'Save' after ten closes; visible: %s" % session.visible_names())


def main():
    args = sys.argv[3:]
    given = "--given" in args
    if given:
        args.remove("--given")
    refuse = "--refuse" in args
    if refuse:
        args.remove("--refuse")
    xml = "--xml" in args
    if xml:
        args.remove("--xml")
        given = True
    if len(sys.argv) < 3 or args not in ([],) and not (len(args) == 2 and args[0] == "--screenshot"):
        sys.exit(__doc__)
    screenshot = args[1] if args else None

    def too_long(*_):
        raise RuntimeError("the end-to-end run took longer than %d s" % OUTER_TIMEOUT)

    signal.signal(signal.SIGALRM, too_long)
    signal.alarm(OUTER_TIMEOUT)
    try:
        run(sys.argv[1], sys.argv[2], screenshot, given, refuse, xml)
    except Exception as e:
        sys.exit("e2e: FAILED: %s" % e)


if __name__ == "__main__":
    main()
