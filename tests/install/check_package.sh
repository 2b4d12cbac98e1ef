#!/usr/bin/env bash
# The Debian package, made from this build and checked without installing it:
# its files, its control data, its programs run from an unpacked copy, lintian,
# the man pages and the shell completion.
#   check_package.sh BUILD WORK
set -euo pipefail
build=$1
work=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for tool in cpack dpkg-deb dpkg-shlibdeps lintian man; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/test installs it)" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack failed"; exit 1; }
debs=("$work"/out/kestrix_*_"$(dpkg --print-architecture)".deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls "$work/out" >&2; fail "no single kestrix_<version>_<arch>.deb"; exit 1; }
deb=${debs[0]}
echo "package: $deb"

# Files: what must be there, and what must not.
contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 ($7 == "->" ? " -> " $8 : "") }')
for path in \
    ./opt/kestrix/kestrix ./opt/kestrix/kestrix-run ./opt/kestrix/help.html ./opt/kestrix/kestrix-mkstore \
    ./opt/kestrix/help/overview.png \
    ./opt/kestrix/schema.sql \
    "./usr/bin/kestrix -> /opt/kestrix/kestrix" "./usr/bin/kestrix-run -> /opt/kestrix/kestrix-run" \
    ./usr/share/applications/kestrix.desktop ./usr/share/icons/hicolor/scalable/apps/kestrix.svg \
    ./usr/share/man/man1/kestrix.1.gz ./usr/share/man/man1/kestrix-run.1.gz \
    ./usr/share/bash-completion/completions/kestrix-run ./lib/systemd/system/kestrix.service \
    ./usr/share/doc/kestrix/copyright ./usr/share/doc/kestrix/changelog.gz \
    ./usr/share/kestrix/prometheus/kestrix-alerts.yml; do
    grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
# The dbverify stand-in is for tests and the demo, and the store is made by
# postinst: neither is in the package, nor anything of a build folder.
if grep -E '(^|/)(dbv|dbvsim[^/]*|kestrix\.db|oracle_home)(/|$)|/var/lib/' <<<"$contents"; then
    fail "the package holds the stand-in, a store or /var/lib"
fi

# Control data.
control=$(dpkg-deb --field "$deb")
for field in "Package: kestrix" "Maintainer: " "Description: " "Depends: .*libqt6core6" \
    "Depends: .*libqt6sql6-sqlite" "Depends: .*adduser" "Depends: .*libqt6httpserver6"; do
    grep -qE "^$field" <<<"$control" || fail "the control data lacks \"$field\""
done
mkdir "$work/control"
dpkg-deb --control "$deb" "$work/control"
for script in postinst prerm postrm; do
    [ -x "$work/control/$script" ] || fail "no executable $script"
    sh -n "$work/control/$script" || fail "$script is not valid sh"
done
grep -q 'kestrix-mkstore' "$work/control/postinst" || fail "postinst does not make the store"
grep -qE '\[ ! -e "\$store_dir/kestrix.db" \]' "$work/control/postinst" \
    || fail "postinst does not keep a store that is there"
grep -q 'purge' "$work/control/postrm" || fail "postrm does not remove the store on purge"
grep -q 'enable' "$work/control/postinst" && ! grep -q 'was-enabled' "$work/control/postinst" \
    && fail "postinst enables the service"

# The programs of an unpacked copy, on a store made as postinst makes it. The
# links in /usr/bin name /opt/kestrix, so the copy's programs are run directly.
root=$work/root
dpkg-deb -x "$deb" "$root"
shared=$root/var/lib/kestrix
mkdir -p "$shared"
{ cat "$root/opt/kestrix/schema.sql"; printf "\nINSERT INTO tasklist (id, name) VALUES (1, 'Nightly'), (2, 'Weekly big files');\n"; } \
    >"$work/schema-with-tasklists.sql"
