# Shared by scripts/run, scripts/test and scripts/fuzz: installs what is
# missing and builds.
set -euo pipefail

KESTRIX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KESTRIX_BUILD=${KESTRIX_BUILD:-$KESTRIX_ROOT/build}
# qt6-charts-dev needs the OpenGL development files without pulling them in.
# libqt6sql6-psql: Qt's driver for a store on PostgreSQL, shared by several hosts.
# libsqlite3-dev: the SQLite that Qt's driver links, for reading rows past Qt's SQL layer.
# qtkeychain-qt6-dev: the system keyring, where the passwords of database logins are kept.
# qt6-httpserver-dev: the service's metrics over HTTP; its CMake files need qt6-websockets-dev.
PACKAGES=(qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libsqlite3-dev libqt6svg6 qt6-charts-dev libqt6opengl6-dev libgl-dev qtkeychain-qt6-dev qt6-httpserver-dev qt6-websockets-dev cmake ninja-build g++)
# The server the tests of the PostgreSQL store start for themselves; openssl
# makes the certificate it shows them; socat stands between them as a store
# that hangs. The keyring's tests start a Secret Service of their own
# (gnome-keyring in a session of dbus) and look into it with secret-tool.
# prometheus (with promtool) checks the metrics and the alerting rules and
# scrapes a service in the tests.
TEST_PACKAGES=(postgresql openssl socat gnome-keyring dbus libsecret-tools prometheus)
# Sanitizer and fuzzing builds also need clang with its runtime.
SANITIZER_PACKAGES=(clang libclang-rt-14-dev)
# Making and checking the Debian package.
PACKAGING_PACKAGES=(dpkg-dev lintian man-db)
# The format check of changed lines (git clang-format comes with clang-format).
FORMAT_PACKAGES=(clang-format git)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build [cmake options...] [-- targets...]
build() {
    local options=() targets=()
    while [ $# -gt 0 ]; do
        if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
        options+=("$1"); shift
    done
    cmake -S "$KESTRIX_ROOT" -B "$KESTRIX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
    if [ ${#targets[@]} -gt 0 ]; then
        cmake --build "$KESTRIX_BUILD" --parallel "$(nproc)" --target "${targets[@]}"
    else
        cmake --build "$KESTRIX_BUILD" --parallel "$(nproc)"
    fi
}
