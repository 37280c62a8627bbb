"""REFERENCE.xlsx OUTPUT [--exact]: does OUTPUT hold the reference's rows, row for row?

OUTPUT is an .xlsx workbook (read with openpyxl) or a .csv file. The reference is
the floor program's workbook, whose cells keep the blank that followed each
value in the listing, as the pipeline's do; the other tools give bare values,
so one trailing blank is dropped from the reference unless --exact is given.
Prints one line and exits 0 on a match, 1 otherwise.
"""
import csv
import sys

import openpyxl


def xlsx_rows(path):
    book = openpyxl.load_workbook(path, read_only=True)
    sheet = book["Sheet1"]
    for row in sheet.iter_rows(values_only=True):
        yield tuple("" if v is None else str(v) for v in row[:2])
    book.close()


def csv_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.reader(f):
            yield tuple(row[:2])


def rows_of(path):
    return csv_rows(path) if path.endswith(".csv") else xlsx_rows(path)


def main(reference, output, exact):
    trim = (lambda s: s) if exact else (lambda s: s[:-1] if s.endswith(" ") else s)
    count = 0
    expected_rows = rows_of(reference)
    actual_rows = rows_of(output)
    while True:
        expected = next(expected_rows, None)
        actual = next(actual_rows, None)
        if expected is None and actual is None:
            break
        if expected is not None:
            expected = tuple(trim(v) for v in expected)
        if expected != actual:
            print(f"MISMATCH {output}: row {count + 1}: expected {expected!r}, found {actual!r}")
            return 1
        count += 1
    print(f"match {output}: {count} rows")
    return 0


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--exact"]
    sys.exit(main(args[0], args[1], "--exact" in sys.argv[1:]))
