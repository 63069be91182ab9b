#!/usr/bin/env bash
# The pictures in a real browser: rangecard's SVG and HTML rendered by headless Chromium, their
# screenshots sampled where the chart's own scale puts known rows, the HTML card printed to
# PDF and its pages counted, the DOM searched for every row of the table; the SVG checked by
# xmllint, the plot's size and characters.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"
browser="$(command -v chromium || command -v chromium-browser || true)"
for tool in "$browser" pdfinfo xmllint python3; do
  if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
    echo "FAIL: needs chromium, pdfinfo (poppler-utils), xmllint (libxml2-utils) and python3" >&2
    exit 1
  fi
done
python3 "$here/pictures_check.py" "$rangecard" "$browser" "$work"
