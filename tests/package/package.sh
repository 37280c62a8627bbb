#!/usr/bin/env bash
# Builds the Debian package from a clean Release configuration, checks what it
# holds and what it asks for, unpacks it into a fresh root, and (as root)
# installs it for real, starts it from its menu entry under Xvfb, runs the
# converter and removes it again, so the machine is left as it was.
# Usage: package.sh <source root>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$1" && pwd)"
build="$root/build-pkg"

fail() {
  echo "package: $*" >&2
  exit 1
}
tree=""
installed=""
remove() { apt-get remove -y -qq patchsheet >/dev/null || dpkg -r patchsheet >/dev/null || true; }
cleanup() {
  if [[ -n "$installed" ]]; then remove; fi
  if [[ -n "$tree" ]]; then rm -rf "$tree"; fi
}
trap cleanup EXIT
# A stop from outside still runs the clean-up.
trap 'exit 143' TERM INT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DPATCHSHEET_TESTS=OFF -DPATCHSHEET_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" >"$build/build.log" 2>&1 || {
  tail -n 40 "$build/build.log" >&2
  fail "the Release build failed"
}
rm -f "$build"/patchsheet_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

debs=("$build"/patchsheet_*.deb)
[[ -f "${debs[0]}" && ${#debs[@]} == 1 ]] || fail "expected one patchsheet_*.deb in $build"
deb="${debs[0]}"
echo "package: built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }

# The package that ships a library; with merged /usr a file is known to dpkg
# under either /lib or /usr/lib, through the link name or its target.
owner_of() {
  local path name
  for path in "$1" "$(readlink -f "$1")"; do
    for name in "$path" "/usr${path#/usr}" "${path#/usr}"; do
      dpkg -S "$name" 2>/dev/null | head -n1 | cut -d: -f1 | grep . && return 0
    done
  done
  return 0
}
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
# The package's version: the project's with the Debian revision of the changelog's newest entry.
package_version="$(sed -n '1s/^patchsheet (\([^)]*\)).*/\1/p' "$root/data/changelog")"
[[ "$package_version" == "$version"-* ]] ||
  fail "the changelog's newest entry is $package_version, the project $version"
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")"
backend="$(cat "$build/patchsheet-backend.txt")"

# Control fields: our name and version; libraries found by shlibdeps; Calc only
# recommended; nothing a user would need a compiler for.
[[ "$(field Package)" == patchsheet ]] || fail "package name is '$(field Package)'"
[[ "$(field Version)" == "$package_version" ]] ||
  fail "package version $(field Version), changelog $package_version"
[[ "$(field Architecture)" == "$(dpkg --print-architecture)" ]] || fail "wrong architecture"
[[ -n "$(field Maintainer)" && -n "$(field Section)" && -n "$(field Description)" ]] ||
  fail "Maintainer, Section or Description is empty"
echo "package: Depends: $(field Depends)"
echo "package: Recommends: $(field Recommends)"
# Package names of a relation field, one a line, versions and alternatives dropped.
names() { field "$1" | sed 's/([^)]*)//g; s/[,|]/\n/g' | tr -d ' ' | grep .; }
depends="$(names Depends)"
# Patterns (extended regular expressions) for the libraries the program links.
for needed in libc6 'libstdc\+\+6' libqt6core6 libqt6widgets6 'libisal[0-9]+'; do
  grep -Eqx -- "$needed" <<<"$depends" || fail "Depends lacks a package matching $needed"
done
grep -E '^libxlsxwriter' <<<"$depends" && fail "libxlsxwriter must not be a dependency"
grep -E -- '-dev$' <<<"$depends" && fail "Depends names a development package"
grep -E '^libreoffice' <<<"$depends" && fail "LibreOffice must not be a dependency"
names Recommends | grep -x libreoffice-calc >/dev/null || fail "LibreOffice Calc is not recommended"
# The README names every package Depends asks for, with why.
for name in $depends; do
  grep -Fq "\`$name\`" "$root/README.md" || fail "README.md does not name $name, which Depends asks for"
done

# Debian's own checks of a binary package; its overrides (shipped in the
# package) each give their reason.
lintian --fail-on error,warning "$deb" || fail "lintian finds errors or warnings"
echo "package: lintian has nothing to say"

# Every library the binaries load directly must come from a package in Depends.
tree="$(mktemp -d)"
dpkg-deb -x "$deb" "$tree"
elves=("$tree/usr/bin/patchsheet" "$tree/usr/bin/patchsheet-convert")
[[ -n "$backend" ]] && elves+=("$tree/usr/$libdir/patchsheet/$backend")
for elf in "${elves[@]}"; do
  [[ -f "$elf" ]] || fail "missing in the package: ${elf#"$tree"}"
  runpath="$(readelf -d "$elf" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p' | tr ':' ' ')"
  for lib in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path="$(ldconfig -p | awk -v lib="$lib" '$1 == lib && !seen++ { print $NF }')"
    for dir in $runpath; do
      if [[ -z "$path" && -e "$dir/$lib" ]]; then path="$dir/$lib"; fi
    done
    [[ -n "$path" ]] || fail "${elf#"$tree"} needs $lib, which the system does not have"
    owner="$(owner_of "$path")"
    [[ -n "$owner" ]] || fail "no package owns $path"
    grep -Fqx "$owner" <<<"$depends" ||
      fail "${elf#"$tree"} needs $lib from $owner, which Depends does not name"
  done
done

# Files: exactly our own, under /usr, nothing that names a build or source folder.
files="$(dpkg-deb -c "$deb" | awk '{ print $NF }')"
grep -Ev '^\./usr(/|$)' <<<"$files" && fail "files outside /usr"
grep -E '/include/|\.a$|/tests?/|/cmake/' <<<"$files" && fail "development or test files packed"
grep -rlF -e "$root" -e "$build" "$tree" && fail "packed files name the build machine's folders"
"$here/check-tree.sh" "$tree/usr" "$libdir" "$backend"

# Where Calc is installed, the program must find the backend that the package put
# beside it, wherever the tree lies: first unpacked, then installed.
office=""
if [[ -n "$backend" ]] && command -v soffice >/dev/null; then
  office=yes
fi
"$here/run-installed.sh" start "$tree/usr/share/applications/io.github.patchsheet.desktop" "$tree/usr/bin" \
  ${office:+"$tree/usr/$libdir/patchsheet/$backend"}
"$here/run-converter.sh" "$tree/usr/bin" "$version"

if ((EUID != 0)); then
  echo "package: not root, so the real install is left out"
  exit 0
fi
if dpkg-query -W -f='${Status}' patchsheet 2>/dev/null | grep -q "install ok installed"; then
  echo "package: patchsheet is installed on this machine already; left as it is"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
installed=yes
apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
[[ "$(dpkg-query -W -f='${Version}' patchsheet)" == "$package_version" ]] || fail "apt did not install it"
"$here/check-tree.sh" /usr "$libdir" "$backend"
[[ "$(command -v patchsheet)" == /usr/bin/patchsheet ]] || fail "patchsheet is not on PATH"
# A listing is a file type of its own, opened by patchsheet; other XML files
# keep theirs, and patchsheet is not offered for them.
types="$(mktemp -d)"
printf '<?xml version="1.0"?>\r\n<BMSSpecialImport>\r\n<PTMPatchStates count="0">\r\n</PTMPatchStates>\r\n</BMSSpecialImport>\r\n' \
  >"$types/site1.xml"
printf '<?xml version="1.0"?>\n<Report><PTMPatchStates count="0"/></Report>\n' >"$types/other-root.xml"
printf '<?xml version="1.0"?>\n<project><name>x</name></project>\n' >"$types/plain.xml"
type_of() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
for listing in site1.xml other-root.xml; do
  [[ "$(type_of "$types/$listing")" == application/x-patchsheet-listing ]] ||
    fail "$listing is $(type_of "$types/$listing"), not a patch-state listing"
done
[[ "$(type_of "$types/plain.xml")" == application/xml ]] ||
  fail "a plain XML file is $(type_of "$types/plain.xml"), not application/xml"
rm -rf "$types"
# Read whole first: grep -q would end the pipe early, which pipefail counts.
apps="$(gio mime application/x-patchsheet-listing)"
grep -q 'Default application .*: io.github.patchsheet.desktop$' <<<"$apps" ||
  fail "gio does not name patchsheet for patch-state listings: $apps"
apps="$(gio mime application/xml)"
if grep -q io.github.patchsheet.desktop <<<"$apps"; then
  fail "gio offers patchsheet for every XML file: $apps"
fi
"$here/run-installed.sh" start /usr/share/applications/io.github.patchsheet.desktop /usr/bin \
  ${office:+"/usr/$libdir/patchsheet/$backend"}
# The export is checked with the built-in spreadsheet, the one every machine
# has, and where Calc is installed, with Calc as well.
"$here/run-installed.sh" export /usr/share/applications/io.github.patchsheet.desktop /usr/bin
if [[ -n "$office" ]]; then
  "$here/run-installed.sh" calc /usr/share/applications/io.github.patchsheet.desktop /usr/bin
fi
[[ "$(command -v patchsheet-convert)" == /usr/bin/patchsheet-convert ]] ||
  fail "patchsheet-convert is not on PATH"
"$here/run-converter.sh" /usr/bin "$version"
apt-get remove -y -qq patchsheet >/dev/null
installed=""
dpkg-query -W -f='${Status}' patchsheet 2>/dev/null | grep -q "install ok installed" &&
  fail "apt-get remove left patchsheet installed"
[[ ! -e /usr/bin/patchsheet ]] || fail "/usr/bin/patchsheet is still there after removal"
[[ ! -e /usr/bin/patchsheet-convert ]] || fail "/usr/bin/patchsheet-convert is still there after removal"
echo "package: built, checked, installed, started and removed"
