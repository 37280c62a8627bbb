#!/usr/bin/env bash
# Saves on a file system of one kind, mounted here for the test and unmounted
# in a trap, through the converter and through the window's save (fault_saver,
# which replaces the listing it is given):
# - tmpfs, ext4: a replaced file keeps its owner, group, mode, access ACL and
#   user.* and security.* attributes, as getfacl and getfattr read them;
# - vfat through FUSE (no chmod, chown, links, O_TMPFILE or no-replace
#   rename): new files and replaced ones are saved all the same.
# Nothing is left beside the files either way. Skipped, with the reason, where
# this kind cannot be mounted.
# Usage: filesystems.sh <tmpfs|ext4|vfat> <patchsheet-convert> <fault_saver>
set -euo pipefail
kind="$1"
convert="$2"
saver="$3"

work="$(mktemp -d)"
disk="$work/disk"
mkdir "$disk"
cleanup() {
  if mountpoint -q "$disk"; then
    if [[ "$kind" == vfat ]]; then
      fusermount -u "$disk" 2>/dev/null || umount -l "$disk"
    else
      umount -l "$disk"
    fi
  fi
  rm -rf "$work"
}
trap cleanup EXIT
skip() {
  echo "filesystems: skipped on $kind: $*"
  exit 0
}
fail() {
  echo "filesystems ($kind): $*" >&2
  exit 1
}
need() {
  command -v "$1" >/dev/null || skip "$1 is not installed (package $2)"
}

case "$kind" in
tmpfs)
  why="$(mount -t tmpfs -o size=8m tmpfs "$disk" 2>&1)" || skip "no tmpfs can be mounted here: $why"
  ;;
ext4)
  need mkfs.ext4 e2fsprogs
  truncate -s 16M "$work/ext4.img"
  mkfs.ext4 -q -F "$work/ext4.img"
  why="$(mount -o loop "$work/ext4.img" "$disk" 2>&1)" || skip "no ext4 image can be mounted here: $why"
  ;;
vfat)
  [[ -e /dev/fuse ]] || skip "/dev/fuse is absent, so no FUSE file system can be mounted"
  need mkfs.vfat dosfstools
  need fusefat fusefat
  truncate -s 16M "$work/vfat.img"
  mkfs.vfat "$work/vfat.img" >/dev/null
  fusefat -o rw+ "$work/vfat.img" "$disk" >"$work/fusefat.log" 2>&1 ||
    skip "fusefat cannot mount here: $(tail -n1 "$work/fusefat.log")"
  mountpoint -q "$disk" || skip "fusefat did not mount the image"
  ;;
*)
  fail "no such kind"
  ;;
esac

listing() {
  {
    printf '<BMSSpecialImport>\r\n<PTMPatchStates version="1.0" count="3">\r\n'
    for i in 1 2 3; do
      printf '<Patch name="KB%s" guid="g" guid_bulletin="h" bulletin="MS-%s" state="s"/>\r\n' "$i" "$i"
    done
    printf '</PTMPatchStates>\r\n</BMSSpecialImport>\r\n'
  } >"$1"
}
# The workbook's cells as openpyxl, or Python's XML parser, reads them.
cells() {
  /usr/bin/python3 - "$1" <<'EOF'
import sys, xml.etree.ElementTree as ET
path = sys.argv[1]
if path.endswith(".xml"):
    ns = "{urn:schemas-microsoft-com:office:spreadsheet}"
    rows = [[d.text for d in r.iter(ns + "Data")] for r in ET.parse(path).iter(ns + "Row")]
elif path.endswith(".csv"):
    import csv
    rows = list(csv.reader(open(path, encoding="utf-8-sig")))
else:
    import openpyxl
    rows = [list(r) for r in openpyxl.load_workbook(path).worksheets[0].values]
print([[c.strip() for c in r] for r in rows])
EOF
}
expected="[['KB1', 'MS-1'], ['KB2', 'MS-2'], ['KB3', 'MS-3']]"
window_save() {
  "$saver" "$1" >"$work/saver.log" 2>&1 || fail "the window's save ended badly: $(cat "$work/saver.log")"
}
# Only the files named are on the disk: no temporary, no hidden folder.
only() {
  local left
  left="$(cd "$disk" && ls -A | { grep -vx lost+found || true; } | sort | xargs)"
  [[ "$left" == "$*" ]] || fail "on the disk: $left; expected: $*"
}

listing "$work/listing.xml"
if [[ "$kind" == vfat ]]; then
  "$convert" -o "$disk/new.xlsx" "$work/listing.xml" >/dev/null 2>&1 ||
    fail "a new workbook could not be saved"
  [[ "$(cells "$disk/new.xlsx")" == "$expected" ]] || fail "the new workbook reads otherwise"
  said="$("$convert" -o "$disk/new.xlsx" "$work/listing.xml" 2>&1)" &&
    fail "an existing workbook was replaced without --replace"
  [[ "$said" == *"exists already; add --replace to replace it" ]] || fail "said: $said"
  "$convert" --replace -o "$disk/new.xlsx" "$work/listing.xml" >/dev/null 2>&1 ||
    fail "a workbook could not be replaced"
  [[ "$(cells "$disk/new.xlsx")" == "$expected" ]] || fail "the replaced workbook reads otherwise"
  PATCHSHEET_NAMED_TEMPORARY=1 "$convert" -o "$disk/named.csv" "$work/listing.xml" >/dev/null 2>&1 ||
    fail "a new workbook written under a name could not be saved"
  [[ "$(cells "$disk/named.csv")" == "$expected" ]] || fail "named.csv reads otherwise"
  listing "$disk/listing.xml"
  window_save "$disk/listing.xml"
  [[ "$(cells "$disk/listing.xml")" == "$expected" ]] ||
    fail "the window did not replace the listing: $(cat "$work/saver.log")"
  only listing.xml named.csv new.xlsx
  echo "filesystems: vfat through FUSE: new and replaced workbooks saved through both"
  exit 0
fi

need setfacl acl
need getfattr attr
# A file whose named user may write and whose owning group may only read.
restricted() {
  listing "$1"
  chown nobody:nogroup "$1"
  setfacl -m u:4321:rw-,g::r--,m::rw-,o::--- "$1"
  setfattr -n user.origin -v "site 7" "$1"
  setfattr -n security.patchsheet -v kept "$1"
}
who_may_read() {
  stat -c '%U:%G %a' "$1"
  getfacl -cnp "$1"
  getfattr --absolute-names -d -m '^(user|security)\.' "$1" | { grep -v '^#' || true; } | sort
}
for case in "converter xlsx" "converter csv named" "window xml"; do
  read -r via format named <<<"$case"
  target="$disk/book.$format"
  restricted "$target"
  before="$(who_may_read "$target")"
  [[ "$before" == *"user:4321:rw-"* && "$before" == *"user.origin"* ]] ||
    fail "setfacl and setfattr did not take: $before"
  if [[ "$via" == window ]]; then
    window_save "$target"
  else
    PATCHSHEET_NAMED_TEMPORARY="${named:+1}" "$convert" --replace -o "$target" \
      "$work/listing.xml" >/dev/null 2>&1 || fail "$case: not converted"
  fi
  [[ "$(cells "$target")" == "$expected" ]] || fail "$case: the workbook reads otherwise"
  after="$(who_may_read "$target")"
  [[ "$after" == "$before" ]] || fail "$case: before
$before
after
$after"
  rm "$target"
  only
done
echo "filesystems: $kind: owner, mode, ACL and attributes kept through the converter and the window"
