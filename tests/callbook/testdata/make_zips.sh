#!/usr/bin/env bash
# Makes the two archives from the unpacked fixtures, as the licence files are
# downloaded: l_amat.zip with the ULS files, amateur_delim.zip with ISED's list.
# Needs zip (Debian's zip); run it after changing a fixture.
set -euo pipefail
cd "$(dirname "$0")"
rm -f l_amat.zip amateur_delim.zip
(cd fcc && TZ=UTC zip -X -q ../l_amat.zip EN.dat HD.dat AM.dat)
(cd ised && TZ=UTC zip -X -q ../amateur_delim.zip amateur_delim.txt)
