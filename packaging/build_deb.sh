#!/usr/bin/env bash
# Builds the Debian package with dpkg-buildpackage in a folder of its own.
#   packaging/build_deb.sh OUT
# dpkg-buildpackage writes its results beside the source tree, so the tree is
# copied to OUT/src first and the .deb, .buildinfo and .changes land in OUT,
# with the source package (.dsc and .tar.xz) made from the fresh copy.
# Prints the path of the .deb.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)

rm -rf "$out/src" "$out"/kousuan*_*
mkdir "$out/src"
# The files of the checkout, committed or not, minus what git ignores (such
# as build folders) and files deleted but not yet committed; a copy outside
# git takes everything but build folders.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard \
        | while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done \
        | xargs -0 cp --parents -t "$out/src" --)
else
    tar -C "$root" --exclude='./build*' -cf - . | tar -C "$out/src" -xf -
fi

(cd "$out" && dpkg-source --build src) >"$out/source.log" 2>&1 \
    || { cat "$out/source.log" >&2; exit 1; }

: "${DEB_BUILD_OPTIONS:=parallel=2}"
export DEB_BUILD_OPTIONS
(cd "$out/src" && nice dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 \
    || { tail -40 "$out/build.log" >&2; echo "build_deb.sh: dpkg-buildpackage failed, see $out/build.log" >&2; exit 1; }
ls "$out"/kousuan_*.deb