"$root/opt/kestrix/kestrix-mkstore" "$work/schema-with-tasklists.sql" "$shared/kestrix.db" >/dev/null \
    || fail "the unpacked kestrix-mkstore cannot make a store"
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config
version=$(sed -n 's/^Version: //p' <<<"$control")
run=$root/opt/kestrix/kestrix-run
out=$("$run" --program-dir "$shared" --version 2>&1) || fail "kestrix-run --version failed: $out"
[ "$out" = "kestrix-run $version
Store: $shared/kestrix.db (store version $(sed -n 's/^PRAGMA user_version *= *\([0-9]*\).*/\1/p' "$root/opt/kestrix/schema.sql"))" ] \
    || fail "kestrix-run --version printed: $out"
out=$("$run" --help) || fail "kestrix-run --help failed"
grep -q '^Usage: kestrix-run' <<<"$out" && grep -q '/var/lib/kestrix' <<<"$out" \
    || fail "kestrix-run --help printed: $out"

# postinst run for real, as root, on a store folder that every member of group
# kestrix may write: in a mount namespace of its own, where /var/lib, /opt,
# /etc/passwd and /etc/group are private copies (with the account kestrix), so
# the machine itself is not changed. A member may plant links there; what root
# owns must stay root's.
run_postinst() { # SANDBOX [ARGUMENTS...]
    local sandbox=$1
    shift
    unshare --mount --propagation private sh -c '
        sandbox=$1
        shift
        mount --bind "$sandbox/var-lib" /var/lib && mount --bind "$sandbox/opt" /opt \
            && mount --bind "$sandbox/passwd" /etc/passwd && mount --bind "$sandbox/group" /etc/group || exit 99
        PATH=$sandbox/stubs:$PATH exec "$@"' sh "$sandbox" "$work/control/postinst" "$@"
}
# SANDBOX holds what is to be checked: a victim file of root's, the store's
# folder unless the case is a first install, and the links a member planted.
make_sandbox() { # NAME ID
    local sandbox=$work/postinst/$1 id=$2
    mkdir -p "$sandbox/var-lib" "$sandbox/stubs"
    chmod 0755 "$work/postinst" "$sandbox" "$sandbox/var-lib"
    cp -a "$root/opt" "$sandbox/opt"
    { cat /etc/passwd; echo "kestrix:x:$id:$id:Kestrix for Oracle:/nonexistent:/usr/sbin/nologin"; } >"$sandbox/passwd"
    { cat /etc/group; echo "kestrix:x:$id:"; } >"$sandbox/group"
    # systemd's helpers are not this test's business.
    for tool in deb-systemd-helper deb-systemd-invoke systemctl; do
        printf '#!/bin/sh\nexit 0\n' >"$sandbox/stubs/$tool"
        chmod 0755 "$sandbox/stubs/$tool"
    done
    printf 'secret\n' >"$sandbox/var-lib/victim"
    chmod 0600 "$sandbox/var-lib/victim"
    echo "$sandbox"
}
victim_untouched() { # SANDBOX CASE
    [ "$(stat -c '%u:%g %a' "$1/var-lib/victim")" = "0:0 600" ] && [ "$(cat "$1/var-lib/victim")" = secret ] \
        || fail "postinst ($2) changed a file of root's: $(stat -c '%U:%G %a' "$1/var-lib/victim")"
}
store_made() { # SANDBOX ID CASE
    local store=$1/var-lib/kestrix/kestrix.db
    [ -f "$store" ] && [ ! -L "$store" ] && [ "$(stat -c '%u:%g %a' "$store")" = "$2:$2 660" ] \
        && [ "$(head -c 15 "$store")" = "SQLite format 3" ] \
        || fail "postinst ($3) made no store of the group's: $(ls -l "$1/var-lib/kestrix" 2>&1)"
}
if [ "$(id -u)" -ne 0 ]; then
    echo "not root: postinst is not run on planted links" >&2
elif ! unshare --mount --propagation private true 2>/dev/null; then
    echo "no mount namespace can be made here: postinst is not run on planted links" >&2
else
    id=
    for candidate in $(seq 64999 -1 64000); do
        if ! getent passwd "$candidate" >/dev/null && ! getent group "$candidate" >/dev/null; then
            id=$candidate
            break
        fi
    done
    mkdir -p "$work/postinst"

    # A first install makes the folder and the store; an upgrade keeps the store.
    sandbox=$(make_sandbox first "$id")
    out=$(run_postinst "$sandbox" configure "" 2>&1) || fail "postinst of a first install failed: $out"
    [ "$(stat -c '%u:%g %a' "$sandbox/var-lib/kestrix")" = "$id:$id 2770" ] \
        || fail "postinst made the store folder $(stat -c '%u:%g %a' "$sandbox/var-lib/kestrix")"
    store_made "$sandbox" "$id" "first install"
    before=$(md5sum <"$sandbox/var-lib/kestrix/kestrix.db")
    out=$(run_postinst "$sandbox" configure 0.9 2>&1) || fail "postinst of an upgrade failed: $out"
    [ "$(md5sum <"$sandbox/var-lib/kestrix/kestrix.db")" = "$before" ] || fail "postinst of an upgrade changed the store"

    # A link left where the new store is made aside.
    sandbox=$(make_sandbox planted "$id")
    install -d -o "$id" -g "$id" -m 2770 "$sandbox/var-lib/kestrix"
    ln -s /var/lib/victim "$sandbox/var-lib/kestrix/kestrix.db.new"
    out=$(run_postinst "$sandbox" configure "" 2>&1) || fail "postinst with a planted kestrix.db.new failed: $out"
    victim_untouched "$sandbox" "a planted kestrix.db.new"
    store_made "$sandbox" "$id" "a planted kestrix.db.new"

    # A member who swaps the file for a link the moment it is made: the
    # program that makes the store does so before it returns.
    sandbox=$(make_sandbox race "$id")
    install -d -o "$id" -g "$id" -m 2770 "$sandbox/var-lib/kestrix"
    mv "$sandbox/opt/kestrix/kestrix-mkstore" "$sandbox/opt/kestrix/kestrix-mkstore.real"
    printf '#!/bin/sh\n"$0.real" "$@" || exit\nmv -f "$2" "$2.taken" && ln -s /var/lib/victim "$2"\n' \
        >"$sandbox/opt/kestrix/kestrix-mkstore"
    chmod 0755 "$sandbox/opt/kestrix/kestrix-mkstore"
    run_postinst "$sandbox" configure "" >/dev/null 2>&1 || true
    victim_untouched "$sandbox" "a store swapped for a link"

    # A link in the store's place is refused, and the install goes on.
    sandbox=$(make_sandbox link "$id")
    install -d -o "$id" -g "$id" -m 2770 "$sandbox/var-lib/kestrix"
    ln -s /var/lib/victim "$sandbox/var-lib/kestrix/kestrix.db"
    out=$(run_postinst "$sandbox" configure "" 2>&1) || fail "postinst with kestrix.db a link failed: $out"
    grep -qF "/var/lib/kestrix/kestrix.db is a symbolic link" <<<"$out" || fail "postinst did not refuse the link: $out"
    [ "$(readlink "$sandbox/var-lib/kestrix/kestrix.db")" = /var/lib/victim ] || fail "postinst replaced the link"
    victim_untouched "$sandbox" "kestrix.db a link"
fi

# lintian: no error, and the warnings shown.
lintian --allow-root --fail-on error "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
grep '^W:' "$work/lintian.log" >&2 || true

# The man pages render without a warning.
for page in kestrix kestrix-run; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page warns: $warnings"
done

# Completion: options, and the names of the tasklists in the store that the
# command being completed opens, quoted for the shell.
completion=$root/usr/share/bash-completion/completions/kestrix-run
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kestrix_run; printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$completion" "$@"
}
out=$(complete_words "$run" --program-dir "$shared" "")
[ "$out" = 'Nightly
Weekly\ big\ files' ] || fail "completion of tasklists gave: $out"
out=$(complete_words "$run" --program-dir "$shared" "We")
[ "$out" = 'Weekly\ big\ files' ] || fail "completion of \"We\" gave: $out"
out=$(complete_words "$run" --mon)
[ "$out" = '--monitoring' ] || fail "completion of --mon gave: $out"

# The unit, where systemd's own checker is at hand: every line must be
# understood. It wants the program where the unit names it, so the checked copy
# names the unpacked one.
if command -v systemd-analyze >/dev/null; then
    mkdir "$work/unit"
    sed "s|^ExecStart=/opt/kestrix/|ExecStart=$root/opt/kestrix/|" "$root/lib/systemd/system/kestrix.service" \
        >"$work/unit/kestrix.service"
    out=$(systemd-analyze verify --man=no "$work/unit/kestrix.service" 2>&1) && [ -z "$out" ] \
        || fail "systemd-analyze verify: $out"
    # What the service may reach, as systemd rates it (0 sealed, 10 open);
    # the unit keeps what dbverify needs: datafiles, devices, the network.
    if systemd-analyze security --help 2>&1 | grep -q -- '--offline'; then
        out=$(systemd-analyze security --offline=yes "$work/unit/kestrix.service" 2>&1)
        score=$(sed -n 's/.*Overall exposure level for kestrix\.service: \([0-9.]*\).*/\1/p' <<<"$out")
        echo "systemd-analyze security: exposure ${score:-unknown}"
        [ -n "$score" ] && awk -v score="$score" 'BEGIN { exit !(score <= 2.0) }' \
            || fail "the unit is rated ${score:-unknown}, more exposed than 2.0: $out"
    else
        echo "this systemd-analyze cannot rate a unit offline: the unit's exposure is not checked" >&2
    fi
else
    echo "systemd-analyze is not installed: the unit is not verified" >&2
fi

[ $failures -eq 0 ] || { echo "$failures check(s) of the package failed" >&2; exit 1; }
echo "the package is sound"
