#!/usr/bin/python3
"""CHANGELOG.md and the Debian changelog tell the same versions, dates and changes,
and the AppStream metainfo the same releases.

Usage: changelog_test.py <CHANGELOG.md> <data/changelog> <metainfo.xml>
"""
import email.utils
import re
import sys
import unittest
import xml.etree.ElementTree as ET

MARKDOWN, DEBIAN, METAINFO = sys.argv[1:4]


def items(lines, bullet, indent):
    """The items of a list, each rejoined into one line of words."""
    out = []
    for line in lines:
        if line.startswith(bullet):
            out.append(line[len(bullet):].split())
        elif line.startswith(indent) and line.strip() and out:
            out[-1] += line.split()
        elif line.strip():
            raise AssertionError(f"not part of an item: {line!r}")
    return [" ".join(words) for words in out]


def markdown_versions(text):
    """(version, date, items) for each "## VERSION (YYYY-MM-DD)" section."""
    sections = re.split(r"^## ", text, flags=re.M)[1:]
    versions = []
    for section in sections:
        head, *body = section.splitlines()
        m = re.fullmatch(r"(\S+) \((\d{4}-\d{2}-\d{2})\)", head)
        if not m:
            raise AssertionError(f"a version heading reads {head!r}")
        versions.append((m[1], m[2], items(body, "- ", "  ")))
    return versions


def debian_versions(text):
    """(upstream version, date, items) for each entry, its Debian revision dropped."""
    entries = re.findall(r"^patchsheet \(([^)]+)\) [^\n]*\n(.*?)^ -- [^\n]*>  ([^\n]+)$", text,
                         flags=re.M | re.S)
    if not entries:
        raise AssertionError("no entry")
    return [(version.rsplit("-", 1)[0],
             email.utils.parsedate_to_datetime(date).date().isoformat(),
             items(body.splitlines(), "  * ", "    "))
            for version, body, date in entries]


class ChangelogTest(unittest.TestCase):
    def test_each_version_says_the_same_in_both(self):
        with open(MARKDOWN, encoding="utf-8") as f:
            markdown = markdown_versions(f.read())
        with open(DEBIAN, encoding="utf-8") as f:
            debian = debian_versions(f.read())
        self.assertEqual(debian, markdown)

    def test_the_metainfo_lists_the_same_releases(self):
        with open(MARKDOWN, encoding="utf-8") as f:
            markdown = [(version, date) for version, date, _ in markdown_versions(f.read())]
        releases = [(r.get("version"), r.get("date"))
                    for r in ET.parse(METAINFO).getroot().iter("release")]
        self.assertEqual(releases, markdown)

    def test_newest_first(self):
        with open(MARKDOWN, encoding="utf-8") as f:
            dates = [date for _, date, _ in markdown_versions(f.read())]
        self.assertEqual(dates, sorted(dates, reverse=True))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
