#!/usr/bin/env bash
# Runs the vault's keyring cases inside a private session bus with an unlocked GNOME Keyring of
# its own (a temporary home), so the Secret Service road is tested without the developer's keyring.
# Usage: keyring_session.sh TEST_EXECUTABLE [ARGUMENTS]. Exits 77 (skipped) when the tools are missing.
set -euo pipefail
program="$1"
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  echo "dbus-run-session or gnome-keyring-daemon is not installed: keyring cases skipped"
  exit 77
fi
if [ -z "${EVRELLE_KEYRING_INNER:-}" ]; then
  export EVRELLE_KEYRING_INNER=1
  exec dbus-run-session -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi
home="$(mktemp -d)"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'evrelle-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; rm -rf "$home"' EXIT
# The daemon answers once it owns its bus name.
for _ in $(seq 1 50); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.1
done
EVRELLE_EXPECT_KEYRING=1 "$program" "${@:2}" --gtest_filter='*Keyring*'
