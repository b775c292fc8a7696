#!/usr/bin/env bash
# The Debian package checked as a packager would check it:
#   1. build it (packaging/build_deb.sh into build-deb/);
#   2. lintian --pedantic on the binary and the source package, failing on
#      any error or warning;
#   3. hardening-check on the installed program, and the hardening flags on
#      every compile command;
#   4. a second build from another folder gives byte-identical packages;
#   5. apt installs it into a clean Debian 12 root made with mmdebstrap, and
#      the program, started there from its desktop entry's Exec line, shows
#      its worksheet window on an X server; kousuan-server is installed
#      there too (with the PostgreSQL it depends on) and answers --help.
#   check.sh [--arch arm64] [--build-only]
# --arch arm64 checks the cross-built arm64 package (build-deb-arm64/) the
# same way; its clean root is an arm64 Debian 12 run under qemu-user, where
# the program started from its desktop entry does a worksheet round by keys
# (tests/package/arm64_round.py). --build-only stops after step 4.
# Needs root or sudo (mmdebstrap, chroot, mounts); `scripts/deps.sh package`
# installs every tool it uses.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$top"

arch=$(dpkg --print-architecture)
build_only=0
showing=""
while [ $# -gt 0 ]; do
    case "$1" in
        --arch) arch=$2; shift 2 ;;
        --build-only) build_only=1; shift ;;
        --show-installed) showing=$1; shift ;;
        *) echo "usage: check.sh [--arch ARCH] [--build-only]" >&2; exit 2 ;;
    esac
done
native=$(dpkg --print-architecture)
first=build-deb
second=build-deb-again
if [ "$arch" != "$native" ]; then
    first=build-deb-$arch
    second=build-deb-$arch-again
fi
rootfs=$top/build-deb-root
mirror=http://deb.debian.org/debian
title=小学整数加减练习
window_seconds=30

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
scratch=$(mktemp -d)
app_pid=""
made_root=0
cleanup() {
    [ -n "$app_pid" ] && "${sudo[@]}" kill "$(cat "$scratch/in_root.pid")" 2>/dev/null || true
    # The run that made the clean root removes it.
    [ "$made_root" = 0 ] || "${sudo[@]}" rm -rf --one-file-system "$rootfs"
    rm -rf "$scratch"
}
trap cleanup EXIT

step() { printf '\n== %s [%d s]\n' "$*" "$SECONDS"; }
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs a command inside the clean root, in a mount namespace of its own so
# that /proc, /dev and the X socket mounts vanish with it. The command's
# process id goes to $scratch/in_root.pid (everything on the way execs).
in_root() {
    "${sudo[@]}" unshare --mount --propagation private -- sh -c '
        root=$1; echo $$ >"$2"; shift 2
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mkdir -p "$root/tmp/.X11-unix"
        mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
        exec chroot "$root" "$@"' in_root "$rootfs" "$scratch/in_root.pid" "$@"
}

# Starts the program installed in the clean root from its desktop entry's Exec
# line on $DISPLAY and waits for its worksheet window.
show_installed() {
    desktop=$rootfs/usr/share/applications/io.github.kousuan.kousuan.desktop
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [ -n "$exec_line" ] || fail "no Exec line in the installed desktop entry"
    echo "Exec=$exec_line"
    # The Exec line runs through a shell as a desktop would run it (it holds no
    # field codes), as an ordinary user of the root.
    in_root setpriv --reuid=65534 --regid=65534 --clear-groups \
        env -i DISPLAY="$DISPLAY" HOME=/tmp LANG=C.UTF-8 PATH=/usr/bin:/bin \
        sh -c "exec $exec_line" >"$scratch/app.log" 2>&1 &
    app_pid=$!
    deadline=$((SECONDS + window_seconds))
    until xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1; do
        kill -0 "$app_pid" 2>/dev/null || { cat "$scratch/app.log"; fail "the installed program exited"; }
        [ "$SECONDS" -lt "$deadline" ] || { cat "$scratch/app.log"; fail "no window titled $title within ${window_seconds} s"; }
        sleep 0.1
    done
    window=$(xdotool search --onlyvisible --name "^${title}\$" | head -1)
    echo "window $window: $(xwininfo -id "$window" | grep -E 'Width|Height' | tr -s ' \n' ' ')"
    "${sudo[@]}" kill "$(cat "$scratch/in_root.pid")"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}
if [ "$showing" = --show-installed ]; then
    show_installed
    exit 0
fi

