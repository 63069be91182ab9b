#!/usr/bin/env bash
# rangecard's units, dope table and profiles from the outside: the metric CSV of random cases
# read back against the imperial one, today's output kept byte for byte without a unit option,
# the dope table as the default on a terminal, and profiles stacked, overridden, refused and
# written back.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"
python3 "$here/units_check.py" "$rangecard" "$work"
