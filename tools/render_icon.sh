#!/usr/bin/env bash
# Renders assets/icon/kousuan.svg to the PNG sizes committed beside it
# (assets/icon/kousuan-<N>.png, 8-bit RGBA).  The build does not run this;
# run it by hand after changing the SVG and commit the PNGs with it.
#   tools/render_icon.sh           write into assets/icon/
#   tools/render_icon.sh DIR       write into DIR instead (the packaging tests
#                                  use this to see that the PNGs are current)
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$root/assets/icon
svg=$dir/kousuan.svg
out=${1:-$dir}
mkdir -p "$out"

if ! command -v rsvg-convert >/dev/null; then
  echo "render_icon.sh: rsvg-convert not found (apt-get install librsvg2-bin)" >&2
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for size in 16 24 32 48 256; do
  # The SVG carries hand-placed pixel drawings for 16 and 24 px next to the
  # vector drawing; a stylesheet shows the one wanted and hides the others.
  case $size in
    16 | 24) drawing=px$size ;;
    *) drawing=full ;;
  esac
  printf '#full, #px16, #px24 { display: none; }\n#%s { display: inline; }\n' \
    "$drawing" >"$tmp/show.css"
  rsvg-convert --stylesheet "$tmp/show.css" --width "$size" --height "$size" \
    --format png --output "$tmp/kousuan.png" "$svg"
  mv "$tmp/kousuan.png" "$out/kousuan-$size.png"
  echo "wrote $out/kousuan-$size.png ($drawing)"
done
