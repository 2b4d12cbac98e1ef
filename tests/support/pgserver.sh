#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests of the PostgreSQL store.
#   pgserver.sh start STATE   makes a cluster in a new temporary folder, starts
#                             it on a free port of 127.0.0.1 and writes
#                             STATE/server.env for the tests
#   pgserver.sh stop STATE    stops that server and removes its folder
# The server refuses to run as root: under root it runs as the user nobody.
# The tests connect as the superuser kestrix_admin with a password (from
# STATE/pgpass), as a site would, so that a refused password can be shown.
set -euo pipefail

action=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)

# The newest server installed, unless PG_BINDIR names one.
bindir=${PG_BINDIR:-}
if [ -z "$bindir" ]; then
    for dir in /usr/lib/postgresql/*/bin; do
        [ -x "$dir/initdb" ] && bindir=$dir
    done
fi

as_server() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

stop_server() {
    [ -f "$state/datadir" ] || return 0
    local top
    top=$(cat "$state/datadir")
    if [ -n "$bindir" ] && [ -f "$top/data/postmaster.pid" ]; then
        as_server "$bindir/pg_ctl" stop -D "$top/data" -m immediate -w >/dev/null 2>&1 || true
    fi
    rm -rf "$top"
    rm -f "$state/datadir" "$state/server.env" "$state/pgpass"
}

# Without the server installed the PostgreSQL tests are skipped, saying why;
# scripts/test installs it, so a full run never skips them.
skip() {
    printf 'KESTRIX_TEST_PGSKIP=%s\n' "$1" >"$state/server.env"
    echo "pgserver: $1; the PostgreSQL store tests are skipped" >&2
    exit 0
}

fail() {
    # The tests read the reason from here and fail with it.
    printf 'KESTRIX_TEST_PGERROR=%s\n' "$1" >"$state/server.env"
    echo "pgserver: $1" >&2
    exit 1
}

case "$action" in
stop)
    stop_server
    exit 0
    ;;
start) ;;
*) echo "pgserver: start or stop, not $action" >&2; exit 2 ;;
esac

# A server left behind by an interrupted run goes first.
stop_server
[ -n "$bindir" ] || skip "no PostgreSQL server is installed (Debian: apt-get install postgresql)"

top=$(mktemp -d "${TMPDIR:-/tmp}/kestrix-pg.XXXXXX")
echo "$top" >"$state/datadir"
password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
printf '%s\n' "$password" >"$top/pwfile"
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody: "$top"
fi
chmod 700 "$top"
as_server "$bindir/initdb" -D "$top/data" -U kestrix_admin --pwfile="$top/pwfile" -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 >"$top/initdb.log" 2>&1 || fail "initdb failed: $(tail -3 "$top/initdb.log")"
rm -f "$top/pwfile"

# A port that is free now; another program may take it first, so try a few.
started=""
for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + (RANDOM % 20000)))
    if as_server "$bindir/pg_ctl" start -D "$top/data" -w -t 60 -l "$top/server.log" \
        -o "-p $port -k $top -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
        >/dev/null 2>&1; then
        started=$port
        break
    fi
done
[ -n "$started" ] || fail "the server did not start: $(tail -3 "$top/server.log" 2>/dev/null)"

umask 077
printf '127.0.0.1:%s:*:kestrix_admin:%s\n' "$started" "$password" >"$state/pgpass"
cat >"$state/server.env" <<EOF
KESTRIX_TEST_PGHOST=127.0.0.1
KESTRIX_TEST_PGPORT=$started
KESTRIX_TEST_PGUSER=kestrix_admin
KESTRIX_TEST_PGPASSFILE=$state/pgpass
EOF
echo "pgserver: PostgreSQL $("$bindir/postgres" --version | awk '{print $3}') on 127.0.0.1:$started, data in $top"
