#!/usr/bin/python3
"""Entries past a sheet's last row, at the real limit, through the whole program path.

Usage: lastrow.py <patchsheet-genlisting> <patchsheet-pipeline> <patchsheet-convert>

A listing of 1,048,580 patches goes through LoadText, Parse, Export and the
close with save (Form1 and the built-in application, as patchsheet-pipeline
runs them) into an .xlsx. Its sheets are read back with Python's zip and
streaming XML parser (openpyxl would take minutes over a million rows): Sheet1
holds rows 1 to 1,048,576, Sheet2 the last four, every entry once, in order.
patchsheet-convert writes the same file, and a CSV of every row, in order.
"""
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

GENLISTING = os.path.abspath(sys.argv[1])
PIPELINE = os.path.abspath(sys.argv[2])
CONVERT = os.path.abspath(sys.argv[3])
LAST_ROW = 1_048_576
PATCHES = LAST_ROW + 4
MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
RELATIONSHIP = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
PACKAGE_RELATIONSHIP = "{http://schemas.openxmlformats.org/package/2006/relationships}"
ENTRY = re.compile(rb'<Patch name="([^"]*)" guid="[^"]*" guid_bulletin="[^"]*" bulletin="([^"]*)"')


def column_number(letters):
    """A column's number from its letters: A is 1, AA is 27."""
    number = 0
    for letter in letters:
        number = number * 26 + ord(letter) - ord("A") + 1
    return number


def column_letters(number):
    """A column's letters from its number."""
    letters = ""
    while number:
        number, rest = divmod(number - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


def sheets_of(path):
    """(name, part) of each sheet, in the workbook's order."""
    with zipfile.ZipFile(path) as package:
        book = ET.fromstring(package.read("xl/workbook.xml"))
        links = ET.fromstring(package.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in links.iter(PACKAGE_RELATIONSHIP + "Relationship")}
    return [(s.get("name"), "xl/" + targets[s.get(RELATIONSHIP)].lstrip("/").removeprefix("xl/"))
            for s in book.iter(MAIN + "sheet")]


def rows_of(path, part):
    """(row number, column A, column B) of each row of the sheet part, streamed."""
    with zipfile.ZipFile(path) as package, package.open(part) as xml:
        for _, element in ET.iterparse(xml):
            if element.tag != MAIN + "row":
                continue
            cells = {}
            column = 0
            for cell in element.iter(MAIN + "c"):
                # A cell without a reference is the one after the cell before it.
                ref = cell.get("r")
                column = column_number(re.sub(r"\d+", "", ref)) if ref else column + 1
                cells[column_letters(column)] = "".join(t.text or "" for t in cell.iter(MAIN + "t"))
            yield int(element.get("r")), cells.get("A", ""), cells.get("B", "")
            element.clear()


class LastRowTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lastrow-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def test_every_entry_past_the_last_row_goes_on_in_sheet2_in_order(self):
        listing = os.path.join(self.dir, "listing.xml")
        with open(listing, "wb") as out:
            subprocess.run([GENLISTING, str(PATCHES)], stdout=out, check=True, timeout=120)
        with open(listing, "rb") as f:
            # The window keeps the blank that follows each value in the listing.
            expected = [(n.decode() + " ", b.decode() + " ") for n, b in ENTRY.findall(f.read())]
        self.assertEqual(len(expected), PATCHES)

        book = os.path.join(self.dir, "book.xlsx")
        # Zip entries carry the time of the save: one fixed time makes the two files comparable.
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SOURCE_DATE_EPOCH="1700000000")
        r = subprocess.run([PIPELINE, listing, book], env=env, capture_output=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertNotIn("message", r.stderr.decode(), "the export is silent")

        sheets = sheets_of(book)
        self.assertEqual([name for name, _ in sheets], ["Sheet1", "Sheet2"])
        at = 0
        for (name, part), count in zip(sheets, (LAST_ROW, PATCHES - LAST_ROW)):
            with self.subTest(name):
                seen = 0
                for number, a, b in rows_of(book, part):
                    seen += 1
                    self.assertEqual(number, seen, f"{name}: a row left out before {number}")
                    self.assertEqual((a, b), expected[at], f"{name}, row {number}")
                    at += 1
                self.assertEqual(seen, count)
        self.assertEqual(at, PATCHES)

        with self.subTest("the converter"):
            r = subprocess.run([CONVERT, "-o", "converted.xlsx", "listing.xml"], cwd=self.dir,
                               env=env, capture_output=True, timeout=300)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(r.stderr.decode(), f"listing.xml: {PATCHES} elements, {PATCHES} rows "
                                                "on 2 sheets → converted.xlsx\n")
            with open(book, "rb") as window, open(self.path("converted.xlsx"), "rb") as converted:
                self.assertTrue(window.read() == converted.read(), "the workbooks differ")
            r = subprocess.run([CONVERT, "-f", "csv", "listing.xml"], cwd=self.dir,
                               capture_output=True, timeout=300)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(r.stderr.decode(),
                             f"listing.xml: {PATCHES} elements, {PATCHES} rows → listing.csv\n")
            with open(self.path("listing.csv"), newline="", encoding="utf-8-sig") as f:
                self.assertTrue([tuple(row) for row in csv.reader(f)] == expected,
                                "the CSV rows differ")

    def path(self, name):
        return os.path.join(self.dir, name)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
