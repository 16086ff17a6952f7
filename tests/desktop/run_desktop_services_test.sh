#!/bin/sh
# Runs the desktop services' tests against real services: a private X server, a private session bus
# on which the notification server (dunst) starts on first use, in a throw-away home folder.
set -eu
binary="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/data" "$work/config" "$work/cache" "$work/run"
chmod 700 "$work/run"
export HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/run"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XDG_SESSION_TYPE
export TAVREL_REQUIRE_DESKTOP_SERVICES=1 QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" \
  dbus-run-session -- "$binary" --gtest_filter="DesktopServicesIntegrationTest.*" >"$work/output" 2>&1 || status=$?
cat "$work/output"
# A filter that matched nothing, or tests that all skipped, would pass silently.
grep -q "^\[  PASSED  \] [1-9]" "$work/output" || exit 1
if grep -q "^\[  SKIPPED \] [3-9]" "$work/output"; then exit 1; fi
exit "${status:-0}"