# -- 1. build -----------------------------------------------------------------
step "building the package in $first/"
debs=$(packaging/build_deb.sh "$first" "$arch")
echo "$debs"
deb=$(grep '/kousuan_[^/]*\.deb$' <<<"$debs")
server_deb=$(grep '/kousuan-server_[^/]*\.deb$' <<<"$debs")
[ -f "$deb" ] && [ -f "$server_deb" ] || fail "build_deb.sh made no kousuan or no kousuan-server package"
version=$(dpkg-deb -f "$deb" Version)
for package in "$deb" "$server_deb"; do
    [ "$(dpkg-deb -f "$package" Architecture)" = "$arch" ] || fail "$package is not for $arch"
done
changes=$first/kousuan_${version}_${arch}.changes

# -- 2. lintian ---------------------------------------------------------------
dsc=$first/kousuan_${version}.dsc
step "lintian --pedantic on $changes and $dsc"
# Shows every tag it finds, info, pedantic and experimental ones too; fails
# on errors and warnings. The one override (debian/no-homepage.overrides, in
# packages built on Debian 13) is for the metainfo that names no homepage.
status=0
lintian --pedantic --display-info --display-experimental --fail-on error,warning \
    --color never "$changes" "$dsc" >"$scratch/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian.txt" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings (exit status $status)"
echo "lintian: $(grep -c '^[EWIPX]: ' "$scratch/lintian.txt" || true) tags, no error or warning"

# -- 3. hardening -------------------------------------------------------------
step "hardening"
dpkg-deb -x "$deb" "$scratch/unpacked"
dpkg-deb -x "$server_deb" "$scratch/unpacked-server"
# Fortify source is on (checked on the compile commands below), but the
# program calls no libc function whose buffer size the compiler knows, so no
# *_chk variant appears in the binary and hardening-check cannot see it.
# Control-flow protection (x86) is not among Debian 12's hardening flags; on
# Debian 13 every compile has -fcf-protection, but the program carries no
# IBT/SHSTK marking, which needs every object linked in to have it. Debian
# 13's hardening-check also asks for AArch64 branch protection, whatever the
# program's architecture: that is left out where it exists.
skip=(--nofortify --nocfprotection)
if [[ "$(hardening-check --help 2>&1 || true)" == *--nobranchprotection* ]]; then
    skip+=(--nobranchprotection)
