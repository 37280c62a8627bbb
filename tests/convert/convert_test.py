#!/usr/bin/python3
"""patchsheet-convert run as a real process on real files.

Usage: convert_test.py <patchsheet-convert or patchsheet-convert.exe> <readback.py>

Workbooks are read back by openpyxl, Python's XML parser and csv module
(readback.py), and by LibreOffice headless where it is installed. A program
named *.exe runs under Wine (WINEPREFIX as set), with the same listings and
cells; what only POSIX has is skipped there, and Windows' own cases run.
"""
import csv
import grp
import os
import pwd
import re
import resource
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

CONVERT = os.path.abspath(sys.argv[1])
WINE = CONVERT.lower().endswith(".exe")
COMMAND = ["wine", CONVERT] if WINE else [CONVERT]
if WINE:
    os.environ.setdefault("WINEDEBUG", "-all")
    # Wine's own services start with the first program and inherit its
    # standard streams: started here, they hold no test's pipes open.
    subprocess.run(["wineserver", "-p30"], check=False)
    subprocess.run([*COMMAND, "--version"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300, check=True)
sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[2])))
import readback  # noqa: E402  (found through the path given on the command line)
SOFFICE = "/usr/lib/libreoffice/program/soffice"

# The converter as a shell command, for script(1).
PROGRAM = " ".join(f"'{word}'" for word in COMMAND)
WINE_SAYS = re.compile(rb"wine: |[0-9a-f]{4}:(fixme|err|warn|trace):")


def posix_only(reason):
    return unittest.skipIf(WINE, f"under Wine: {reason}")


def native(path):
    """A path the converter made, spelled as this system joins folders."""
    return path.replace("/", "\\") if WINE else path


def lines_of(data):
    """Text the converter printed, its line ends checked: CRLF on Windows."""
    if WINE:
        # Wine's own lines (its loader's "wine: ...", a debug channel's) are not the program's.
        data = b"".join(line for line in data.splitlines(keepends=True)
                        if not WINE_SAYS.match(line))
        for line in data.split(b"\n")[:-1]:
            if not line.endswith(b"\r"):
                raise AssertionError(f"a line ends without CR: {line!r} in {data!r}")
        return data.replace(b"\r\n", b"\n")
    return data


def on_terminal(data):
    """What script(1) caught, as the program wrote it. Wine's console draws
    it anew: with the cursor hidden while it draws, without a CR where the
    cursor stands at the line's start already, and the terminal adds its CR
    to the program's CRLF."""
    text = data.decode()
    if WINE:
        text = re.sub("\x1b\\[\\?25[hl]", "", text).replace("\r\r\n", "\r\n")
        text = re.sub("(?<!\r)\x1b\\[K", "\r\x1b[K", text)
    return text


def run(args, **kwargs):
    """The converter run with `args`, standard error's line ends checked."""
    r = subprocess.run([*COMMAND, *args], capture_output=True, **kwargs)
    r.stderr = lines_of(r.stderr)
    return r


def head(count):
    return f'<BMSSpecialImport>\r\n<PTMPatchStates version="1.0" count="{count}">\r\n'


TAIL = "</PTMPatchStates>\r\n</BMSSpecialImport>\r\n"

# (name, bulletin) pairs that a careless writer or reader would change.
TRICKY = [
    ("00123", "1/2"),
    ("=1+1", "+1"),
    ("Grüße 日本", "a&b <c>"),
    ("-5", "@x"),
    ("KB1", "MS-01"),
]


def escaped(value):
    return value.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def element(name, bulletin, i=0):
    return (f'<Patch name="{escaped(name)}" guid="{{g{i}}}" guid_bulletin="{{h{i}}}" '
            f'bulletin="{escaped(bulletin)}" state="Installed" />\r\n')


def listing(pairs):
    return head(len(pairs)) + "".join(element(n, b, i) for i, (n, b) in enumerate(pairs)) + TAIL


def window_rows(pairs):
    # The window keeps the blank that follows each value in the listing.
    return [[n + " ", b + " "] for n, b in pairs]


def rows_of(path):
    lower = path.lower()
    if lower.endswith(".xml"):
        _, rows, all_text = readback.read_xml2003(path, 0)
    elif lower.endswith(".csv"):
        _, rows, all_text = readback.read_csv(path)
        # The CSV guard against formulas: a leading apostrophe.
        rows = [[c[1:] if c.startswith("'") and c[1:2] in "=+-@\t\r" else c for c in r]
                for r in rows]
    else:
        _, rows, all_text = readback.read_xlsx(path, 0)
    return readback.trimmed(rows), all_text


