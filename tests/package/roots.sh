#!/usr/bin/env bash
# Clean Debian roots for the checks that need another release or another
# architecture, made with mmdebstrap under /var/cache/kousuan/roots/NAME:
#   trixie-amd64    Debian 13 with everything `make test` and the package
#                   checks install;
#   bookworm-cross  Debian 12 amd64 with arm64 as a foreign architecture and
#                   the arm64 cross toolchain and libraries;
#   bookworm-arm64  a bare arm64 Debian 12 (apt only), run under qemu-user.
# A root is kept between runs and used again while its recipe is unchanged:
# its folder is named by a hash of scripts/deps.sh, of its recipe here and of
# the mmdebstrap options all roots share (NAME-HASH), so a change to any makes
# it afresh, and checkouts with different recipes never pull a root from
# under each other. A run holds a shared lock on its root; making one, or
# removing an older version, takes it alone.
#
#   roots.sh ensure NAME        make NAME unless a current one is there
#   roots.sh path NAME          print its folder
#   roots.sh run NAME [--bind SRC:DST]... [--env NAME=VALUE]...
#                [--x11 | --host-tmp] [--overlay DIR] -- CMD...
#                               run CMD as root inside it, with /proc, /sys,
#                               /dev, a private /tmp and each SRC bound at DST,
#                               in the environment given (and PATH, HOME, LANG);
#                               --x11 binds the host's /tmp/.X11-unix,
#                               --host-tmp the host's whole /tmp (its X and
#                               session bus sockets) in place of a private one;
#                               --overlay keeps the root as it is and writes
#                               every change to DIR instead (the next run with
#                               the same DIR sees them); CMD keeps the caller's
#                               process id
#   roots.sh remove NAME
# Needs root (mmdebstrap, unshare, chroot).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
store=${KOUSUAN_ROOTS:-/var/cache/kousuan/roots}
mirror=http://deb.debian.org/debian

