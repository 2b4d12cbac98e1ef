#!/usr/bin/env bash
# A PostgreSQL server whose data folder is a small tmpfs, for the test of a
# store whose server runs out of disk. The tmpfs is mounted in a mount
# namespace of the server's own: nothing outside sees it, and it goes with the
# server. The write-ahead log stays on the ordinary disk, so that the tables
# run out of room, not the log the server needs to stay up.
#   pgsmalldisk.sh start STATE SIZE   makes STATE (a new folder), starts the
#                                     server on a free port of 127.0.0.1 with a
#                                     database kestrix and prints the port;
#                                     exits with 77, the reason on standard
#                                     error, where this machine cannot do it
#   pgsmalldisk.sh grow STATE SIZE    gives the data folder SIZE
#   pgsmalldisk.sh stop STATE         stops the server and removes STATE
# The superuser kestrix_admin logs in without a password from this machine.
set -euo pipefail

action=${1:?start, grow or stop}
state=${2:?state folder}

bindir=${PG_BINDIR:-}
if [ -z "$bindir" ]; then
    for dir in /usr/lib/postgresql/*/bin; do
        [ -x "$dir/initdb" ] && bindir=$dir
    done
fi

skip() {
    echo "$1" >&2
    exit 77
}

in_namespace() {
    nsenter -t "$(cat "$state/postmaster")" -m "$@"
}

case "$action" in
start)
    size=${3:?size}
    [ "$(id -u)" -eq 0 ] || skip "mounting a small file system for the server needs root"
    [ -n "$bindir" ] || skip "no PostgreSQL server is installed"
    for tool in unshare nsenter runuser; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    mkdir "$state"
    mkdir "$state/data" "$state/wal" "$state/sock"
    chown -R nobody: "$state"
    unshare --mount --propagation private true 2>/dev/null || skip "this machine gives no mount namespace of its own"
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$((20000 + (RANDOM % 20000)))
        # The namespace lives as long as the server started in it.
        if unshare --mount --propagation private bash -c '
            set -e
            state=$1 size=$2 port=$3 bindir=$4
            mountpoint -q "$state/data" || mount -t tmpfs -o "size=$size,mode=700,uid=$(id -u nobody)" tmpfs "$state/data"
            if [ ! -d "$state/data/pg" ]; then
                runuser -u nobody -- "$bindir/initdb" -D "$state/data/pg" --waldir="$state/wal/pg" -U kestrix_admin \
                    -A trust -E UTF8 --locale=C.UTF-8 >"$state/initdb.log" 2>&1
            fi
            runuser -u nobody -- "$bindir/pg_ctl" start -D "$state/data/pg" -w -t 60 -l "$state/server.log" \
                -o "-p $port -k $state/sock -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off" \
                >/dev/null 2>&1
            head -1 "$state/data/pg/postmaster.pid" >"$state/postmaster"
        ' _ "$state" "$size" "$port" "$bindir" 2>"$state/start.log"; then
            runuser -u nobody -- "$bindir/createdb" -h 127.0.0.1 -p "$port" -U kestrix_admin kestrix
            echo "$port"
            exit 0
        fi
        # A namespace whose mount was refused is no place for the server.
        if grep -q "mount" "$state/start.log"; then
            skip "a tmpfs cannot be mounted here: $(tail -1 "$state/start.log")"
        fi
    done
    echo "the server did not start: $(tail -3 "$state/server.log" 2>/dev/null)" >&2
    exit 1
    ;;
grow)
    in_namespace mount -o "remount,size=${3:?size}" "$state/data"
    ;;
stop)
    if [ -f "$state/postmaster" ] && kill -0 "$(cat "$state/postmaster")" 2>/dev/null; then
        in_namespace runuser -u nobody -- "$bindir/pg_ctl" stop -D "$state/data/pg" -m immediate -w >/dev/null 2>&1 || true
    fi
    rm -rf "$state"
    ;;
*)
    echo "pgsmalldisk: start, grow or stop, not $action" >&2
    exit 2
    ;;
esac
