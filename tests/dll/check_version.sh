#!/usr/bin/env bash
# Checks the version resource of a Windows binary, what Windows' file properties,
# installers and virus scanners show: product name, product and file version,
# description and file name. binutils' windres reads the resources back out of
# the binary (either machine).
set -euo pipefail
binary=$1
version=$2   # MAJOR.MINOR.PATCH
fail() { echo "$binary: $*"; exit 1; }
[ -f "$binary" ] || fail "missing"
resources=$(x86_64-w64-mingw32-windres -i "$binary" -O rc 2>/dev/null) || fail "its resources cannot be read"
grep -q 'VERSIONINFO$' <<<"$resources" || fail "has no version resource"
value() { sed -n "s/^ *VALUE \"$1\", L\{0,1\}\"\(.*\)\"$/\1/p" <<<"$resources"; }
[ "$(value ProductName)" = Tolvex ] || fail "product name '$(value ProductName)'"
[ "$(value ProductVersion)" = "$version" ] || fail "product version '$(value ProductVersion)', not $version"
[ "$(value FileVersion)" = "$version" ] || fail "file version '$(value FileVersion)', not $version"
numbers="$(tr . , <<<"$version" | sed 's/,/, /g'), 0"
grep -q "^ *FILEVERSION $numbers\$" <<<"$resources" || fail "numeric file version is not $numbers"
description=$(value FileDescription)
[[ $description == Tolvex* ]] || fail "description '$description'"
[ "$(value OriginalFilename)" = "$(basename "$binary")" ] || fail "original file name '$(value OriginalFilename)'"
echo "version resource: Tolvex $version, \"$description\""
