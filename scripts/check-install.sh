#!/usr/bin/env bash
# Installs as `make install` does into a scratch DESTDIR and checks that the
# installed programs work from there and that the test builds' stop points are
# not in them: with WP_STOP_AT set, the installed merge must run to its end, and
# no installed program names that variable.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make install DESTDIR="$work/stage" PREFIX=/usr >"$work/install.out" 2>&1 || { cat "$work/install.out"; exit 1; }
bin="$work/stage/usr/bin"
"$bin/korndale" --new-database "$work/station" >/dev/null
cd "$work/station"
printf 'C~Q1ABC Q~Q1BBS O~261201 N~Ann L~Reno\r\nC~Q2ABD Q~Q1BBS O~261201 N~Bob L~Reno\r\n' >"$work/in.txt"
status=0
WP_STOP_AT=checkpoint timeout 30 "$bin/fallowby" --merge "$work/in.txt" >"$work/merge.out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! tail -1 MERGE.LOG | tr -d '\r' | grep -q '| completed$' || ! grep -q 'C~Q1ABC ' WP/0C.WP; then
  echo "check-install: the installed fallowby did not complete its merge with WP_STOP_AT set (status $status)"
  cat "$work/merge.out"
  exit 1
fi
for program in korndale fallowby korndale-callbook korndale-web; do
  [ -x "$bin/$program" ] || { echo "check-install: $program not installed"; exit 1; }
  for option in --help --version; do
    if ! "$bin/$program" "$option" >"$work/option.out" 2>&1 || [ ! -s "$work/option.out" ]; then
      echo "check-install: $program $option did not answer"
      cat "$work/option.out"
      exit 1
    fi
  done
  # The stop points are test code: an installed program does not even name their variable.
  if grep -q WP_STOP_AT "$bin/$program"; then
    echo "check-install: $program carries the tests' stop points"
    exit 1
  fi
done
# The installed web pages start on the station, say where they listen, and end cleanly on SIGTERM.
"$bin/korndale-web" --listen 127.0.0.1:0 >"$work/web.out" 2>&1 &
web=$!
for _ in $(seq 100); do
  grep -q '^korndale-web: listening on http://127.0.0.1:[0-9]*/' "$work/web.out" && break
  sleep 0.1
done
listening=$(grep -c '^korndale-web: listening on http://127.0.0.1:[0-9]*/' "$work/web.out" || true)
kill -TERM "$web" 2>/dev/null || true
status=0
wait "$web" || status=$?
if [ "$listening" -ne 1 ] || [ "$status" -ne 0 ]; then
  echo "check-install: the installed korndale-web did not listen and end cleanly (status $status)"
  cat "$work/web.out"
  exit 1
fi
echo "check-install: the installed programs run, without stop points"
