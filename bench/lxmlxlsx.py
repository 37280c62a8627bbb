"""LISTING OUTPUT.xlsx: the patch names and bulletins through lxml iterparse and XlsxWriter.

A reasonable Python program for the same job, for the comparison: streams the
listing, keeps no element once read, and writes in XlsxWriter's constant-memory mode.
"""
import sys

import xlsxwriter
from lxml import etree


def main(listing, output):
    book = xlsxwriter.Workbook(output, {"constant_memory": True})
    sheet = book.add_worksheet("Sheet1")
    row = 0
    for _, patch in etree.iterparse(listing, events=("end",), tag="Patch"):
        sheet.write_string(row, 0, patch.get("name"))
        sheet.write_string(row, 1, patch.get("bulletin"))
        row += 1
        patch.clear()
        while patch.getprevious() is not None:
            del patch.getparent()[0]
    book.close()


if __name__ == "__main__":
    main(*sys.argv[1:3])
