#!/usr/bin/env bash
# The shipped alerting rules as Prometheus reads them, and each alert against
# made-up series: when it fires, and when it must not.
#   check_rules.sh RULES TESTS
set -euo pipefail
command -v promtool >/dev/null \
    || { echo "FAIL: promtool is missing: it comes with the Debian package prometheus (scripts/test installs it)" >&2; exit 1; }
promtool check rules "$1"
promtool test rules "$2"
