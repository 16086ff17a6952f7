#!/usr/bin/env bash
# `scripts/run --virtual` stopped by Ctrl+C, as a terminal sends it to the command's process group, at
# three moments: while the walk makes its sample folder, during the first step (the program starting,
# the walk looking for its window in the accessibility tree) and later, once signed in. Each stop
# must end with "Stopped at step N by Ctrl+C." and status 130, with no traceback or failure on the way.
# The checkout is a throw-away one: the run scripts with stand-ins for the set-up and the build, the
# built programs, the real virtual desktop and walk.
#
#   run_stop_test.sh SOURCE_DIR TAVREL SHARE LOCAL_SERVICE
set -euo pipefail
source_dir=$(realpath "$1")
work=$(mktemp -d)
checkout="$work/checkout"
run=""
cleanup() {
  if [ -n "$run" ]; then kill -INT -- "-$run" 2>/dev/null || true; wait "$run" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; cat "$work"/*.out >&2 || true; exit 1; }
wait_for() {
  for _ in $(seq 1 1800); do
    if eval "$1"; then return 0; fi
    kill -0 "$run" 2>/dev/null || fail "the run ended while waiting for: $1"
    sleep 0.1
  done
  fail "still waiting for: $1"
}

mkdir -p "$checkout/scripts" "$checkout/build/release/bin" "$checkout/build/release/tools/local_service" "$work/bin" \
  "$work/home" "$work/tmp"
cp "$source_dir/scripts/run" "$source_dir/scripts/run-virtual" "$checkout/scripts/"
ln -s "$source_dir/tests" "$checkout/tests"
ln -s "$source_dir/packaging" "$checkout/packaging"
for tool in "$checkout/scripts/setup" "$work/bin/cmake"; do printf '#!/bin/sh\nexit 0\n' >"$tool"; chmod +x "$tool"; done
ln -s "$(realpath "$2")" "$checkout/build/release/bin/tavrel"
ln -s "$(realpath "$3")" "$checkout/build/release/bin/tavrel-share"
ln -s "$(realpath "$4")" "$checkout/build/release/tools/local_service/tavrel-local-service"
# A walk that crashes says so (it used to, in an accessibility call, when the desktop's accessibility
# bus was ended under it).
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  XDG_CACHE_HOME="$work/home/cache" TMPDIR="$work/tmp" PATH="$work/bin:$PATH" PYTHONFAULTHANDLER=1

# Starts the run command; once `$2` holds, Ctrl+C; the run must end with the line for step $3.
stop_when() {
  local name=$1 moment=$2 step=$3 status=0
  echo "Ctrl+C $name"
  set -m
  (cd "$checkout" && exec scripts/run --virtual) </dev/null >"$work/$name.out" 2>&1 &
  run=$!
  set +m
  wait_for "$moment"
  kill -INT -- "-$run"
  wait "$run" || status=$?
  run=""
  [ "$status" = 130 ] || fail "stopped $name, the run ended with $status"
  [ "$(tail -n 1 "$work/$name.out")" = "Stopped at step $step by Ctrl+C." ] ||
    fail "stopped $name, the run did not end with the stop's line for step $step"
  ! grep -E "Traceback|FAIL|Fatal Python error" "$work/$name.out" || fail "stopped $name, the run failed on the way"
}

# The sample's biggest file is a pipe nobody reads: the walk waits in it for the stop.
sample_blocks() {
  local folder
  for folder in "$work"/tmp/tavrel-virtual.*; do
    [ -d "$folder" ] || return 1
    [ -e "$folder/Sample/Noise.bin" ] || { mkdir -p "$folder/Sample" && mkfifo "$folder/Sample/Noise.bin"; }
    [ -e "$folder/Sample/Notes/Plan.md" ]
    return
  done
}
stop_when "while the sample folder is made" sample_blocks 0
stop_when "during the first step" 'grep -q "^\[01\]" "$work/during the first step.out"' 1
stop_when "once signed in" 'grep -q "^\[03\]" "$work/once signed in.out"' 3
echo "PASS"
