#!/usr/bin/env bash
# rangecard against an independent library, the test-only peer in peer/ (installed there by
# tools/deps.sh test): sloped, canted and spinning shots compared at 300, 600 and 1000 yards;
# and rangecard's Coriolis drift against the flat-fire theory. See peer_check.py.
#
# usage: peer_test.sh KOVALT ATMOSPHERE   (KV_RANGECARD: the rangecard binary; else the one
#                                          beside KOVALT)
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"
for tool in node python3; do
  command -v "$tool" >/dev/null || {
    echo "FAIL: needs $tool (tools/deps.sh test)" >&2
    exit 1
  }
done
if [[ ! -f $here/peer/node_modules/js-ballistics/package.json ]]; then
  echo "FAIL: the peer library is not installed in tests/e2e/peer: run tools/deps.sh test" >&2
  exit 1
fi
python3 "$here/peer_check.py" "$rangecard" "$here/peer"
