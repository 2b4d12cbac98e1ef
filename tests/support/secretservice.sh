#!/usr/bin/env bash
# Runs a test program in a D-Bus session of its own, with gnome-keyring's
# Secret Service whose login keyring is made in STATE and unlocked with the
# test password in KESTRIX_KEYRING_PASSWORD. The program learns how that went
# from KESTRIX_SECRET_SERVICE: "ready", or "unavailable: <reason>" where the
# daemon cannot start here, so that it can skip saying why.
#   secretservice.sh STATE PROGRAM [ARGUMENTS...]
set -u
state=$1
shift

if [ "${1:-}" = --inside ]; then
    shift
    : >"$state/inside"
    if ! printf %s "$KESTRIX_KEYRING_PASSWORD" |
        gnome-keyring-daemon --unlock --components=secrets >"$state/daemon.env" 2>"$state/daemon.log" ||
        ! gnome-keyring-daemon --start --components=secrets >>"$state/daemon.env" 2>>"$state/daemon.log"; then
        KESTRIX_SECRET_SERVICE="unavailable: gnome-keyring-daemon could not start: $(head -c 300 "$state/daemon.log")" \
            exec "$@"
    fi
    KESTRIX_SECRET_SERVICE=ready exec "$@"
fi

program=("$@")
run_without() {
    KESTRIX_SECRET_SERVICE="unavailable: $1" exec "${program[@]}"
}
command -v dbus-run-session >/dev/null || run_without "dbus-run-session is not installed (package dbus)"
command -v gnome-keyring-daemon >/dev/null || run_without "gnome-keyring-daemon is not installed (package gnome-keyring)"

rm -rf "$state"
mkdir -p "$state/data" "$state/runtime"
chmod 700 "$state" "$state/runtime"
# The keyrings go here, never into the home of whoever runs the tests.
export XDG_DATA_HOME="$state/data" XDG_RUNTIME_DIR="$state/runtime" KESTRIX_KEYRING_DIR="$state/data/keyrings"
dbus-run-session -- bash "$0" "$state" --inside "${program[@]}"
status=$?
[ -e "$state/inside" ] && exit $status
run_without "dbus-run-session could not start a session bus (its message is above)"
