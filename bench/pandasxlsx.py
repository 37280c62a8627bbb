"""LISTING OUTPUT.xlsx: the patch names and bulletins through pandas read_xml and to_excel.

The shortest Python program for the same job, for the comparison.
"""
import sys

import pandas


def main(listing, output):
    frame = pandas.read_xml(listing, xpath="//Patch")
    frame[["name", "bulletin"]].to_excel(output, sheet_name="Sheet1", header=False, index=False)


if __name__ == "__main__":
    main(*sys.argv[1:3])
