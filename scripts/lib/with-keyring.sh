#!/usr/bin/env bash
# Runs a command with an unlocked gnome-keyring on the current D-Bus session
# bus, its keyring files in a throw-away folder. Use inside dbus-run-session:
#   dbus-run-session -- scripts/lib/with-keyring.sh <command...>
set -euo pipefail
KEYRING_HOME="$(mktemp -d)"
trap 'rm -rf "$KEYRING_HOME"' EXIT
export XDG_DATA_HOME="$KEYRING_HOME/data" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$KEYRING_HOME/run}"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'corvanell-test' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
