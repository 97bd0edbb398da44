#!/bin/sh
# Runs a command on a private D-Bus session bus with a fresh GNOME Keyring, unlocked with a
# throwaway password, in a temporary home that is removed afterwards.
set -eu
home=$(mktemp -d /tmp/lumivane-keyring-XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" LUMIVANE_TEST_KEYRING=1
mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
dbus-run-session -- sh -c 'printf "test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@"
