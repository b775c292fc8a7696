#!/usr/bin/env bash
# Builds the .deb from the build folder, checks what it declares and holds,
# lets apt resolve it, unpacks it into a scratch root and starts the installed
# program from its menu entry in a real X server.
set -euo pipefail
build=$1
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/kousuan_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for need in libqt6widgets6 libqt6gui6 libqt6core6 fonts-wqy-microhei; do
    grep -q "$need" <<<"$depends" || fail "the package does not depend on $need"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/kousuan \
    usr/share/applications/io.github.kousuan.kousuan.desktop \
    usr/share/metainfo/io.github.kousuan.kousuan.metainfo.xml \
    usr/share/icons/hicolor/16x16/apps/kousuan.png \
    usr/share/icons/hicolor/256x256/apps/kousuan.png \
    usr/share/icons/hicolor/scalable/apps/kousuan.svg; do
    [ -e "$root/$file" ] || fail "missing /$file"
done
[ "$(stat -c %a "$root/usr/bin/kousuan")" = 755 ] || fail "the program is not executable by all"

# apt must be able to bring in everything the package declares.
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log"; fail "apt cannot install the package"; }

# Start it as the menu would: the Exec line of the installed desktop entry.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/io.github.kousuan.kousuan.desktop")
[ "$exec_line" = kousuan ] || fail "unexpected Exec line '$exec_line'"
# A display of its own range, used only once the server answers.
for number in $(seq 200 249); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
    Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        xdpyinfo -display ":$number" >/dev/null 2>&1 && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if xdpyinfo -display ":$number" >/dev/null 2>&1; then
        export DISPLAY=":$number"
        break
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
done
[ -n "${DISPLAY:-}" ] && [ -n "$xvfb_pid" ] || fail "no X server could be started"
unset QT_QPA_PLATFORM
PATH="$root/usr/bin:$PATH" $exec_line &
app_pid=$!
for _ in $(seq 100); do
    if xdotool search --name '^小学整数加减练习$' >/dev/null 2>&1; then
        echo "the installed program shows its window"
        exit 0
    fi
    kill -0 "$app_pid" 2>/dev/null || fail "the installed program exited"
    sleep 0.1
done
fail "no window titled 小学整数加减练习 within 10 s"
