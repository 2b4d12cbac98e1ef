#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests of the PostgreSQL store.
#   pgserver.sh start STATE   makes a cluster in a new temporary folder, starts
#                             it on a free port of 127.0.0.1 and writes
#                             STATE/server.env for the tests
#   pgserver.sh stop STATE    stops that server and removes its folder
#   pgserver.sh halt STATE    stops that server and keeps its data, as before
#                             the packages of a minor upgrade are replaced
#   pgserver.sh resume STATE  starts it again as it was
# KESTRIX_PG_MAX_CONNECTIONS sets how many connections it takes (200).
# The server refuses to run as root: under root it runs as the user nobody.
# The tests connect as the superuser kestrix_admin with a password (from
# STATE/pgpass), as a site would, so that a refused password can be shown.
# The server speaks TLS with a certificate of a CA made for the run
# (STATE/ca.crt), for localhost, 127.0.0.1 and the name kestrix-test-db, so
# that the tests check the server as a site's hosts do; STATE/otherca.crt is
# a CA that signed nothing of it.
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
    rm -f "$state/datadir" "$state/server.env" "$state/pgpass" "$state/ca.crt" "$state/otherca.crt"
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

server_options() {
    echo "-p $1 -k $top -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=${KESTRIX_PG_MAX_CONNECTIONS:-200} -c ssl=on -c ssl_cert_file=$top/ssl/server.crt -c ssl_key_file=$top/ssl/server.key"
}

case "$action" in
stop)
    stop_server
    exit 0
    ;;
halt)
    top=$(cat "$state/datadir")
    as_server "$bindir/pg_ctl" stop -D "$top/data" -m fast -w -t 60 >/dev/null
    exit 0
    ;;
resume)
    top=$(cat "$state/datadir")
    port=$(sed -n 's/^KESTRIX_TEST_PGPORT=//p' "$state/server.env")
    as_server "$bindir/pg_ctl" start -D "$top/data" -w -t 60 -l "$top/server.log" -o "$(server_options "$port")" >/dev/null
    exit 0
    ;;
start) ;;
*) echo "pgserver: start, stop, halt or resume, not $action" >&2; exit 2 ;;
esac

# A server left behind by an interrupted run goes first.
stop_server
[ -n "$bindir" ] || skip "no PostgreSQL server is installed (Debian: apt-get install postgresql)"
command -v openssl >/dev/null || fail "openssl is not installed (Debian: apt-get install openssl)"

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

# The certificates, valid for longer than any run.
certs() {
    local dir=$top/ssl
    mkdir -p "$dir"
    local key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    for ca in ca otherca; do
        openssl req -x509 "${key[@]}" -keyout "$dir/$ca.key" -out "$dir/$ca.crt" -days 30 -subj "/CN=Kestrix test $ca" \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
    done
    openssl req -new "${key[@]}" -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=kestrix-test-db"
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:kestrix-test-db\nextendedKeyUsage=serverAuth\n' >"$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -set_serial "0x$(openssl rand -hex 8)" \
        -days 30 -extfile "$dir/server.ext" -out "$dir/server.crt"
    chmod 600 "$dir/server.key"
    cp "$dir/ca.crt" "$dir/otherca.crt" "$state/"
    rm -f "$dir/ca.key" "$dir/otherca.key" "$dir/server.csr"
}
certs >"$top/openssl.log" 2>&1 || fail "the test certificates could not be made: $(tail -3 "$top/openssl.log")"
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody: "$top/ssl"
fi

# A port that is free now; another program may take it first, so try a few.
started=""
for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + (RANDOM % 20000)))
    if as_server "$bindir/pg_ctl" start -D "$top/data" -w -t 60 -l "$top/server.log" \
        -o "$(server_options "$port")" \
        >/dev/null 2>&1; then
        started=$port
        break
    fi
done
[ -n "$started" ] || fail "the server did not start: $(tail -3 "$top/server.log" 2>/dev/null)"

umask 077
# Any host: the tests also reach the server by its certificate's name.
printf '*:%s:*:kestrix_admin:%s\n' "$started" "$password" >"$state/pgpass"
cat >"$state/server.env" <<EOF
KESTRIX_TEST_PGHOST=127.0.0.1
KESTRIX_TEST_PGPORT=$started
KESTRIX_TEST_PGUSER=kestrix_admin
KESTRIX_TEST_PGPASSFILE=$state/pgpass
KESTRIX_TEST_PGCA=$state/ca.crt
KESTRIX_TEST_PGOTHERCA=$state/otherca.crt
KESTRIX_TEST_PGNAME=kestrix-test-db
EOF
echo "pgserver: PostgreSQL $("$bindir/postgres" --version | awk '{print $3}') on 127.0.0.1:$started, data in $top"
