#!/usr/bin/env bash
# The program installed in a clean root (an overlay of a kept one, see
# roots.sh), started as a desktop starts it: its desktop entry's Exec line,
# run through a shell. For the tests' X session harness, which starts a
# program by path with DISPLAY, the session bus and the Qt settings in its
# environment: these go into the root, the host's /tmp (where their sockets
# are) is bound there, and the program keeps this script's process id.
#   KOUSUAN_ROOT=NAME KOUSUAN_OVERLAY=DIR run_installed.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${KOUSUAN_ROOT:?}" "${KOUSUAN_OVERLAY:?}"
entry=$KOUSUAN_OVERLAY/upper/usr/share/applications/io.github.kousuan.kousuan.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$exec_line" ] || { echo "run_installed.sh: no Exec line in $entry" >&2; exit 1; }
envs=()
while IFS= read -r name; do
    envs+=(--env "$name=${!name}")
done < <(compgen -e | grep -E '^(DISPLAY|DBUS_SESSION_BUS_ADDRESS|XDG_RUNTIME_DIR|HOME|LC_ALL|NO_AT_BRIDGE|QT_.*)$')
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# The Exec line holds no field codes.
exec "${sudo[@]}" "$here/roots.sh" run "$KOUSUAN_ROOT" --overlay "$KOUSUAN_OVERLAY" --host-tmp "${envs[@]}" -- \
    sh -c "exec $exec_line"
