#!/usr/bin/python3
"""Reads a workbook back with an independent reader and prints it as JSON.

Usage: readback.py [--libreoffice] <file> [<sheet index, from 0>]

.xlsx through openpyxl, .xml (XML Spreadsheet 2003) through Python's XML
parser, .csv through Python's csv module. Prints {"sheets": [...], "rows":
[[...], ...], "all_text": bool} for the sheet asked for, else the first; empty cells are "", and
trailing empty cells and rows are left out. For .xlsx, Office's _xHHHH_
escapes are undone, as Excel does when it reads the file.

With --libreoffice, LibreOffice headless (a profile of its own) opens the
file and saves its first sheet as CSV, which Python's csv module then reads:
the cells exactly as LibreOffice holds them. "sheets" is then empty.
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
SOFFICE = "/usr/lib/libreoffice/program/soffice"
# Comma, double quote, UTF-8, from line 1; on export no text quoted unless it must be.
CSV_OPTIONS = "44,34,76,1,,0,false,true"
OFFICE_ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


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
    with open(path, newline="", encoding="utf-8-sig") as f:
        return [], list(csv.reader(f)), True


def read_with_libreoffice(path):
    work = tempfile.mkdtemp(prefix="readback-office-")
    try:
        # A copy under a plain name: the CSV LibreOffice writes is named after it.
        source = os.path.join(work, "book" + os.path.splitext(path)[1].lower())
        shutil.copyfile(path, source)
        command = [SOFFICE, "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                   "--headless", "--norestore"]
        if source.endswith(".csv"):
            # Every column as text, as a CSV holds it; nothing detected as a number.
            command.append("--infilter=CSV:44,34,76,1,1/2/2/2,0,true,false")
        out = os.path.join(work, "out")
        command += ["--convert-to", "csv:Text - txt - csv (StarCalc):" + CSV_OPTIONS,
                    "--outdir", out, source]
        subprocess.run(command, capture_output=True, timeout=240, check=True)
        with open(os.path.join(out, "book.csv"), newline="", encoding="utf-8") as f:
            return [], list(csv.reader(f)), True
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = sys.argv[1:]
    office = args[:1] == ["--libreoffice"]
    if office:
        args = args[1:]
    path = args[0]
    index = int(args[1]) if len(args) > 1 else 0
    lower = path.lower()
    if office:
        names, rows, all_text = read_with_libreoffice(path)
    elif lower.endswith(".xml"):
        names, rows, all_text = read_xml2003(path, index)
    elif lower.endswith(".csv"):
        names, rows, all_text = read_csv(path)
    else:
        names, rows, all_text = read_xlsx(path, index)
    json.dump({"sheets": names, "rows": trimmed(rows), "all_text": all_text}, sys.stdout)


if __name__ == "__main__":
    main()
