#!/usr/bin/env bash
# Runs the accessibility-bus check: a private X server, the probe with the
# platform accessibility bridge on, and the AT-SPI reader. Needs a D-Bus
# session (scripts/test runs ctest inside one); the accessibility bus is
# started on demand through it.
set -euo pipefail
probe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  echo "no D-Bus session: run through scripts/test" >&2
  exit 1
fi

# A display of our own; Xvfb writes the number of the free one it took.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=""
for _ in $(seq 200); do
  display="$(tr -d '[:space:]' <"$work/display" 2>/dev/null || true)"
  [[ -n "$display" ]] && break
  sleep 0.1
done
[[ -n "$display" ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"
# The accessibility bus and its registry are started on demand by the session
# bus: they need the display too, for the registry to type into the window.
dbus-update-activation-environment DISPLAY

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
# A keyring service of this check's own, so it runs beside the other tests.
export CORVANELL_KEYRING_SERVICE="Corvanell-test-a11y-$$"
unset QT_QUICK_BACKEND
status=0
/usr/bin/python3 "$here/check_names.py" "$probe" "$work/probe.log" || status=$?
if [[ $status -ne 0 ]]; then
  echo "--- probe output" >&2
  tail -n 40 "$work/probe.log" >&2 || true
fi
exit $status