class Files(unittest.TestCase):
    """Listings in a temporary folder of their own, the converter run in it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="convert-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text, encoding="utf-8"):
        p = self.path(name)
        with open(p, "wb") as f:
            f.write(text.encode(encoding) if isinstance(text, str) else text)
        return p

    def run_convert(self, *args, stdin=None):
        return run(args, cwd=self.dir, input=stdin, timeout=120)

    def content(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class ConverterTest(Files):
    def test_good_listings_in_each_format_read_back_as_the_window_writes_them(self):
        self.write("site1.xml", listing(TRICKY))
        for fmt, args, out in [
            ("xlsx by default", [], "site1.xlsx"),
            ("xlsx asked for", ["-f", "xlsx", "-o", "asked.xlsx"], "asked.xlsx"),
            ("xml by -o's extension", ["-o", "book.xml"], "book.xml"),
            ("csv by -f", ["-f", "csv"], "site1.csv"),
        ]:
            with self.subTest(fmt):
                r = self.run_convert(*args, "site1.xml")
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(r.stderr.decode(), f"site1.xml: 5 elements, 5 rows → {out}\n")
                rows, all_text = rows_of(self.path(out))
                self.assertEqual(rows, window_rows(TRICKY))
                self.assertTrue(all_text)

    def test_trim_strips_blanks_and_line_breaks_around_values(self):
        pairs = [(" \tpadded", "line\t "), ("in side", " b ")]
        self.write("pad.xml", listing(pairs))
        r = self.run_convert("--trim", "-f", "csv", "pad.xml")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(rows_of(self.path("pad.csv"))[0], [["padded", "line"], ["in side", "b"]])

    def test_trim_keeps_the_blanks_that_references_stand_for(self):
        self.write("refs.xml", head(1) + '<Patch name="&#32;KB1 " guid="g" guid_bulletin="h" '
                   'bulletin=" MS&#10;" state="s" />\r\n' + TAIL)
        r = self.run_convert("--trim", "-f", "csv", "refs.xml")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with open(self.path("refs.csv"), newline="", encoding="utf-8-sig") as f:
            self.assertEqual(list(csv.reader(f)), [[" KB1", "MS\n"]])

    @unittest.skipUnless(os.access(SOFFICE, os.X_OK), "LibreOffice is not installed")
    def test_libreoffice_reads_the_xlsx_and_xml_as_written(self):
        self.write("lo.xml", listing(TRICKY))
        for args in (["-o", "lo.xlsx"], ["-o", "lo-2003.xml"]):
            r = self.run_convert(*args, "lo.xml")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
        out = self.path("lo-out")
        profile = "file://" + self.path("lo-profile")
        subprocess.run([SOFFICE, "-env:UserInstallation=" + profile, "--headless", "--norestore",
                        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true",
                        "--outdir", out, self.path("lo.xlsx"), self.path("lo-2003.xml")],
                       capture_output=True, timeout=180, check=True)
        for name in ("lo.csv", "lo-2003.csv"):
            with self.subTest(name), open(os.path.join(out, name), newline="",
                                          encoding="utf-8") as f:
                self.assertEqual(readback.trimmed(list(csv.reader(f))), window_rows(TRICKY))

    def test_standard_input_and_standard_output(self):
        text = listing(TRICKY[:2]).encode()
        for args in (["-o", "-", "-"], ["-"], ["-q", "-f", "csv", "-"]):
            with self.subTest(args=args):
                r = self.run_convert(*args, stdin=text)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(r.stdout, b"\xef\xbb\xbf00123 ,1/2 \r\n'=1+1 ,'+1 \r\n")
                self.assertEqual(r.stderr.decode(),
                                 "" if "-q" in args
                                 else "(standard input): 2 elements, 2 rows → standard output\n")
        r = self.run_convert("-o", "piped.xlsx", "-", stdin=text)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(rows_of(self.path("piped.xlsx"))[0], window_rows(TRICKY[:2]))

    def test_csv_plain_is_csv_for_other_programs(self):
        # No mark, LF line ends, no apostrophe; quoting stays standard.
        pairs = [("=1+1", "+1"), ("-5", "@x"), ("a,b", "c"), ("KB4", "\tTab")]
        # A tab written as itself reads as a blank, as XML reads values: written as a reference.
        text = listing(pairs).replace("\tTab", "&#9;Tab")
        self.write("plain.xml", text)
        plain = '=1+1 ,+1 \n-5 ,@x \n"a,b ",c \nKB4 ,\tTab \n'.encode()
        for case, args, out in [
            ("to standard output", ["--csv-plain", "-"], None),
            ("beside the listing", ["--csv-plain", "plain.xml"], "plain.csv"),
            ("with -f csv and -o", ["-f", "csv", "--csv-plain", "-o", "p.txt", "plain.xml"],
             "p.txt"),
        ]:
            with self.subTest(case):
                r = self.run_convert(*args, stdin=text.encode())
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(r.stdout if out is None else self.content(out), plain)
                self.assertEqual(r.stderr.decode(),
                                 f"{'(standard input)' if out is None else 'plain.xml'}: "
                                 f"4 elements, 4 rows → {out or 'standard output'}\n")
        with open(self.path("plain.csv"), newline="", encoding="utf-8") as f:
            self.assertEqual(readback.trimmed(list(csv.reader(f))),
                             readback.trimmed(window_rows(pairs)))

    @posix_only("no FIFO")
    def test_a_listing_read_from_a_fifo_as_its_writer_writes_it(self):
        fifo = self.path("live.xml")
        os.mkfifo(fifo)
        run = subprocess.Popen([CONVERT, "live.xml"], cwd=self.dir, stderr=subprocess.PIPE)
        with open(fifo, "wb") as f:
            f.write(listing(TRICKY).encode())
        _, err = run.communicate(timeout=120)
        self.assertEqual(run.returncode, 0, err.decode())
        self.assertEqual(err.decode(), "live.xml: 5 elements, 5 rows → live.xlsx\n")
        self.assertEqual(rows_of(self.path("live.xlsx"))[0], window_rows(TRICKY))

    def test_a_listing_bigger_than_the_memory_free_is_not_converted(self):
        # A UTF-8 listing may take its text and entries as large, each with its
        # margin (2.1875 times its size), and 8 MiB to work in: 11.4 MB hold one
        # of 1.3 MB, not one of 1.45 MB. A pipe is held to it as its buffer
        # doubles: 0.5 MB fits in one of 1 MiB, 1.45 MB needs one of 2 MiB.
        pairs = [(f"KB{i:07d}", "MS-01") for i in range(15000)]
        big = listing(pairs).encode()
        small = listing(pairs[:11500]).encode()
        piped = listing(pairs[:5000]).encode()
        self.assertEqual([len(big) > 1_400_000, len(small) < 1_300_000, len(piped) < 600_000],
                         [True, True, True])
        self.write("small.xml", small)
        self.write("big.xml", big)
        memory = {**os.environ, "PATCHSHEET_TEST_MEMORY_AVAILABLE": str((8 << 20) + 3_000_000)}
        for case, args, stdin, said in [
            ("a file", ["big.xml", "small.xml"], None,
             ["patchsheet-convert: big.xml: not converted: there is not enough memory to hold it",
              "small.xml: "]),
            ("standard input", ["-o", "piped.xlsx", "-"], big,
             ["patchsheet-convert: (standard input): not converted: there is not enough memory to hold it"]),
            ("standard input that fits", ["-o", "piped.xlsx", "-"], piped,
             ["(standard input): "]),
        ]:
            with self.subTest(case):
                r = run(["--replace", *args], cwd=self.dir, input=stdin, timeout=120, env=memory)
                err = r.stderr.decode().splitlines()
                self.assertEqual(len(err), len(said), err)
                for line, start in zip(err, said):
                    self.assertTrue(line.startswith(start), err)
                    self.assertEqual("not converted" in line, "not converted" in start, err)

    @posix_only("no address-space limit (setrlimit) that Wine itself could start under")
    def test_an_allocation_that_fails_is_said_as_too_little_memory_too(self):
        with open(CONVERT, "rb") as f:
            program = f.read()
            if b"__asan_init" in program or b"__tsan_init" in program:
                self.skipTest("a sanitized build takes more address space than the limit set")
        # A sparse gigabyte, claimed against plenty but held to 512 MiB of
        # address space: the buffer cannot be had.
        with open(self.path("huge.xml"), "wb") as f:
            f.truncate(1 << 30)
        limit = 512 << 20
        r = run(["huge.xml"], cwd=self.dir, timeout=120,
                           env={**os.environ, "PATCHSHEET_TEST_MEMORY_AVAILABLE": str(1 << 40)},
                           preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS,
                                                                 (limit, limit)))
        self.assertEqual(r.returncode, 1, r.stderr.decode())
        self.assertEqual(r.stderr.decode(),
                         "patchsheet-convert: huge.xml: not converted: there is not enough memory to hold it\n")

    def test_converted_with_findings_exits_3_and_says_what(self):
        # The lines are the window's "Parse" report: its summary, then each case by its line.
        good = [("KB1", "MS-01"), ("KB2", "MS-02"), ("KB3", "MS-03")]
        cut = listing(good).split('guid="{g2}')[0]
        mixed = (listing([("Grüße", "MS-01"), ("KB2", "MS-02")]).encode()
                 .replace(b"KB2", b"KB\xe42"))
        for case, data, rows, said in [
            ("cut-off last element", cut, 2, [
                "The listing ends in an incomplete patch element, which was left out. "
                "2 entries were added.",
                'Line 5: patch element left out: it has 1 value, and an entry needs at least 4; '
                'the listing ends inside it, before its closing ">".']),
            ("stray byte in a UTF-8 listing", mixed, 2, [
                "2 entries were added. On 1 line, bytes that are not UTF-8 were read as "
                "Windows-1252 characters.",
                "Line 4: bytes that are not UTF-8 were read as Windows-1252."]),
            ("no patch element", 'a="1" b="2" c="3" d="4" e="5" ', 1, [
                'No patch element ("<Patch") was found, so this may not be a patch listing; '
                "its text was read as one run of values, five to an entry. 1 entry was added.",
                'No patch element ("<Patch") was found in the text.']),
            ("references kept as written", head(2) +
             '<Patch name="KB&amp;5034442" guid="g" guid_bulletin="h" bulletin="&lt;002&gt; '
             '&#45;&#x41;" state="s" />\r\n<Patch name="R&D" guid="&foo;" guid_bulletin="&#0;" '
             'bulletin="B" state="s" />\r\n' + TAIL, 2, [
                "2 entries were added. On 1 line, a reference that is not one of XML's own was "
                "kept as written. On 1 line, a reference to a character XML does not allow was "
                'kept as written. On 1 line, a "&" that starts no reference was kept as written.',
                'Line 4: a "&" starts no reference and was kept as written.',
                'Line 4: "&foo;" is not one of XML\'s own references and was kept as written.',
                'Line 4: "&#0;" names a character XML does not allow and was kept as written.']),
            ("markup without a value and tags that give no entry", head(3) +
             '<Patch name="KB1" guid="g" guid_bulletin="h" bulletin="B" superseded sev="s" />\r\n'
             '<Pacth name="KB2" guid="g" guid_bulletin="h" bulletin="B" state="s" />\r\n'
             '<!-- old - ->\r\n' + element("KB3", "B") + element("KB4", "B") + "-->\r\n" + TAIL,
             1, [
                 "1 entry was added. On 1 line, a word without a value in a patch element was "
                 "skipped. 1 tag holds four or more values but is not a patch element; it gives "
                 'no entry. 2 "<Patch" tags stand inside comments, CDATA sections or processing '
                 "instructions, so they give no entries. The header gives a count of 3 patch "
                 "elements, but 1 was found.",
                 'Header: count="3", but 1 patch element was found.',
                 'Line 3: "superseded" stands without a value and was skipped.',
                 'Line 4: a "<Pacth" tag holds 5 values but is not a patch element; it gives no '
                 "entry.",
                 'Line 5: a comment holds 2 "<Patch" tags; they give no entries.']),
            ("header counts elements that are not there", head(5895) + TAIL, 0, [
                'No patch element ("<Patch") was found, so this may not be a patch listing; '
                "its text was read as one run of values, five to an entry. 0 entries were "
                "added. The header gives a count of 5895 patch elements, but 0 were found.",
                'No patch element ("<Patch") was found in the text.',
                'Header: count="5895", but 0 patch elements were found.']),
        ]:
            with self.subTest(case):
                self.write("odd.xml", data)
                r = self.run_convert("--replace", "odd.xml")
                self.assertEqual(r.returncode, 3, r.stderr.decode())
                self.assertIn(f", {rows} rows → odd.xlsx\n" if rows != 1
                              else ", 1 row → odd.xlsx\n", r.stderr.decode())
                self.assertTrue(r.stderr.decode().endswith(
                    "".join(f"  {line}\n" for line in said)), r.stderr.decode())
                self.assertEqual(len(rows_of(self.path("odd.xlsx"))[0]), rows)
                q = self.run_convert("-q", "--replace", "odd.xml")
                self.assertEqual(q.returncode, 3)
                self.assertEqual(q.stderr.decode(),
                                 "".join(f"odd.xml: {line}\n" for line in said))

    def test_an_xml_listing_gives_the_rows_xml_reads_in_every_encoding(self):
        # Comments, CDATA, an instruction, a DOCTYPE with an entity, single quotes, unknown
        # names, end tags, child elements, a wrapper, a count that is no number, another
        # letter case and one line with a stray quote.
        text = (
            '<?xml version="1.0" encoding="UTF-8"?>\r\n'
            "<!DOCTYPE BMSSpecialImport [ <!ENTITY e '" + element("KB-E", "e").strip() + "'> ]>\r\n"
            '<BMSSpecialImport>\r\n<PTMPatchStates version="1.0" count="abc">\r\n'
            "<!-- " + element("KB-OLD", "old").strip() + " -->\r\n"
            "<Patches>\r\n"
            "<Patch name='KB1' guid='g1' state='Installed' bulletin='MS01-001' "
            "severity='High'></Patch>\r\n"
            '<Patch name="KB2" guid="g2" guid_bulletin="h2" bulletin="MS02" state="s">'
            '<Detail a="1"/></Patch>\r\n'
            "<![CDATA[ " + element("KB-C", "c").strip() + " ]]>\r\n"
            '<patch name="KB-L" guid="g" guid_bulletin="h" bulletin="b" state="s"/>\r\n'
            + element("KB3", "MS03").strip() + " "
            + element("KB4", "MS04").strip().replace('KB4"', "KB4") + " "
            + element("KB5", "MS05") + "</Patches>\r\n" + TAIL)
        said = [
            "3 entries were added. Of 4 patch elements, 1 did not have the five values each "
            "should have: 1 was left out (fewer than four values). In 1 patch element a quote "
            'was left open; it was ended at the end of its line. In 1 patch element the start '
            'tag is not closed with ">" before the next tag; the values were read up to it. On '
            '1 line a quote left open puts 1 "<Patch" inside quoted values, so no element '
            "starts there; its entry is missing. 1 tag named \"Patch\" in another letter case "
            "was not read as a patch element. On 1 line, a word without a value in a patch "
            'element was skipped. 2 "<Patch" tags stand inside comments, CDATA sections or '
            "processing instructions, so they give no entries. The header's count \"abc\" is "
            "not a number.",
            'Header: count="abc" is not a number.',
            'Line 5: a comment holds 1 "<Patch" tag; it gives no entry.',
            'Line 9: a CDATA section holds 1 "<Patch" tag; it gives no entry.',
            'Line 10: "<patch" is not a patch element, as its name is "Patch" in another letter '
            "case; it gives no entry.",
            "Line 11: patch element left out: it has 1 value, and an entry needs at least 4; a "
            "quote is left open, and was ended at the end of the line; its start tag is not "
            'closed with ">" before the next tag; its values were read up to it.',
            'Line 11: "{g0}" stands without a value and was skipped.',
            'Line 11: 1 "<Patch" stands inside a quoted value, so no element starts there; its '
            "entry is missing."]
        for encoding, data in [
            ("UTF-8", text.encode()),
            ("UTF-16 without a mark", text.encode("utf-16-le")),
            ("UTF-16 big-endian without a mark", text.encode("utf-16-be")),
            ("UTF-32 with its mark", text.encode("utf-32")),
            ("UTF-32 without a mark", text.encode("utf-32-be")),
        ]:
            with self.subTest(encoding):
                self.write("exported.xml", data)
                r = self.run_convert("-q", "--replace", "exported.xml")
                self.assertEqual(r.returncode, 3, r.stderr.decode())
                self.assertEqual(r.stderr.decode(),
                                 "".join(f"exported.xml: {line}\n" for line in said))
                self.assertEqual(rows_of(self.path("exported.xlsx"))[0],
                                 [["KB1 ", "MS01-001 "], ["KB2 ", "MS02 "], ["KB3 ", "MS03 "]])

    def test_a_listing_all_in_windows_1252_is_told_so_and_exits_0(self):
        pairs = [("Grüße", "MS-01"), ("Œuvre", "MS-02")]
        self.write("latin.xml", listing(pairs).encode("cp1252"))
        r = self.run_convert("latin.xml")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(r.stderr.decode(), "latin.xml: 2 elements, 2 rows → latin.xlsx\n"
                         "  The listing was read as Windows-1252.\n")
        self.assertEqual(rows_of(self.path("latin.xlsx"))[0], window_rows(pairs))
        q = self.run_convert("-q", "--replace", "latin.xml")
        self.assertEqual((q.returncode, q.stderr.decode()), (0, ""))

    def test_bytes_of_utf8s_shape_that_utf8_forbids_are_reported_by_line(self):
        # None of these files holds a valid multi-byte character.
        good = listing([("KB1", "MS-01"), ("KB2", "MS-02")]).encode()
        for case, bad in [("a CESU-8 pair", b"\xed\xa0\xbd\xed\xb8\x80"),
                          ("an overlong form", b"\xc0\xbc"),
                          ("a lone surrogate", b"\xed\xb0\x80"),
                          ("past U+10FFFF", b"\xf4\x90\x80\x80"),
                          ("a 5-byte form", b"\xf8\x88\x80\x80\x80")]:
            with self.subTest(case):
                self.write("odd.xml", good.replace(b"KB2", b"KB" + bad + b"2"))
                r = self.run_convert("--replace", "odd.xml")
                self.assertEqual(r.returncode, 3, r.stderr.decode())
                self.assertTrue(r.stderr.decode().endswith(
                    "  2 entries were added. On 1 line, bytes that are not UTF-8 were read as "
                    "Windows-1252 characters.\n"
                    "  Line 4: bytes that are not UTF-8 were read as Windows-1252.\n"),
                    r.stderr.decode())
                self.assertNotIn("The listing was read as Windows-1252.", r.stderr.decode())

    def test_a_file_that_is_no_listing_says_how_it_was_read(self):
        for case, data, how in [
            ("a leading NUL byte", b"\0<note>hello</note>\n",
             'UTF-16 big-endian, as it starts with a NUL byte before "<"'),
            ("UTF-16 with its mark", "notes\n".encode("utf-16"),
             "UTF-16 little-endian, as it starts with that form's byte order mark"),
            ("Windows-1252", "caf\xe9 notes\n".encode("cp1252"),
             "Windows-1252, as its bytes are not UTF-8"),
        ]:
            with self.subTest(case):
                self.write("notes.xml", data)
                r = self.run_convert("--replace", "notes.xml")
                self.assertEqual(r.returncode, 1, r.stderr.decode())
                self.assertEqual(r.stderr.decode(),
                                 "patchsheet-convert: notes.xml: not converted: it is not a patch-state listing (it "
                                 "holds no patch element and gives no entry); it was read as "
                                 f"{how}\n")
        self.write("notes.xml", "just notes\n")
        self.assertEqual(self.run_convert("notes.xml").stderr.decode(),
                         "patchsheet-convert: notes.xml: not converted: it is not a patch-state listing (it holds no "
                         "patch element and gives no entry)\n")

    def test_listings_that_fail_say_why_and_the_next_is_still_converted(self):
        self.write("good.xml", listing(TRICKY))
        os.mkdir(self.path("folder.xml"))
        self.write("notes.txt", "just some notes\n")
        self.write("empty.xml", "")
        self.write("commented.xml", "<!-- " + element("KB-OLD", "MS-00") + " -->\r\n")
        self.write("open.xml", "<!-- old\r\n" + listing([("KB1", "MS-01")]))
        self.write("file", "a regular file")
        self.write("taken.xml", listing(TRICKY))
        os.mkdir(self.path("taken.xlsx"))
        self.write("long.xml", listing([("x" * 40000, "MS-01")]))
        for case, listing_name, args, said in [
            ("missing", "missing.xml", [],
             "patchsheet-convert: missing.xml: not converted: it cannot be opened (No such file or directory)"),
            ("a folder", "folder.xml", [], "patchsheet-convert: folder.xml: not converted: it is a folder, not a listing"),
            ("not a listing", "notes.txt", [],
             "patchsheet-convert: notes.txt: not converted: it is not a patch-state listing "
             "(it holds no patch element and gives no entry)"),
            ("an empty file", "empty.xml", [],
             "patchsheet-convert: empty.xml: not converted: it is not a patch-state listing "
             "(it holds no patch element and gives no entry)"),
            ("only a commented-out element", "commented.xml", [],
             "patchsheet-convert: commented.xml: not converted: it is not a patch-state listing "
             "(it holds no patch element and gives no entry)"),
            ("a comment left open hides the rest", "open.xml", [],
             "patchsheet-convert: open.xml: not converted: it is not a patch-state listing "
             "(it holds no patch element and gives no entry); the comment opened on line 1 is "
             "never closed, so nothing after it was read"),
            ("a path under a regular file", "file/site.xml", [],
             "patchsheet-convert: file/site.xml: not converted: it cannot be opened (Not a directory)"),
            ("output folder under a regular file", "taken.xml", ["-d", "file"],
             "patchsheet-convert: taken.xml: not converted: file/taken.xlsx cannot be written: no file can be "
             "created in its folder (Not a directory)"),
            ("output folder missing", "taken.xml", ["-d", "nowhere"],
             "patchsheet-convert: taken.xml: not converted: nowhere/taken.xlsx cannot be written: no file can be "
             "created in its folder (No such file or directory)"),
            ("a folder where the workbook goes", "taken.xml", ["--replace"],
             "patchsheet-convert: taken.xml: not converted: taken.xlsx cannot be written: a folder of that name "
             "is in the way"),
        ]:
            if WINE:
                for folder in ("file", "nowhere"):
                    said = said.replace(f"{folder}/taken.xlsx", native(f"{folder}/taken.xlsx"))
            with self.subTest(case):
                # An output folder that fails fails the good listing too.
                good = [] if "-d" in args else ["good.xml"]
                r = self.run_convert(*args, listing_name, *good)
                err = r.stderr.decode().splitlines()
                self.assertEqual(r.returncode, 1, r.stderr.decode())
                self.assertEqual(err[0], said)
                self.assertEqual(len(err), 1 + len(good), err)
                if good:
                    self.assertTrue(err[1].startswith("good.xml: 5 elements, 5 rows → "), err)
                    os.remove(self.path(err[1].split("→ ")[1]))

    def test_a_cell_the_format_cannot_hold_is_mended_as_the_window_would_and_told(self):
        long_name = "x" * 40000
        self.write("long.xml", listing([(long_name, "MS-01")]))
        self.write("bell.xml", listing([("bell\x07", "MS-\ufffe")]))
        self.write("emoji.xml", listing([("x" * 32766 + "\U0001F600", "MS-01")]))
        for case, args, name, said, rows in [
            ("too long for .xlsx: cut at 32767 characters", [], "long.xml",
             ["Cell A1 holds more than the 32767 characters a cell of an .xlsx file can hold; "
              "it was cut after the 32767th."],
             [["x" * 32767, "MS-01 "]]),
            ("too long, and the 32767th is half of a character: cut at 32766", [], "emoji.xml",
             ["Cell A1 holds more than the 32767 characters a cell of an .xlsx file can hold; "
              "it was cut after the 32766th, not to split a character that counts twice."],
             [["x" * 32766, "MS-01 "]]),
            ("a control character in .xml, a noncharacter anywhere but .csv", ["-f", "xml"],
             "bell.xml",
             ["Cells A1 and B1 hold control characters, U+FFFE or U+FFFF, which XML cannot hold; "
              "each was written as the replacement character U+FFFD."],
             [["bell\ufffd ", "MS-\ufffd "]]),
        ]:
            with self.subTest(case):
                out = name.replace(".xml", "-out.xml" if "xml" in args else ".xlsx")
                r = self.run_convert(*args, "-o", out, name)
                self.assertEqual(r.returncode, 3, r.stderr.decode())
                self.assertEqual(r.stderr.decode().splitlines()[1:], ["  " + s for s in said])
                self.assertEqual(rows_of(self.path(out))[0], rows)

    def test_a_value_too_long_for_xlsx_fits_in_xml_and_csv(self):
        self.write("long.xml", listing([("x" * 40000, "MS-01")]))
        for fmt in ("csv", "xml"):
            with self.subTest(fmt):
                r = self.run_convert("-o", "long-out." + fmt, "long.xml")
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(rows_of(self.path("long-out." + fmt))[0],
                                 [["x" * 40000 + " ", "MS-01 "]])

    def test_usage_errors_exit_2(self):
        for case, args, said in [
            ("no listing", [], "no listing given"),
            ("unknown option", ["--frobnicate", "a.xml"], "unknown option --frobnicate"),
            ("unknown format", ["-f", "ods", "a.xml"], "unknown format 'ods' (xlsx, xml or csv)"),
            ("-o with two listings", ["-o", "x.xlsx", "a.xml", "b.xml"],
             "-o names one workbook, but 2 listings were given; use -d for several"),
            ("-o and -d", ["-o", "x.xlsx", "-d", ".", "a.xml"], "-o and -d cannot be used together"),
            ("xlsx to standard output", ["-f", "xlsx", "-o", "-", "a.xml"],
             "only CSV can be written to standard output (-o -)"),
            ("standard input as xlsx without -o", ["-f", "xlsx", "-"],
             "a listing read from standard input goes to standard output, where only CSV can "
             "be written; name its workbook with -o"),
            ("standard input among other listings", ["a.xml", "-"],
             "a listing read from standard input needs -o to name its workbook"),
            ("--csv-plain with another format", ["--csv-plain", "-f", "xml", "a.xml"],
             "--csv-plain writes CSV; it cannot be used with -f xml"),
            ("option without its value", ["a.xml", "-d"], "option -d needs a value"),
        ]:
            with self.subTest(case):
                r = self.run_convert(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr.decode(),
                                 f"patchsheet-convert: {said}\n"
                                 "Try 'patchsheet-convert --help' for more information.\n")
                self.assertEqual(os.listdir(self.dir), [])

    def test_no_file_is_replaced_without_replace(self):
        original = listing(TRICKY).encode()
        self.write("site.xml", original)
        self.write("site.xlsx", b"an older workbook")
        link_target = self.write("elsewhere.csv", b"kept")
        os.symlink(link_target, self.path("linked.csv"))
        for case, args, kept, said in [
            ("an existing workbook", ["site.xml"], "site.xlsx",
             "patchsheet-convert: site.xml: not converted: site.xlsx exists already; add --replace to replace it"),
            ("the listing itself", ["-f", "xml", "site.xml"], "site.xml",
             "patchsheet-convert: site.xml: not converted: its workbook site.xml would replace the listing itself; "
             "add --replace to allow that, or name another file with -o"),
            ("a symbolic link", ["-o", "linked.csv", "site.xml"], "elsewhere.csv",
             "patchsheet-convert: site.xml: not converted: linked.csv exists already; add --replace to replace it"),
        ]:
            with self.subTest(case):
                before = self.content(kept)
                r = self.run_convert(*args)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode(), said + "\n")
                self.assertEqual(self.content(kept), before)
        with self.subTest("--replace writes through a symbolic link"):
            if WINE:
                self.skipTest("under Wine: Windows sees no POSIX symbolic link")
            r = self.run_convert("--replace", "-o", "linked.csv", "site.xml")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertTrue(os.path.islink(self.path("linked.csv")))
            self.assertEqual(rows_of(link_target)[0], window_rows(TRICKY))
        with self.subTest("--replace replaces a hard link as a new file"):
            os.link(self.path("site.xlsx"), self.path("other.xlsx"))
            before = self.content("other.xlsx")
            r = self.run_convert("--replace", "site.xml")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(rows_of(self.path("site.xlsx"))[0], window_rows(TRICKY))
            self.assertEqual(self.content("other.xlsx"), before)
        with self.subTest("--replace replaces the listing, keeping its permissions"):
            if WINE:
                self.skipTest("under Wine: no POSIX mode")
            os.chmod(self.path("site.xml"), 0o640)
            r = self.run_convert("--replace", "-f", "xml", "site.xml")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(rows_of(self.path("site.xml"))[0], window_rows(TRICKY))
            self.assertEqual(os.stat(self.path("site.xml")).st_mode & 0o777, 0o640)

    def test_a_failed_write_leaves_the_old_file_as_it_was(self):
        disk = self.path("disk")
        os.mkdir(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk],
                          capture_output=True).returncode != 0:
            self.skipTest("no tmpfs can be mounted here (needs root)")
        self.addCleanup(subprocess.run, ["umount", "-l", disk], capture_output=True)
        big = [(f"KB{i:07d}", f"MS{i:07d}") for i in range(5000)]
        self.write("big.xml", listing(big))
        with open(os.path.join(disk, "big.csv"), "wb") as f:
            f.write(b"the old workbook")
        r = self.run_convert("--replace", "-d", disk, "-f", "csv", "big.xml")
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr.decode(),
                         r"^patchsheet-convert: big\.xml: not converted: .*/disk/big\.csv cannot be written: .+\n$")
        self.assertEqual(sorted(os.listdir(disk)), ["big.csv"])
        with open(os.path.join(disk, "big.csv"), "rb") as f:
            self.assertEqual(f.read(), b"the old workbook")

    def test_several_listings_are_reported_in_the_order_given(self):
        names = []
        for i in range(24):
            name = f"site{i:02d}.xml"
            pairs = [(f"P{i}-{k}", f"B{k}") for k in range(i + 1)]
            self.write(name, listing(pairs))
            names.append(name)
        names.insert(7, "absent.xml")
        os.mkdir(self.path("out"))
        r = self.run_convert("-d", "out", *names)
        self.assertEqual(r.returncode, 1)
        lines = r.stderr.decode().splitlines()
        expected = []
        for name in names:
            if name == "absent.xml":
                expected.append("patchsheet-convert: absent.xml: not converted: it cannot be opened "
                                "(No such file or directory)")
                continue
            n = int(name[4:6]) + 1
            rows = "1 row" if n == 1 else f"{n} rows"
            element_count = "1 element" if n == 1 else f"{n} elements"
            expected.append(f"{name}: {element_count}, {rows} → " + native(f"out/{name[:-4]}.xlsx"))
        self.assertEqual(lines, expected)
        for i in (0, 23):
            rows = rows_of(self.path(f"out/site{i:02d}.xlsx"))[0]
            self.assertEqual(rows, window_rows([(f"P{i}-{k}", f"B{k}") for k in range(i + 1)]))

    def test_two_listings_for_one_workbook_write_it_once(self):
        os.mkdir(self.path("a"))
        os.mkdir(self.path("b"))
        self.write("a/site.xml", listing(TRICKY[:1]))
        self.write("b/site.xml", listing(TRICKY[:2]))
        os.mkdir(self.path("out"))
        r = self.run_convert("--replace", "-d", "out", "a/site.xml", "b/site.xml")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode().splitlines(), [
            "a/site.xml: 1 element, 1 row → " + native("out/site.xlsx"),
            f"patchsheet-convert: b/site.xml: not converted: {native('out/site.xlsx')} is the "
            "workbook of a/site.xml given before it; name them apart with -o or -d",
        ])
        self.assertEqual(rows_of(self.path("out/site.xlsx"))[0], window_rows(TRICKY[:1]))

    @posix_only("no FIFO, socket, /dev or symbolic link; NUL and CON are Windows' own case")
    def test_only_a_regular_file_is_replaced_with_or_without_replace(self):
        self.write("site.xml", listing(TRICKY))
        os.mkfifo(self.path("fifo.csv"))
        os.symlink("missing.csv", self.path("dangling.csv"))
        os.mkdir(self.path("folder.csv"))
        unix = socket.socket(socket.AF_UNIX)
        self.addCleanup(unix.close)
        unix.bind(self.path("socket.csv"))
        os.symlink("/dev/null", self.path("null.csv"))
        fifo = "it is a FIFO (a named pipe), not a regular file"
        for target, why in [
            ("fifo.csv", fifo),
            ("/dev/null", "it is a character device, not a regular file"),
            ("null.csv", "it is a character device, not a regular file"),
            ("socket.csv", "it is a socket, not a regular file"),
            ("folder.csv", "a folder of that name is in the way"),
            ("dangling.csv", "it is a symbolic link to missing.csv, which does not exist"),
            # Standard output is a pipe here: /dev/stdout counts as what it points to.
            ("/dev/stdout", fifo),
        ]:
            for replace in ([], ["--replace"]):
                with self.subTest(target=target, replace=replace):
                    before = sorted(os.listdir(self.dir))
                    r = self.run_convert(*replace, "-f", "csv", "-o", target, "site.xml")
                    self.assertEqual(r.returncode, 1, r.stderr.decode())
                    self.assertEqual(r.stderr.decode(),
                                     f"patchsheet-convert: site.xml: not converted: {target} cannot be written: "
                                     f"{why}\n")
                    self.assertEqual(r.stdout, b"")
                    self.assertEqual(sorted(os.listdir(self.dir)), before)
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path("fifo.csv")).st_mode))
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))
        self.assertTrue(stat.S_ISSOCK(os.lstat(self.path("socket.csv")).st_mode))
        self.assertEqual(os.readlink(self.path("dangling.csv")), "missing.csv")
        self.assertEqual(os.listdir(self.path("folder.csv")), [])

    def test_replace_refuses_a_workbook_over_a_listing_of_the_same_run(self):
        # d1/s.xml's workbook would be d2/s.xml, a listing still to be read;
        # d2/s.xml may replace itself, and is the one workbook written there.
        for case, out, given, said, replaced in [
            ("the listing comes after", "d2", ["d1/s.xml", "d2/s.xml"], [
                f"patchsheet-convert: d1/s.xml: not converted: its workbook {native('d2/s.xml')} "
                "would replace the listing d2/s.xml given in the same run; name them apart with "
                "-o or -d",
                "d2/s.xml: 2 elements, 2 rows → " + native("d2/s.xml"),
            ], "d2/s.xml"),
            ("the listing comes first", "d1", ["d1/s.xml", "d2/s.xml"], [
                "d1/s.xml: 1 element, 1 row → " + native("d1/s.xml"),
                f"patchsheet-convert: d2/s.xml: not converted: its workbook {native('d1/s.xml')} "
                "would replace the listing d1/s.xml given in the same run; name them apart with "
                "-o or -d",
            ], "d1/s.xml"),
        ]:
            with self.subTest(case):
                os.makedirs(self.path("d1"), exist_ok=True)
                os.makedirs(self.path("d2"), exist_ok=True)
                listings = {"d1/s.xml": TRICKY[:1], "d2/s.xml": TRICKY[:2]}
                for name, pairs in listings.items():
                    self.write(name, listing(pairs))
                r = self.run_convert("--replace", "-f", "xml", "-d", out, *given)
                self.assertEqual(r.returncode, 1, r.stderr.decode())
                self.assertEqual(r.stderr.decode().splitlines(), said)
                self.assertEqual(rows_of(self.path(replaced))[0], window_rows(listings[replaced]))
                kept = "d1/s.xml" if replaced == "d2/s.xml" else "d2/s.xml"
                self.assertEqual(self.content(kept), listing(listings[kept]).encode())
                self.assertEqual(sorted(os.listdir(self.path("d1")) + os.listdir(self.path("d2"))),
                                 ["s.xml", "s.xml"])

    def test_standard_output_needs_no_temporary_folder(self):
        self.write("file", "a regular file")
        pairs = [(f"KB{i:06d}", f"MS{i:06d}") for i in range(20000)]  # a CSV of 400 KB
        text = listing(pairs).encode()
        expected = b"\xef\xbb\xbf" + b"".join(f"{n} ,{b} \r\n".encode() for n, b in pairs)
        tmpdirs = [("a path under a regular file", self.path("file/tmp"))]
        full = self.path("full")
        os.mkdir(full)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", full],
                          capture_output=True).returncode == 0:
            self.addCleanup(subprocess.run, ["umount", "-l", full], capture_output=True)
            try:
                with open(os.path.join(full, "filler"), "wb") as f:
                    f.write(b"x" * 8192)
            except OSError:
                pass  # full, as it should be
            tmpdirs.append(("a full filesystem", full))
        for case, tmpdir in tmpdirs:
            with self.subTest(case):
                r = run(["-o", "-", "-"], cwd=self.dir, input=text, timeout=120,
                        # Wine itself keeps its sockets in TMPDIR; Windows looks at TMP.
                        env=dict(os.environ, **({"TMP": tmpdir, "TEMP": tmpdir} if WINE
                                                else {"TMPDIR": tmpdir})))
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(r.stdout, expected)

    @unittest.skipUnless(os.geteuid() == 0, "only root can give a file to another owner")
    @posix_only("no POSIX owner, group or mode")
    def test_a_replaced_file_keeps_its_owner_group_and_mode(self):
        nobody = pwd.getpwnam("nobody").pw_uid
        nogroup = grp.getgrnam("nogroup").gr_gid
        self.write("site.xml", listing(TRICKY))
        for named in ("", "1"):
            with self.subTest(named_temporary=bool(named)):
                target = self.write("owned.xlsx", b"an older workbook")
                os.chown(target, nobody, nogroup)
                os.chmod(target, 0o604)
                r = run(["--replace", "-o", "owned.xlsx", "site.xml"], cwd=self.dir, timeout=120,
                        env=dict(os.environ, PATCHSHEET_NAMED_TEMPORARY=named))
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                st = os.stat(target)
                self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777),
                                 (nobody, nogroup, 0o604))
                self.assertEqual(rows_of(target)[0], window_rows(TRICKY))

    def test_help_and_version(self):
        r = self.run_convert("--help")
        self.assertEqual(r.returncode, 0)
        r.stdout = lines_of(r.stdout)
        self.assertTrue(r.stdout.decode().startswith("Usage: patchsheet-convert [OPTIONS] LISTING"))
        for option in ("--output", "--output-dir", "--format", "--replace", "--trim", "--quiet"):
            self.assertIn(option, r.stdout.decode())
        for option in ("--version", "-V"):
            with self.subTest(option):
                r = self.run_convert(option)
                self.assertEqual(r.returncode, 0)
                self.assertRegex(lines_of(r.stdout).decode(),
                                 r"^patchsheet-convert \(patchsheet\) \d+\.\d+\.\d+\n"
                                 r"Copyright \(C\) \d{4} the patchsheet developers\n"
                                 r"License MIT: <https://opensource.org/license/mit>\n"
                                 r"This is free software: you are free to change and "
                                 r"redistribute it\.\n"
                                 r"There is NO WARRANTY, to the extent permitted by law\.\n$")
                self.assertEqual(r.stderr, b"")

    def test_a_large_listing_shows_progress_on_a_terminal_only(self):
        pairs = [(f"KB{i:07d}", f"MS{i:07d}") for i in range(460000)]  # about 50.3 MB
        self.write("large.xml", listing(pairs))
        self.assertGreater(os.path.getsize(self.path("large.xml")), 50_000_000)
        summary = "large.xml: 460000 elements, 460000 rows → large.csv"
        with self.subTest("standard error is a file"):
            r = self.run_convert("-f", "csv", "large.xml")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(r.stderr.decode(), summary + "\n")
        with self.subTest("standard error is a terminal"):
            # script(1) gives the program a terminal of its own; Wine makes it a console.
            r = subprocess.run(["script", "-qec", f"{PROGRAM} --replace -f csv large.xml",
                                "/dev/null"], cwd=self.dir, capture_output=True, timeout=120,
                               stdin=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 0, r.stdout.decode())
            seen = on_terminal(r.stdout)
            for phase in ("reading", "reducing", "writing"):
                self.assertIn(f"\r\033[Klarge.xml: {phase}…", seen)
            # The counts the window's progress dialog shows, as the steps tell them.
            self.assertRegex(seen, r"\r\033\[Klarge\.xml: reducing… \d+ of 51 MB")
            self.assertIn("\r\033[Klarge.xml: writing… 458752 of 460000 rows", seen)
            self.assertTrue(seen.endswith("\r\033[K" + summary + "\r\n"), repr(seen[-200:]))
        self.assertEqual(rows_of(self.path("large.csv"))[0][-1], ["KB0459999 ", "MS0459999 "])

    def libreoffice_rows(self, path):
        r = subprocess.run(["/usr/bin/python3", readback.__file__, "--libreoffice", path],
                           capture_output=True, timeout=300, check=True, text=True)
        import json
        got = json.loads(r.stdout)
        return got["sheets"], [readback.trimmed(rows) for rows in got["rows"]]

    def test_header_names_the_columns_in_every_format(self):
        # The first element lacks a fourth value, so that name comes from the second;
        # the first still names column 1. This exporter calls the fourth "kb".
        text = (head(3) + '<Patch name="short" guid="{g}" />\r\n'
                '<Patch id="KB1" guid="{g1}" guid_bulletin="{h1}" kb="MS-01" state="x" />\r\n'
                '<Patch id="KB2" guid="{g2}" guid_bulletin="{h2}" kb="a much longer bulletin" '
                'state="y" />\r\n' + TAIL)
        self.write("h.xml", text)
        rows = [["name", "kb"], ["KB1 ", "MS-01 "], ["KB2 ", "a much longer bulletin "]]
        for out in ("h.xlsx", "h-2003.xml", "h.csv"):
            with self.subTest(out):
                r = self.run_convert("--header", "-o", out, "h.xml")
                self.assertEqual(r.returncode, 3, r.stderr.decode())
                self.assertEqual(rows_of(self.path(out))[0], rows)
        import openpyxl
        sheet = openpyxl.load_workbook(self.path("h.xlsx")).worksheets[0]
        self.assertEqual(sheet.freeze_panes, "A2")
        self.assertEqual(sheet.auto_filter.ref, "A1:B3")
        self.assertEqual([sheet["A1"].font.b, sheet["B1"].font.b, sheet["A2"].font.b],
                         [True, True, False])
        self.assertEqual([sheet.column_dimensions[c].width for c in "AB"], [5, 24])
        import xml.etree.ElementTree as ET
        ss, x = "{urn:schemas-microsoft-com:office:spreadsheet}", "{urn:schemas-microsoft-com:office:excel}"
        root = ET.parse(self.path("h-2003.xml")).getroot()
        cells = root.findall(f"{ss}Worksheet/{ss}Table/{ss}Row")
        self.assertEqual([c.get(f"{ss}StyleID") for c in cells[0]], ["Header", "Header"])
        self.assertEqual([c.get(f"{ss}StyleID") for c in cells[1]], [None, None])
        self.assertEqual(root.find(f"{ss}Styles/{ss}Style/{ss}Font").get(f"{ss}Bold"), "1")
        options = root.find(f"{ss}Worksheet/{x}WorksheetOptions")
        self.assertIsNotNone(options.find(f"{x}FreezePanes"))
        self.assertEqual(options.find(f"{x}SplitHorizontal").text, "1")
        with self.subTest("no attribute at a position: value N"):
            self.write("two.xml", head(1) + '<Patch name="a" guid="b" />\r\n' + TAIL)
            r = self.run_convert("--header", "-o", "-", "two.xml")
            self.assertEqual(r.stdout, b"\xef\xbb\xbfname,value 4\r\n")
        if os.access(SOFFICE, os.X_OK):
            with self.subTest("LibreOffice"):
                sheets, got = self.libreoffice_rows(self.path("h.xlsx"))
                self.assertEqual(got[0], rows)

    def test_columns_by_position_and_by_name_wherever_the_attribute_stands(self):
        # The second exporter writes the bulletin first; the third element has no state.
        text = (head(3) + element("KB1", "MS-01", 1) +
                '<Patch bulletin="MS-02" name="KB2" state="Missing" guid="{g2}" '
                'guid_bulletin="{h2}" />\r\n'
                '<Patch name="KB&amp;3" guid="{g3}" bulletin="MS-03" />\r\n' + TAIL)
        self.write("c.xml", text)
        r = self.run_convert("--columns", "name,bulletin,state,1,4", "--header", "--trim", "c.xml")
        self.assertEqual(r.returncode, 3, r.stderr.decode())
        self.assertEqual(r.stderr.decode().splitlines()[2:], [
            '  Line 5: the patch element has no attribute "state"; its cell is empty.',
            "  Line 5: the patch element has 3 values, so its column 4 is empty."])
        import openpyxl
        sheet = openpyxl.load_workbook(self.path("c.xlsx")).worksheets[0]
        self.assertEqual([[c if c is not None else "" for c in row]
                          for row in sheet.iter_rows(values_only=True)],
                         [["name", "bulletin", "state", "name", "bulletin"],
                          ["KB1", "MS-01", "Installed", "KB1", "MS-01"],
                          ["KB2", "MS-02", "Missing", "MS-02", "{g2}"],
                          ["KB&3", "MS-03", "", "KB&3", ""]])
        self.assertEqual(sheet.auto_filter.ref, "A1:E4")
        if os.access(SOFFICE, os.X_OK):
            with self.subTest("LibreOffice"):
                _, got = self.libreoffice_rows(self.path("c.xlsx"))
                self.assertEqual(got[0][:2], [["name", "bulletin", "state", "name", "bulletin"],
                                              ["KB1", "MS-01", "Installed", "KB1", "MS-01"]])
                self.assertEqual(got[0][3][:2], ["KB&3", "MS-03"])
        with self.subTest("1,4 is the default, byte for byte"):
            self.write("d.xml", listing(TRICKY))
            plain = self.run_convert("-o", "-", "d.xml")
            picked = self.run_convert("--columns", "1,4", "-o", "-", "d.xml")
            self.assertEqual((picked.returncode, picked.stdout), (0, plain.stdout))
        with self.subTest("a merge takes the columns too"):
            r = self.run_convert("--columns", "state,name", "--header", "--csv-plain",
                                 "--merge", "-", "c.xml", "d.xml")
            self.assertEqual(r.returncode, 3, r.stderr.decode())
            lines = r.stdout.decode().splitlines()
            self.assertEqual(lines[:4], ["listing,state,name", "c,Installed ,KB1 ",
                                         "c,Missing ,KB2 ", "c,,KB&3 "])
            self.assertEqual(len(lines), 4 + len(TRICKY))

    def test_a_bad_columns_list_exits_2_and_says_what(self):
        self.write("c.xml", listing(TRICKY))
        for given, said in [
            ("1,,4", "has an empty item"),
            ("name,", "has an empty item"),
            ("0,4", "has position 0; positions count from 1"),
            ("4a", '"4a" is neither a position nor an XML name'),
            ("na me", '"na me" is neither a position nor an XML name'),
            (",".join(["1"] * 17), "gives more than 16 columns"),
        ]:
            with self.subTest(given):
                r = self.run_convert("--columns", given, "c.xml")
                self.assertEqual(r.returncode, 2)
                self.assertIn(f'patchsheet-convert: --columns "{given}"', r.stderr.decode())
                self.assertIn(said, r.stderr.decode())
                self.assertFalse(os.path.exists(self.path("c.xlsx")))
        r = self.run_convert("--columns", ",".join(["4"] * 16), "-o", "-", "c.xml")
        self.assertEqual(r.returncode, 0, r.stderr.decode())

    def merge_listings(self):
        self.write("site1.xml", listing(TRICKY[:2]))
        os.mkdir(self.path("b"))
        self.write("b/site1.xml", listing(TRICKY[2:3]))
        self.write("broken.xml", b"\x00\x01 no listing")
        os.mkdir(self.path("folder.xml"))
        self.write("site2.xml", listing(TRICKY[3:]) + '<Patch name="x" guid="y" />\r\n')
        return ["site1.xml", "b/site1.xml", "broken.xml", "folder.xml", "site2.xml"]

    def test_merge_writes_a_sheet_per_listing_after_a_summary(self):
        listings = self.merge_listings()
        r = self.run_convert("--merge", "estate.xlsx", *listings)
        self.assertEqual(r.returncode, 1, r.stderr.decode())
        lines = r.stderr.decode().splitlines()
        self.assertEqual(lines[:3], ["site1.xml: 2 elements, 2 rows on sheet site1 → estate.xlsx",
                                     "b/site1.xml: 1 element, 1 row on sheet site1 #2 → estate.xlsx",
                                     "patchsheet-convert: broken.xml: not converted: it is not a "
                                     "patch-state listing (it holds no patch element and gives no "
                                     "entry)"])
        self.assertEqual(lines[3],
                         "patchsheet-convert: folder.xml: not converted: it is a folder, not a listing")
        self.assertTrue(lines[4].startswith("site2.xml: 3 elements, 2 rows on sheet site2 → "),
                        lines[4])
        findings = lines[5:]
        self.assertTrue(findings)
        names = ["Summary", "site1", "site1 #2", "site2"]
        summary = [["listing", "sheet", "elements", "rows", "sheets", "findings"],
                   ["site1.xml", "site1", "2", "2", "1"],
                   ["b/site1.xml", "site1 #2", "1", "1", "1"],
                   ["broken.xml", "", "", "", "", "it is not a patch-state listing (it holds no "
                    "patch element and gives no entry)"],
                   ["folder.xml", "", "", "", "", "it is a folder, not a listing"],
                   ["site2.xml", "site2", "3", "2", "1",
                    "\n".join(f.strip() for f in findings[:3]) +
                    (f"\n… and {len(findings) - 3} more" if len(findings) > 3 else "")],
                   ["Total", "", "6", "5", "3", "2 listings not converted, 1 with findings"]]
        sheets = [window_rows(TRICKY[:2]), window_rows(TRICKY[2:3]), window_rows(TRICKY[3:])]
        import openpyxl
        book = openpyxl.load_workbook(self.path("estate.xlsx"))
        self.assertEqual(book.sheetnames, names)
        self.assertEqual(readback.trimmed(readback.read_xlsx(self.path("estate.xlsx"), 0)[1]),
                         readback.trimmed(summary))
        for i, rows in enumerate(sheets):
            self.assertEqual(readback.trimmed(readback.read_xlsx(self.path("estate.xlsx"), i + 1)[1]),
                             rows)
        self.assertEqual(book.worksheets[0].freeze_panes, "A2")
        if os.access(SOFFICE, os.X_OK):
            with self.subTest("LibreOffice"):
                got_names, got = self.libreoffice_rows(self.path("estate.xlsx"))
                self.assertEqual(got_names, names)
                self.assertEqual(got[1:], sheets)
                self.assertEqual(got[0], readback.trimmed(summary))
        with self.subTest("XML Spreadsheet 2003: the summary last"):
            r = self.run_convert("--merge", "estate.xml", *listings)
            self.assertEqual(r.returncode, 1, r.stderr.decode())
            _, rows, _ = readback.read_xml2003(self.path("estate.xml"), 3)
            self.assertEqual(readback.trimmed(rows), readback.trimmed(summary))
            self.assertEqual(readback.read_xml2003(self.path("estate.xml"), 0)[0],
                             names[1:] + ["Summary"])
        with self.subTest("CSV: a first column names the sheet; no summary"):
            r = self.run_convert("--header", "--merge", "estate.csv", *listings)
            self.assertEqual(r.returncode, 1, r.stderr.decode())
            self.assertEqual(rows_of(self.path("estate.csv"))[0],
                             [["listing", "name", "bulletin"]] +
                             [[name] + row for name, rows in zip(names[1:], sheets) for row in rows])

    def test_a_merge_shows_each_listing_and_its_place_on_a_terminal(self):
        self.write("a.xml", listing(TRICKY[:2]))
        self.write("b.xml", listing(TRICKY[2:]))
        r = subprocess.run(["script", "-qec", f"{PROGRAM} --merge m.xlsx a.xml b.xml", "/dev/null"],
                           cwd=self.dir, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stdout.decode())
        seen = on_terminal(r.stdout)
        for place, name in ((1, "a.xml"), (2, "b.xml")):
            for phase in ("reading", "reducing", "writing"):
                self.assertIn(f"\r\033[K[{place}/2] {name}: {phase}…", seen)
        self.assertTrue(seen.endswith("\r\033[Kb.xml: 3 elements, 3 rows on sheet b → m.xlsx\r\n"),
                        repr(seen[-200:]))

    def test_a_merge_refuses_what_it_would_lose(self):
        self.write("a.xml", listing(TRICKY[:1]))
        self.write("none.xml", "")
        for case, args, said in [
            ("with -o", ["--merge", "m.xlsx", "-o", "x.xlsx", "a.xml"],
             "--merge names its workbook, so it cannot be used with -o or -d"),
            ("with -d", ["--merge", "m.xlsx", "-d", ".", "a.xml"],
             "--merge names its workbook, so it cannot be used with -o or -d"),
            ("xlsx to standard output", ["--merge", "-", "-f", "xlsx", "a.xml"],
             "only CSV can be written to standard output (--merge -)"),
            ("no name", ["--merge=", "a.xml"], "option --merge needs a file name"),
        ]:
            with self.subTest(case):
                r = self.run_convert(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr.decode().splitlines()[0], f"patchsheet-convert: {said}")
        with self.subTest("no listing could be read: nothing written"):
            r = self.run_convert("--merge", "m.xlsx", "none.xml", "gone.xml")
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr.decode().splitlines()[-1],
                             "patchsheet-convert: m.xlsx: not written: no listing could be read")
            self.assertFalse(os.path.exists(self.path("m.xlsx")))
        with self.subTest("an existing workbook needs --replace"):
            self.write("m.xlsx", b"old")
            r = self.run_convert("--merge", "m.xlsx", "a.xml")
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr.decode(),
                             "patchsheet-convert: m.xlsx: not written: m.xlsx exists already; add "
                             "--replace to replace it\n")
            self.assertEqual(self.content("m.xlsx"), b"old")
            r = self.run_convert("--replace", "--merge", "m.xlsx", "a.xml")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(readback.read_xlsx(self.path("m.xlsx"), 1)[1], window_rows(TRICKY[:1]))
        with self.subTest("over a listing of the run"):
            r = self.run_convert("-f", "xlsx", "--merge", "a.xml", "a.xml")
            self.assertEqual(r.returncode, 1)
            self.assertIn("would replace the listing a.xml given in the same run", r.stderr.decode())
            self.assertEqual(self.content("a.xml"), listing(TRICKY[:1]).encode())
        with self.subTest("standard input is named stdin"):
            r = self.run_convert("--merge", "-", "-", stdin=listing(TRICKY[:1]).encode())
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(r.stdout.decode("utf-8-sig"), "stdin,00123 ,1/2 \r\n")

    @posix_only("no shared objects; the .exe's imports are Windows' own case")
    def test_no_qt_and_no_libxlsxwriter_is_loaded_at_start(self):
        # Each costs start-up time that a small listing notices; libxlsxwriter
        # is loaded only for a sheet past a plain zip.
        libraries = subprocess.run(["ldd", CONVERT], capture_output=True, text=True,
                                   check=True).stdout
        for library in ("libQt6Widgets", "libQt6Gui", "libQt6Core", "libX11", "libxcb",
                        "libxlsxwriter", "libcrypto"):
            self.assertNotIn(library, libraries)


@unittest.skipUnless(WINE, "Windows' own cases run under Wine")
class WindowsTest(Files):
    def drive_path(self, name):
        """`name` in the test's folder, as a Windows path on Wine's drive Z:."""
        return "Z:" + self.path(name).replace("/", "\\")

    def lines(self, r):
        return r.stderr.decode().splitlines()

    def test_names_outside_windows_1252_convert(self):
        os.mkdir(self.path("日本語の一覧"))
        for given, out in [("Überprüfung_ķ.xml", "Überprüfung_ķ.xlsx"),
                           ("日本語の一覧\\site.xml", "日本語の一覧\\site.xlsx"),
                           ("日本語の一覧/*.xml", "日本語の一覧/site.xlsx")]:
            with self.subTest(given):
                self.write(given.replace("\\", "/").replace("*", "site"), listing(TRICKY))
                r = self.run_convert("--replace", given)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(r.stderr.decode(), f"{given.replace('*', 'site')}: 5 elements, "
                                 f"5 rows → {out}\n")
                self.assertEqual(rows_of(self.path(out.replace("\\", "/")))[0],
                                 window_rows(TRICKY))
        with self.subTest("a merge's sheet named after one"):
            r = self.run_convert("--merge", "m.xlsx", "Überprüfung_ķ.xml")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(readback.read_xlsx(self.path("m.xlsx"), 1)[0],
                             ["Summary", "Überprüfung_ķ"])

    def test_both_separators_and_drives_name_folders(self):
        os.mkdir(self.path("sub"))
        os.mkdir(self.path("out"))
        self.write("sub/site1.xml", listing(TRICKY))
        out = self.drive_path("out")
        for case, args, said, written in [
            ("beside a listing given with backslashes", ["sub\\site1.xml"], "sub\\site1.xlsx",
             "sub/site1.xlsx"),
            ("beside a listing given with slashes", ["sub/site1.xml"], "sub/site1.xlsx",
             "sub/site1.xlsx"),
            ("-d with a drive", ["-d", out, "sub\\site1.xml"], out + "\\site1.xlsx",
             "out/site1.xlsx"),
            ("-d ending in a backslash", ["-d", out + "\\", "sub/site1.xml"],
             out + "\\site1.xlsx", "out/site1.xlsx"),
            ("-o with a drive", ["-o", out + "\\a.xlsx", "sub/site1.xml"], out + "\\a.xlsx",
             "out/a.xlsx"),
        ]:
            with self.subTest(case):
                r = self.run_convert("--replace", *args)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(self.lines(r)[0].split(" → ")[1], said)
                self.assertEqual(rows_of(self.path(written))[0], window_rows(TRICKY))

    def test_two_spellings_of_one_listing_are_one_file(self):
        self.write("A.xml", listing(TRICKY[:1]))
        os.mkdir(self.path("d1"))
        os.mkdir(self.path("d2"))
        self.write("d1/S.xml", listing(TRICKY[:1]))
        self.write("d2/s.xml", listing(TRICKY[:2]))
        not_converted = "patchsheet-convert: {}: not converted: "
        for case, args, said in [
            ("one workbook for both", ["A.xml", "a.xml"], [
                "A.xml: 1 element, 1 row → A.xlsx",
                not_converted.format("a.xml") + "a.xlsx is the workbook of A.xml given before "
                "it; name them apart with -o or -d"]),
            ("each would replace the other spelling", ["-f", "xml", "A.xml", "a.xml"], [
                not_converted.format("A.xml") + "its workbook A.xml would replace the listing "
                "a.xml given in the same run; name them apart with -o or -d",
                not_converted.format("a.xml") + "its workbook a.xml would replace the listing "
                "A.xml given in the same run; name them apart with -o or -d"]),
            ("a workbook over another listing spelled otherwise",
             ["-f", "xml", "-d", "d2", "d1/S.xml", "d2/s.xml"], [
                 not_converted.format("d1/S.xml") + "its workbook d2\\S.xml would replace the "
                 "listing d2/s.xml given in the same run; name them apart with -o or -d",
                 "d2/s.xml: 2 elements, 2 rows → d2\\s.xml"]),
        ]:
            with self.subTest(case):
                r = self.run_convert("--replace", *args)
                self.assertEqual(r.returncode, 1, r.stderr.decode())
                self.assertEqual(self.lines(r), said)
        self.assertEqual(self.content("A.xml"), listing(TRICKY[:1]).encode())
        self.assertEqual(sorted(os.listdir(self.dir)), ["A.xlsx", "A.xml", "d1", "d2"])
        self.assertEqual(os.listdir(self.path("d2")), ["s.xml"])
        self.assertEqual(rows_of(self.path("d2/s.xml"))[0], window_rows(TRICKY[:2]))

    def test_patterns_in_listings_are_expanded_by_the_program(self):
        os.mkdir(self.path("sub"))
        for name in ("b.xml", "a.xml", "c.xmlx"):
            self.write("sub/" + name, listing(TRICKY[:1]))
        said = ["{0}a.xml: 1 element, 1 row → {0}a.csv", "{0}b.xml: 1 element, 1 row → {0}b.csv"]
        for pattern, folder in [("sub\\*.xml", "sub\\"), ("sub/?.xml", "sub/"),
                                (self.drive_path("sub") + "\\*.XML", self.drive_path("sub") + "\\")]:
            with self.subTest(pattern):
                r = self.run_convert("--replace", "-f", "csv", pattern)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(self.lines(r), [line.format(folder) for line in said])
        self.assertEqual(sorted(os.listdir(self.path("sub"))),
                         ["a.csv", "a.xml", "b.csv", "b.xml", "c.xmlx"])
        nothing = self.drive_path("none") + "\\*.xml"
        with self.subTest("a pattern that matches nothing"):
            r = self.run_convert("--replace", nothing, "sub\\a.xml", "sub\\q*.xml")
            self.assertEqual(r.returncode, 1, r.stderr.decode())
            self.assertEqual(self.lines(r), [
                f"patchsheet-convert: {nothing}: not converted: no file matches it",
                "sub\\a.xml: 1 element, 1 row → sub\\a.xlsx",
                "patchsheet-convert: sub\\q*.xml: not converted: no file matches it"])
        with self.subTest("-o takes a pattern that matches one listing"):
            r = self.run_convert("-o", "one.xlsx", "sub\\b*.xml")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(rows_of(self.path("one.xlsx"))[0], window_rows(TRICKY[:1]))
        with self.subTest("a merge tells it in its summary"):
            r = self.run_convert("--merge", "m.xlsx", "sub\\*.xml", "none*.xml")
            self.assertEqual(r.returncode, 1, r.stderr.decode())
            self.assertEqual(self.lines(r)[2],
                             "patchsheet-convert: none*.xml: not converted: no file matches it")
            summary = readback.trimmed(readback.read_xlsx(self.path("m.xlsx"), 0)[1])
            self.assertEqual(summary[3], ["none*.xml", "", "", "", "", "no file matches it"])

    def test_lines_end_in_crlf_and_standard_output_keeps_its_bytes(self):
        self.write("s.xml", listing(TRICKY[:2]))
        for case, args, out, err in [
            ("plain CSV to standard output", ["--csv-plain", "-o", "-", "s.xml"],
             b"00123 ,1/2 \n=1+1 ,+1 \n", "s.xml: 2 elements, 2 rows → standard output\r\n"),
            ("CSV to standard output", ["-o", "-", "s.xml"],
             b"\xef\xbb\xbf00123 ,1/2 \r\n'=1+1 ,'+1 \r\n",
             "s.xml: 2 elements, 2 rows → standard output\r\n"),
            ("a usage error", [], b"", "patchsheet-convert: no listing given\r\n"
             "Try 'patchsheet-convert --help' for more information.\r\n"),
        ]:
            with self.subTest(case):
                r = subprocess.run([*COMMAND, *args], cwd=self.dir, capture_output=True,
                                   timeout=120)
                self.assertEqual((r.stdout, r.stderr.decode()), (out, err))
        r = subprocess.run([*COMMAND, "--help"], capture_output=True, timeout=120)
        self.assertEqual(r.stdout.count(b"\n"), r.stdout.count(b"\r\n"))
        self.assertIn(b"patchsheet-convert.exe --replace -d C:\\sheets C:\\listings\\*.xml\r\n",
                      r.stdout)

    def on_a_console(self, args, then=None):
        """The converter on a console of its own: Wine makes one of the
        terminal script(1) gives it. `then`, once the output holds it, is
        answered with Enter. Returns what the console showed."""
        command = " ".join([PROGRAM, *[f"'{a}'" for a in args]])
        # Without a question to answer, no input: script(1) may end at once at
        # the end of an input it was given.
        run = subprocess.Popen(["script", "-qec", command, "/dev/null"], cwd=self.dir,
                               stdin=subprocess.DEVNULL if then is None else subprocess.PIPE,
                               stdout=subprocess.PIPE)
        self.addCleanup(run.kill)
        seen = b""
        if then is not None:
            while then not in seen:
                more = run.stdout.read1(4096)
                self.assertTrue(more, seen)
                seen += more
            # Still there, waiting.
            self.assertIsNone(run.poll())
            # Wine's console may drop an Enter that comes before the read
            # does: it is pressed until the program ends.
            for _ in range(120):
                try:
                    run.stdin.write(b"\r")
                    run.stdin.flush()
                    run.wait(timeout=0.5)
                    break
                except (BrokenPipeError, subprocess.TimeoutExpired):
                    pass
        seen += run.communicate(timeout=120)[0]
        self.assertEqual(run.returncode, 0, seen)
        return on_terminal(seen).replace("\r\n", "\n")

    @unittest.skipUnless(shutil.which("script"), "script(1) is not installed")
    def test_a_console_gets_the_characters_and_waits_only_when_started_alone(self):
        self.write("Überprüfung_ķ.xml", listing(TRICKY[:1]))
        with self.subTest("listings alone, as Explorer passes them: it waits for Enter"):
            seen = self.on_a_console(["Überprüfung_ķ.xml"], then=b"Press Enter")
            # Then the console echoes the Enter pressed.
            self.assertTrue(seen.startswith(
                "Überprüfung_ķ.xml: 1 element, 1 row → Überprüfung_ķ.xlsx\n"
                "Press Enter to close this window.\n"), seen)
        with self.subTest("with an option it never waits"):
            seen = self.on_a_console(["--replace", "Überprüfung_ķ.xml"])
            self.assertEqual(seen, "Überprüfung_ķ.xml: 1 element, 1 row → Überprüfung_ķ.xlsx\n")

    def test_never_waits_for_enter_without_a_console_of_its_own(self):
        # Listings alone, as Explorer passes them; standard input is no console.
        self.write("s.xml", listing(TRICKY[:1]))
        for args, status in (["s.xml"], 0), ([], 2):
            with self.subTest(args=args):
                r = subprocess.run([*COMMAND, *args], cwd=self.dir, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=120)
                self.assertEqual(r.returncode, status, r.stderr.decode())
                self.assertNotIn(b"Press Enter", r.stdout + r.stderr)

    def test_the_exe_needs_no_dll_beyond_windows_own(self):
        objdump = shutil.which("x86_64-w64-mingw32-objdump")
        if objdump is None:
            self.skipTest("x86_64-w64-mingw32-objdump is not installed")
        dlls = re.findall(r"DLL Name: (\S+)", subprocess.run(
            [objdump, "-p", CONVERT], capture_output=True, text=True, check=True).stdout)
        self.assertIn("KERNEL32.dll", dlls)
        for dll in dlls:
            self.assertNotRegex(dll.lower(), r"^(libstdc\+\+|libgcc|libwinpthread|zlib|libz)")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
