#!/usr/bin/env bash
# Builds the Windows zip and installer a second time, in another folder, and
# compares them byte for byte with those of the first build.
#   tests/windows/reproducible.sh [build-windows] [second-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
first=$(cd "${1:-$root/build-windows}" && pwd)
second=${2:-$root/build-windows-again}
"$root/packaging/windows/build.sh" "$second" >"$first/second-build.log" 2>&1 ||
  { tail -30 "$first/second-build.log"; exit 1; }
status=0
for f in "$first"/kousuan-*-windows-x64.zip "$first"/kousuan-*-setup.exe; do
  name=$(basename "$f")
  if cmp -s "$f" "$second/$name"; then
    echo "reproducible: $name ($(stat -c %s "$f") bytes, sha256 $(sha256sum <"$f" | cut -c1-16))"
  else
    echo "NOT reproducible: $name differs from $second/$name"
    status=1
  fi
done
exit $status
