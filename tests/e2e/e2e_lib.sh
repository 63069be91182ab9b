# The start every end-to-end script shares. Sourced; then `e2e_setup "$@"` checks the arguments
# (KOVALT ATMOSPHERE, as ctest passes them) and sets:
#   kovalt, atmosphere  the two programs, as absolute paths
#   rangecard           KV_RANGECARD, else the rangecard beside KOVALT, as an absolute path
#   here                the folder of the script
#   source_dir          KV_SOURCE_DIR, else the tree above tests/e2e
#   work                a folder of the run's own, removed at exit, with whatever a case made
#                       unreadable in it
# and the tally: `fail MESSAGE` says what failed (after the case's $name, when one is set) and
# marks the case (case_failed, for scripts that reset it per case) and the run (e2e_failed).

e2e_absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

e2e_setup() {
  if [[ $# -ne 2 ]]; then
    echo "usage: $0 KOVALT ATMOSPHERE   (KV_RANGECARD, KV_SOURCE_DIR from the environment)" >&2
    exit 2
  fi
  kovalt=$(e2e_absolute "$1")
  atmosphere=$(e2e_absolute "$2")
  rangecard=$(e2e_absolute "${KV_RANGECARD:-$(dirname "$kovalt")/rangecard}")
  here=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
  source_dir=${KV_SOURCE_DIR:-$(cd "$here/../.." && pwd)}
  work=$(mktemp -d)
  trap 'chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"' EXIT
}

e2e_failed=0
case_failed=0
fail() {
  echo "FAIL: ${name:+$name: }$*"
  case_failed=1
  e2e_failed=1
}