fi
modules=("$scratch"/unpacked/usr/lib/*/kousuan/kousuan_{store,print}.so)
for module in "${modules[@]}"; do
    [ -f "$module" ] || fail "the package lacks the module $module"
done
hardening-check "${skip[@]}" "$scratch/unpacked/usr/bin/kousuan" "${modules[@]}" \
    "$scratch/unpacked-server/usr/bin/kousuan-server" \
    || fail "hardening-check: the program, a module or kousuan-server lacks PIE, stack protector, RELRO or BIND_NOW"
# The server's command goes only in its own package, with the PostgreSQL
# client library; the program keeps away from both.
[ ! -e "$scratch/unpacked/usr/bin/kousuan-server" ] || fail "the kousuan package holds kousuan-server"
! readelf -d "$scratch/unpacked/usr/bin/kousuan" | grep -E 'NEEDED.*libpq' \
    || fail "the program links libpq itself"
server_depends=$(dpkg-deb -f "$server_deb" Depends)
for library in postgresql libpq5; do
    grep -qE "(^|, )$library( |,|\$)" <<<"$server_depends" \
        || fail "kousuan-server does not depend on $library: $server_depends"
done
# SQLite and PrintSupport are the modules' (loaded after the first paint),
# not the program's, and the package still depends on them.
! readelf -d "$scratch/unpacked/usr/bin/kousuan" | grep -E 'NEEDED.*(libsqlite3|libQt6PrintSupport)' \
    || fail "the program links SQLite or PrintSupport itself"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsqlite3-0 libqt6printsupport6; do
    [[ "$depends" == *"$library"* ]] || fail "the package does not depend on $library: $depends"
done
compiles=$(grep -E '(c\+\+|g\+\+|cc) .* -c /' "$first/build.log" | grep -v '/usr/share/cmake' || true)
[ -n "$compiles" ] || fail "no compile command found in $first/build.log"
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -ffile-prefix-map=; do
    missing=$(grep -v -e "$flag" <<<"$compiles" | grep -o ' -c [^ ]*' || true)
    [ -z "$missing" ] || fail "compiled without $flag:$missing"
done
echo "every one of $(wc -l <<<"$compiles") compile commands has -D_FORTIFY_SOURCE=2 -fstack-protector-strong -ffile-prefix-map"

# -- 4. reproducible ----------------------------------------------------------
step "a second build in $second/, compared byte by byte"
packaging/build_deb.sh "$second" "$arch" >/dev/null
for package in "$first"/*.deb; do
    name=$(basename "$package")
    if ! cmp "$package" "$second/$name"; then
        if command -v diffoscope >/dev/null; then
            diffoscope "$package" "$second/$name" || true
        else
            diff <(dpkg-deb -c "$package") <(dpkg-deb -c "$second/$name") || true
        fi
        fail "$name differs between two builds"
    fi
    echo "identical: $name ($(sha256sum <"$package" | cut -c1-16))"
done

if [ "$build_only" = 1 ]; then
    step "package checks passed (build only)"
    exit 0
fi

# -- 5. clean root ------------------------------------------------------------
if [ "$arch" != "$native" ]; then
    step "apt-get install ./$(basename "$deb") in a clean $arch Debian 12 root (qemu-user)"
    # The kept root stays clean: this run's changes go to an overlay of it.
    "${sudo[@]}" tests/package/roots.sh ensure "bookworm-$arch"
    overlay=$(mktemp -d /var/tmp/kousuan-overlay.XXXXXX)
    trap 'cleanup; "${sudo[@]}" rm -rf --one-file-system "$overlay"' EXIT
    mkdir -p "$scratch/deb"
    cp "$deb" "$scratch/deb/"
    # A kept root's package lists may be older than the archive: read them anew.
    "${sudo[@]}" tests/package/roots.sh run "bookworm-$arch" --overlay "$overlay" --bind "$scratch/deb:/deb" -- \
        sh -c 'apt-get -q update && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
        --no-install-recommends "$1"' install "/deb/$(basename "$deb")" >"$scratch/apt.log" 2>&1 \
        || { tail -30 "$scratch/apt.log"; fail "apt could not install the package"; }
    grep -E '^(Setting up|Unpacking) kousuan' "$scratch/apt.log"
    echo "installed with $(grep -c '^Setting up' "$scratch/apt.log") packages"
    # ELF machine 0xb7: AArch64
    [ "$arch" != arm64 ] || [ "$(od -An -tx1 -j18 -N2 "$overlay/upper/usr/bin/kousuan" | tr -d ' ')" = b700 ] \
        || fail "the installed /usr/bin/kousuan is not an arm64 program"

    step "a worksheet round by keys, the program started from its desktop entry"
    KOUSUAN_OVERLAY=$overlay KOUSUAN_ROOT=bookworm-$arch /usr/bin/python3 tests/package/arm64_round.py
    step "all package checks passed ($arch)"
    exit 0
fi

step "a clean Debian 12 root (mmdebstrap --variant=apt bookworm)"
# Made afresh once per run, and removed at the end. The package lists stay,
# for apt to resolve the package's dependencies.
made_root=1
"${sudo[@]}" rm -rf --one-file-system "$rootfs"
"${sudo[@]}" mmdebstrap --quiet --variant=apt --skip=cleanup/apt/lists bookworm "$rootfs" "$mirror"

step "apt-get install ./$(basename "$deb") ./$(basename "$server_deb") in the clean root"
"${sudo[@]}" cp "$deb" "$server_deb" "$rootfs/tmp/"
# PostgreSQL's packages make a cluster as they are installed and would start
# it: in the root that would be a server on the host's network. Debian's
# policy-rc.d says no service starts there.
printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$rootfs/usr/sbin/policy-rc.d" >/dev/null
"${sudo[@]}" chmod 755 "$rootfs/usr/sbin/policy-rc.d"
in_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends \
    "/tmp/$(basename "$deb")" "/tmp/$(basename "$server_deb")" >"$scratch/apt.log" 2>&1 \
    || { tail -30 "$scratch/apt.log"; fail "apt could not install the packages"; }
grep -E '^(Setting up|Unpacking) (kousuan|postgresql )' "$scratch/apt.log"
echo "installed with $(grep -c '^Setting up' "$scratch/apt.log") packages"
for pidfile in "$rootfs"/var/lib/postgresql/*/*/postmaster.pid; do
    [ -f "$pidfile" ] || continue
    "${sudo[@]}" kill "$(head -1 "$pidfile")" || true
    fail "installing PostgreSQL started a server in the root ($pidfile)"
done

step "kousuan-server --help in the clean root"
in_root setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i HOME=/tmp LANG=C.UTF-8 PATH=/usr/bin:/bin \
    kousuan-server --help >"$scratch/server-help.txt" 2>&1 \
    || { cat "$scratch/server-help.txt"; fail "kousuan-server --help failed in the root"; }
grep -q 'kousuan-server' "$scratch/server-help.txt" \
    || { cat "$scratch/server-help.txt"; fail "kousuan-server --help does not name the command"; }
head -5 "$scratch/server-help.txt"
[ -f "$rootfs/usr/share/man/man8/kousuan-server.8.gz" ] || fail "the installed kousuan-server has no manual page"

step "starting the installed program from its desktop entry"
# On an X server of its own, made by the tests' one X-session harness.
/usr/bin/python3 tests/xsession.py with-x -- "$top/tests/package/check.sh" --show-installed

step "all package checks passed"