fail() { echo "roots.sh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root"

# -- recipes ---------------------------------------------------------------
# Each prints the mmdebstrap arguments for its root; deps.sh is uploaded to
# /tmp/deps.sh before the customize hooks run. Every root gets a machine id,
# as an installed system has (mmdebstrap leaves it empty; D-Bus clients such
# as the input method's abort without it).
recipe_trixie-amd64() {
    printf '%s\n' --arch=amd64 --include=ca-certificates,git,make \
        '--customize-hook=chroot "$1" bash /tmp/deps.sh test package-check fuzz uia' trixie
}
recipe_bookworm-cross() {
    printf '%s\n' --arch=amd64,arm64 --include=ca-certificates,git,make \
        '--customize-hook=chroot "$1" bash /tmp/deps.sh package package-check cross-arm64' bookworm
}
recipe_bookworm-arm64() {
    printf '%s\n' --arch=arm64 --include=ca-certificates bookworm
}

recipe() {
    declare -F "recipe_$1" >/dev/null || fail "no root named '$1'"
    "recipe_$1"
}
# What the stamp holds: the recipe's text, the mmdebstrap options every root
# shares and the deps.sh it installs.
fingerprint() {
    { declare -f "recipe_$1" ensure; cat "$top/scripts/deps.sh"; } | sha256sum | cut -d' ' -f1
}

# The folder of the root NAME as this checkout's recipe makes it.
folder() {
    local want; want=$(fingerprint "$1")
    echo "$store/$1-${want:0:16}"
}

ensure() {
    local name=$1 dir; dir=$(folder "$1")
    local want; want=$(fingerprint "$name")
    mkdir -p "$store"
    # A current root is found under a shared lock, which the runs using it
    # hold too, so that a caller does not wait for them to end. A missing or
    # stale one is made under the lock alone (flock drops the shared lock
    # first): one maker at a time, and a second caller waits for it and then
    # finds the root made.
    exec 9>"$dir.lock"
    local mode
    for mode in -s -x; do
        flock "$mode" 9
        if [ -f "$dir/.kousuan-stamp" ] && [ "$(cat "$dir/.kousuan-stamp")" = "$want" ]; then
            echo "roots.sh: $name is current ($dir)" >&2
            exec 9>&-
            prune "$name" "$dir"
            return 0
        fi
    done
    echo "roots.sh: making $name in $dir (a few GB; undo: roots.sh remove $name, or rm -rf $store)" >&2
    if [[ "$(recipe "$name" | grep -- '--arch=')" == *arm64* ]]; then
        binfmt_arm64
    fi
    rm -rf --one-file-system "$dir" "$dir.new"
    mapfile -t args < <(recipe "$name")
    # The package lists stay (apt in the root resolves later installs), and so
    # does the machine id, which mmdebstrap's cleanup would empty again.
    nice mmdebstrap --quiet --variant=apt --skip=cleanup/apt/lists --skip=cleanup/reproducible \
        --customize-hook="upload '$top/scripts/deps.sh' /tmp/deps.sh" \
        --customize-hook='tr -d - </proc/sys/kernel/random/uuid >"$1/etc/machine-id"' \
        "${args[@]}" "$dir.new" "$mirror"
    echo "$want" >"$dir.new/.kousuan-stamp"
    mv "$dir.new" "$dir"
    exec 9>&-
    prune "$name" "$dir"
}

# Removes the other versions of the root NAME that no run is using.
prune() {
    local name=$1 keep=$2 old
    for old in "$store/$name"-*; do
        [ -d "$old" ] && [ "$old" != "$keep" ] && [[ "$old" != *.new ]] || continue
        if ( exec 8>"$old.lock" && flock -n -x 8 && rm -rf --one-file-system "$old" "$old.new" ); then
            rm -f "$old.lock"
            echo "roots.sh: removed an older $name ($old)" >&2
        fi
    done
}

# arm64 programs run through qemu-user: binfmt_misc mounted and qemu-aarch64
# registered (qemu-user-static's registration, with the F flag, so that it
# works inside a chroot).
binfmt_arm64() {
    local bm=/proc/sys/fs/binfmt_misc
    # Roots are made side by side: one registration at a time.
    mkdir -p "$store"
    exec 7>"$store/.binfmt.lock"
    flock -x 7
    if [ ! -e "$bm/register" ]; then
        echo "roots.sh: mounting binfmt_misc on $bm (undo: umount $bm)" >&2
        mount -t binfmt_misc binfmt_misc "$bm"
    fi
    if [ ! -e "$bm/qemu-aarch64" ]; then
        command -v update-binfmts >/dev/null || fail "update-binfmts missing (scripts/deps.sh roots)"
        echo "roots.sh: enabling qemu-aarch64 in binfmt_misc (undo: update-binfmts --disable qemu-aarch64)" >&2
        update-binfmts --enable qemu-aarch64 || fail "cannot enable qemu-aarch64"
    fi
    if ! grep -q '^enabled' "$bm/qemu-aarch64"; then
        echo "roots.sh: switching qemu-aarch64 on in binfmt_misc (undo: echo 0 >$bm/qemu-aarch64)" >&2
        echo 1 >"$bm/qemu-aarch64"
    fi
    exec 7>&-
}

run() {
    local name=$1 dir binds=() envs=() x11=0 overlay=""
    dir=$(folder "$1")
    shift
    # Held for as long as the command runs (its process inherits it).
    exec 9>"$dir.lock"
    flock -s 9
    [ -f "$dir/.kousuan-stamp" ] || fail "no root $name; make it with: roots.sh ensure $name"
    while [ $# -gt 0 ]; do
        case "$1" in
            --bind) binds+=("$2"); shift 2 ;;
            --env) envs+=("$2"); shift 2 ;;
            --x11) x11=1; shift ;;
            --host-tmp) x11=tmp; shift ;;
            --overlay) overlay=$(mkdir -p "$2" && cd "$2" && pwd); shift 2 ;;
            --) shift; break ;;
            *) fail "unknown option $1" ;;
        esac
    done
    [ $# -gt 0 ] || fail "no command"
    [[ "$name" != *arm64* ]] || binfmt_arm64
    # A mount namespace of its own: every mount goes with the command.
    exec unshare --mount --propagation private -- bash -c '
        set -e
        root=$1 x11=$2 overlay=$3; shift 3
        if [ -n "$overlay" ]; then
            mkdir -p "$overlay/upper" "$overlay/work" "$overlay/merged"
            mount -t overlay overlay -o "lowerdir=$root,upperdir=$overlay/upper,workdir=$overlay/work" \
                "$overlay/merged"
            root=$overlay/merged
        fi
        mount -t proc proc "$root/proc"
        mount -t sysfs sys "$root/sys"
        mount --rbind /dev "$root/dev"
        if [ "$x11" = tmp ]; then
            mount --bind /tmp "$root/tmp"
        else
            mount -t tmpfs -o mode=1777 tmp "$root/tmp"
        fi
        if [ "$x11" = 1 ]; then
            mkdir -p "$root/tmp/.X11-unix"
            mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
        fi
        cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
        while [ "$1" != -- ]; do
            src=${1%%:*} dst=${1#*:}
            mkdir -p "$root$dst"
            mount --bind "$src" "$root$dst"
            shift
        done
        shift
        envs=()
        while [ "$1" != -- ]; do envs+=("$1"); shift; done
        shift
        exec chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" "${envs[@]}" "$@"' \
        roots "$dir" "$x11" "$overlay" "${binds[@]}" -- "${envs[@]}" -- "$@"
}

case "${1:-}" in
    ensure) [ $# -eq 2 ] || fail "usage: roots.sh ensure NAME"; recipe "$2" >/dev/null; ensure "$2" ;;
    path) [ $# -eq 2 ] || fail "usage: roots.sh path NAME"; recipe "$2" >/dev/null; folder "$2" ;;
    run) [ $# -ge 2 ] || fail "usage: roots.sh run NAME [--bind SRC:DST]... [--x11] -- CMD..."; shift; run "$@" ;;
    remove) [ $# -eq 2 ] || fail "usage: roots.sh remove NAME"; recipe "$2" >/dev/null
        dir=$(folder "$2"); exec 9>"$dir.lock"; flock -x 9; rm -rf --one-file-system "$dir" ;;
    *) fail "usage: roots.sh ensure|path|run|remove NAME ..." ;;
esac
