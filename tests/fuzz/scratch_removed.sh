#!/usr/bin/env bash
# A fuzz target's scratch directory is gone once the target has ended: after a
# normal end, and after SIGKILL, where nothing of the target runs any more.
# Usage: scratch_removed.sh TARGET SEED_FILE
set -euo pipefail
target=$1
seed=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/scratch"
left() { ls -A "$tmp/scratch"; }
# The directory goes shortly after the target's end: waits up to 5 s for it.
gone() {
  for _ in $(seq 100); do
    [ -z "$(left)" ] && return 0
    sleep 0.05
  done
  return 1
}

TMPDIR=$tmp/scratch "$target" "$seed" >/dev/null
gone || { echo "left after a normal end: $(left)"; exit 1; }

# A FIFO that nobody writes holds the target after its first input.
mkfifo "$tmp/never-written"
TMPDIR=$tmp/scratch "$target" "$seed" "$tmp/never-written" >/dev/null &
pid=$!
for _ in $(seq 100); do
  [ -n "$(left)" ] && break
  sleep 0.05
done
[ -n "$(left)" ] || { echo "the target made no scratch directory"; exit 1; }
kill -KILL "$pid"
wait "$pid" || true
gone || { echo "left after SIGKILL: $(left)"; exit 1; }
echo "no scratch directory left"
