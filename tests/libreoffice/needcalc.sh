# shellcheck shell=bash
# Sourced by the scripts that run the program with Calc: ends the script with a
# skip line (which CTest reads as a skip) unless LibreOffice and the program's
# Calc module are there. Needs $tag and $program.
# shellcheck disable=SC2154
if [[ ! -x /usr/lib/libreoffice/program/soffice ]]; then
  echo "$tag: skipped: LibreOffice is not installed"
  exit 0
fi
if [[ ! -e "$(dirname "$program")/patchsheet_libreoffice.so" ]]; then
  echo "$tag: skipped: patchsheet was built without the LibreOffice SDK"
  exit 0
fi
