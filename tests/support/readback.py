#!/usr/bin/python3
"""Reads a workbook back with an independent reader and prints it as JSON.

Usage: readback.py <file> [<sheet index, from 0>]
       readback.py --libreoffice <file>

.xlsx through openpyxl, .xml (XML Spreadsheet 2003) through Python's XML
parser, .csv through Python's csv module. Prints {"sheets": [...], "rows":
[[...], ...], "all_text": bool} for the sheet asked for, else the first; empty cells are "", and
trailing empty cells and rows are left out. For .xlsx, Office's _xHHHH_
escapes are undone, as Excel does when it reads the file, and _XHHHH_ too, as
SheetJS does.

With --libreoffice, LibreOffice headless (a profile of its own) converts every
sheet of an .xlsx or .xml workbook (or the one of a .csv file, every column
read as text) to CSV, and {"sheets": [...], "rows": [[[...], ...], ...]} gives
the rows of each sheet, in the workbook's order: the cells exactly as
LibreOffice holds them.
"""
import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SS = "{urn:schemas-microsoft-com:office:spreadsheet}"
OFFICE_ESCAPE = re.compile(r"_[xX]([0-9A-Fa-f]{4})_")


def trimmed(rows):
    rows = [list(r) for r in rows]
    for r in rows:
        while r and r[-1] == "":
            r.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows


def read_xlsx(path, index):
    import openpyxl

    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[index]
    rows, all_text = [], True
    for row in sheet.iter_rows():
        out = []
        for cell in row:
            if cell.value is None:
                out.append("")
                continue
            all_text = all_text and cell.data_type == "s" and isinstance(cell.value, str)
            out.append(OFFICE_ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), str(cell.value)))
        rows.append(out)
    return book.sheetnames, rows, all_text


def read_xml2003(path, sheet_index):
    root = ET.parse(path).getroot()
    if root.tag != SS + "Workbook":
        raise ValueError("not an XML Spreadsheet 2003 workbook: " + root.tag)
    sheets = root.findall(SS + "Worksheet")
    names = [s.get(SS + "Name") for s in sheets]
    rows, all_text = [], True
    for row in sheets[sheet_index].find(SS + "Table").findall(SS + "Row"):
        index = row.get(SS + "Index")
        if index is not None:
            rows.extend([] for _ in range(int(index) - 1 - len(rows)))
        out = []
        for cell in row.findall(SS + "Cell"):
            index = cell.get(SS + "Index")
            if index is not None:
                out.extend("" for _ in range(int(index) - 1 - len(out)))
            data = cell.find(SS + "Data")
            if data is None:
                out.append("")
                continue
            all_text = all_text and data.get(SS + "Type") == "String"
            out.append(data.text or "")
        rows.append(out)
    return names, rows, all_text


def read_csv(path):
    csv.field_size_limit(sys.maxsize)  # a cell may be longer than the module's default
    with open(path, newline="", encoding="utf-8-sig") as f:
        return [], list(csv.reader(f)), True


SOFFICE = "/usr/lib/libreoffice/program/soffice"
# Comma, double quote, UTF-8, from line 1, every cell as text, and every sheet
# into a file of its own, <name>-<sheet>.csv.
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"


def read_through_libreoffice(path):
    lower = path.lower()
    if lower.endswith(".csv"):
        names = ["book"]
    else:
        names = (read_xml2003(path, 0) if lower.endswith(".xml") else read_xlsx(path, 0))[0]
    work = tempfile.mkdtemp(prefix="readback-office-")
    try:
        # A name of its own, so LibreOffice reads it by content, not by extension.
        source = os.path.join(work, "book" + os.path.splitext(lower)[1])
        shutil.copyfile(path, source)
        command = [SOFFICE, "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                   "--headless", "--norestore"]
        if source.endswith(".csv"):
            # Every column as text, as a CSV holds it; nothing detected as a number.
            command.append("--infilter=CSV:44,34,76,1,1/2/2/2,0,true,false")
        command += ["--convert-to", CSV_FILTER, "--outdir", os.path.join(work, "out"), source]
        subprocess.run(command, capture_output=True, timeout=240, check=True)
        sheets = []
        for name in names:
            out = os.path.join(work, "out", "book-" + name + ".csv")
            if len(names) == 1 and not os.path.exists(out):
                out = os.path.join(work, "out", "book.csv")
            with open(out, newline="", encoding="utf-8") as f:
                sheets.append(trimmed(csv.reader(f)))
        return names, sheets
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if sys.argv[1] == "--libreoffice":
        names, sheets = read_through_libreoffice(sys.argv[2])
        json.dump({"sheets": names, "rows": sheets}, sys.stdout)
        return
    path = sys.argv[1]
    index = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    lower = path.lower()
    if lower.endswith(".xml"):
        names, rows, all_text = read_xml2003(path, index)
    elif lower.endswith(".csv"):
        names, rows, all_text = read_csv(path)
    else:
        names, rows, all_text = read_xlsx(path, index)
    json.dump({"sheets": names, "rows": trimmed(rows), "all_text": all_text}, sys.stdout)


if __name__ == "__main__":
    main()
