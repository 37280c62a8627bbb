#!/usr/bin/env bash
# Checks an installed patchsheet tree: the files a desktop expects, where it
# expects them, and nothing that points back into a build folder.
# Usage: check-tree.sh <prefix dir> <libdir relative to prefix> [backend file name]
set -euo pipefail
prefix="$1"
libdir="$2"
backend="${3:-}"

fail() {
  echo "check-tree: $*" >&2
  exit 1
}

program="$prefix/bin/patchsheet"
converter="$prefix/bin/patchsheet-convert"
completion="$prefix/share/bash-completion/completions/patchsheet-convert"
desktop="$prefix/share/applications/io.github.patchsheet.desktop"
metainfo="$prefix/share/metainfo/io.github.patchsheet.metainfo.xml"
svg="$prefix/share/icons/hicolor/scalable/apps/patchsheet.svg"
png="$prefix/share/icons/hicolor/48x48/apps/patchsheet.png"
copyright="$prefix/share/doc/patchsheet/copyright"
changelog="$prefix/share/doc/patchsheet/changelog.Debian.gz"
overrides="$prefix/share/lintian/overrides/patchsheet"
mimetype="$prefix/share/mime/packages/io.github.patchsheet.xml"

[[ -x "$program" ]] || fail "no program at $program"
[[ -x "$converter" ]] || fail "no converter at $converter"
for f in "$desktop" "$metainfo" "$svg" "$png" "$completion" "$copyright" "$changelog" "$overrides" \
  "$mimetype"; do
  [[ -s "$f" ]] || fail "missing or empty: $f"
done
grep -q "MIT License" "$copyright" || fail "$copyright does not hold the MIT licence"

if [[ -n "$backend" ]]; then
  [[ -f "$prefix/$libdir/patchsheet/$backend" ]] ||
    fail "LibreOffice backend not at $prefix/$libdir/patchsheet/$backend"
fi

# Each program has its man page, which renders without a warning.
for page in patchsheet patchsheet-convert; do
  man="$prefix/share/man/man1/$page.1.gz"
  [[ -s "$man" ]] || fail "missing or empty: $man"
  warnings="$(MANWIDTH=80 man --warnings -E UTF-8 -l "$man" 2>&1 >/dev/null)"
  [[ -z "$warnings" ]] || fail "$page(1) renders with warnings: $warnings"
done
# The completion offers the converter's options and the format's values, however
# the words come: "--format=" split at "=" (bash's default) or whole, after a cluster.
completes() {
  # shellcheck disable=SC1090,SC2016
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _patchsheet_convert; echo "${COMPREPLY[*]}"' _ "$completion" patchsheet-convert "$@"
}
while IFS='|' read -r typed expected; do
  read -ra typed <<<"$typed"
  [[ "${typed[-1]}" == "''" ]] && typed[-1]=""
  words="$(completes "${typed[@]}")"
  [[ "$words" == "$expected" ]] || fail "bash completion of '${typed[*]}' gives '$words', not '$expected'"
done <<'CASES'
--re|--replace
--cs|--csv-plain
-|-o --output -d --output-dir -f --format --replace --trim --csv-plain --columns --header --merge -q --quiet -h --help -V --version
--columns name,bu|name,bulletin
--columns=st|--columns=state
-f ''|xlsx xml csv
-qf ''|xlsx xml csv
-qf c|csv
-qfc|-qfcsv
--format = x|xlsx xml
--format =|xlsx xml csv
--format=c|--format=csv
CASES

# The menu entry must start the installed program by name with the file it is
# given, offer it for patch-state listings alone (not for every XML file) and
# name the installed icon; the metainfo must point at this entry.
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
grep -qx 'Name=Parse XML File' "$desktop" || fail "desktop entry is not named 'Parse XML File'"
grep -qx 'Exec=patchsheet %f' "$desktop" || fail "desktop entry does not run 'patchsheet %f'"
grep -qx 'MimeType=application/x-patchsheet-listing;' "$desktop" ||
  fail "desktop entry does not offer itself for patch-state listings alone"
# The file type compiles into a database of its own.
mimecheck="$(mktemp -d)"
mkdir -p "$mimecheck/mime/packages"
cp "$mimetype" "$mimecheck/mime/packages/"
errors="$(XDG_DATA_DIRS="$mimecheck" update-mime-database "$mimecheck/mime" 2>&1)" ||
  errors="${errors:-update-mime-database failed}"
rm -rf "$mimecheck"
[[ -z "$errors" ]] || fail "the listing's file type does not compile: $errors"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[[ "$(basename "$png" .png)" == "$icon" && "$(basename "$svg" .svg)" == "$icon" ]] ||
  fail "desktop entry names icon '$icon', installed icons do not match"
grep -q '^Categories=.*Spreadsheet;' "$desktop" &&
  fail "desktop entry calls patchsheet a spreadsheet program"
for category in Office; do
  grep -q "^Categories=\(.*;\)\?$category;" "$desktop" || fail "desktop entry lacks category $category"
done
# One main category, or a menu may show the entry under each.
main="$(sed -n 's/^Categories=//p' "$desktop" | tr ';' '\n' | grep -cxE \
  'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility')"
[[ "$main" == 1 ]] || fail "desktop entry names $main main categories"

appstreamcli validate --no-net "$metainfo" || fail "metainfo does not validate"
# The entry's file is named by the application's id, which the metainfo launches.
grep -q '<launchable type="desktop-id">io.github.patchsheet.desktop</launchable>' "$metainfo" ||
  fail "metainfo does not launch io.github.patchsheet.desktop"

# A PNG's width and height are the two big-endian words after the IHDR tag.
size="$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')"
[[ "$size" == "0 0 0 48 0 0 0 48" ]] || fail "48 px icon has the wrong size (bytes: $size)"
grep -q '<svg' "$svg" || fail "scalable icon is not an SVG"

# The program finds its libraries the way the system does; the backend may add
# only system folders (LibreOffice's own) or paths relative to itself.
for binary in "$program" "$converter"; do
  if readelf -d "$binary" | grep -Eq '\((RPATH|RUNPATH)\)'; then
    fail "$binary carries a library search path"
  fi
done
# The converter runs where there is no display: no Qt Widgets, Qt Gui or X.
if readelf -d "$converter" | grep -E '\(NEEDED\).*(Qt6Widgets|Qt6Gui|libX|libxcb)'; then
  fail "$converter links a graphical library"
fi
if [[ -n "$backend" ]]; then
  paths="$(readelf -d "$prefix/$libdir/patchsheet/$backend" |
    sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p' | tr ':' ' ')"
  for path in $paths; do
    # shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
    case "$path" in
    /usr/* | '$ORIGIN'*) ;;
    *) fail "the backend searches its libraries in $path" ;;
    esac
  done
fi
echo "check-tree: $prefix is complete"
