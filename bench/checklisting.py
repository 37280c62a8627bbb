"""LISTING WORKBOOK.xlsx: does the workbook hold every patch of a generated listing, in order?

Walks the listing (as patchsheet-genlisting writes it: one <Patch name=…
bulletin=…/> a line) and every sheet of the workbook at once, each as a
stream, so that neither need fit in memory: the listing through a memory
map, each sheet part through Python's zipfile and an incremental XML parse.
Row n of the workbook, counted across its sheets in order, must hold patch
n's name and bulletin each with the blank that follows it in the listing,
and nothing else. Prints one line and exits 0 on a match, 1 otherwise.
"""
import mmap
import posixpath
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PKG_REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
PATCH = re.compile(rb'<Patch name="([^"]*)"[^>]*? bulletin="([^"]*)"')
OFFICE_ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")
CELL = re.compile(r"([A-Z]+)(\d+)$")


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


def patches(path):
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
        for match in PATCH.finditer(m):
            yield (match.group(1).decode() + " ", match.group(2).decode() + " ")


def sheet_parts(book):
    """The sheet parts in the workbook's order."""
    workbook = ET.fromstring(book.read("xl/workbook.xml"))
    rels = ET.fromstring(book.read("xl/_rels/workbook.xml.rels"))
    target = {r.get("Id"): r.get("Target") for r in rels.iter(PKG_REL + "Relationship")}
    for sheet in workbook.iter(MAIN + "sheet"):
        yield sheet.get("name"), posixpath.normpath("xl/" + target[sheet.get(REL + "id")])


def rows(book):
    """(sheet name, row number, cells) of every row of every sheet, in order."""
    for name, part in sheet_parts(book):
        with book.open(part) as stream:
            parent = None
            for event, elem in ET.iterparse(stream, events=("start", "end")):
                if event == "start":
                    if elem.tag == MAIN + "sheetData":
                        parent = elem
                    continue
                if elem.tag != MAIN + "row":
                    continue
                cells = []
                column = 0
                for c in elem.iter(MAIN + "c"):
                    # A cell without a reference is the one after the cell before it.
                    ref = c.get("r")
                    column = column_number(CELL.match(ref).group(1)) if ref else column + 1
                    text = "".join(t.text or "" for t in c.iter(MAIN + "t"))
                    cells.append((column_letters(column),
                                  OFFICE_ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)))
                yield name, int(elem.get("r")), cells
                parent.remove(elem)  # keeps the parse in constant memory


def main(listing, workbook):
    count = 0
    sheets = set()
    with zipfile.ZipFile(workbook) as book:
        expected = patches(listing)
        last = (None, 0)
        for name, number, cells in rows(book):
            sheets.add(name)
            want = next(expected, None)
            where = f"{name}!row {number}"
            if want is None:
                print(f"MISMATCH {workbook}: {where}: a row past the listing's last patch")
                return 1
            previous = last[1] if last[0] == name else 0
            if number != previous + 1:
                print(f"MISMATCH {workbook}: {where} follows row {previous} of its sheet")
                return 1
            if cells != [("A", want[0]), ("B", want[1])]:
                print(f"MISMATCH {workbook}: {where} (patch {count + 1}): expected "
                      f"{want[0][:60]!r}…, {want[1][:60]!r}…, found {str(cells)[:160]}")
                return 1
            last = (name, number)
            count += 1
        if next(expected, None) is not None:
            print(f"MISMATCH {workbook}: {count} rows, but the listing has more patches")
            return 1
    print(f"match {workbook}: {count} rows in {len(sheets)} sheets")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
