#!/usr/bin/env bash
# Builds the Debian package with dpkg-buildpackage in a folder of its own.
#   packaging/build_deb.sh OUT [ARCH]
# For an ARCH other than this machine's (arm64 on amd64) the package is
# cross-built by dpkg-buildpackage -aARCH in a clean Debian 12 root that has
# the cross toolchain and the arm64 libraries (tests/package/roots.sh
# bookworm-cross, made on first use), with OUT at the same path inside.
# dpkg-buildpackage writes its results beside the source tree, so the tree is
# copied to OUT/src first and the .deb, .buildinfo and .changes land in OUT,
# with the source package (.dsc and .tar.xz) made from the fresh copy.
# Prints the paths of the .debs of kousuan and kousuan-server.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
native=$(dpkg --print-architecture)
arch=${2:-$native}
case "$arch" in
    "$native") ;;
    arm64) cross_root=bookworm-cross ;;
    *) echo "build_deb.sh: cannot build for $arch on $native" >&2; exit 2 ;;
esac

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
if [ "$arch" = "$native" ]; then
    build=(sh -c 'cd "$1" && exec nice dpkg-buildpackage -us -uc -b' build "$out/src")
else
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" "$root/tests/package/roots.sh" ensure "$cross_root" >&2
    # The build runs as root in the root; what it writes goes back to whoever
    # owns OUT, built or not, so that its caller can build again or remove it.
    build=("${sudo[@]}" "$root/tests/package/roots.sh" run "$cross_root" --bind "$out:$out"
           --env "DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS" --
           sh -c 'cd "$1/src" && nice dpkg-buildpackage -us -uc -b -a"$2"; rc=$?; chown -R "$3" "$1"; exit $rc'
           build "$out" "$arch" "$(stat -c %u:%g "$out")")
fi
"${build[@]}" >"$out/build.log" 2>&1 \
    || { tail -40 "$out/build.log" >&2; echo "build_deb.sh: dpkg-buildpackage failed, see $out/build.log" >&2; exit 1; }
ls "$out"/kousuan_*_"$arch".deb "$out"/kousuan-server_*_"$arch".deb
