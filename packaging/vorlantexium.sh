#!/bin/sh
# Starts the window (vorl, which lies beside this script) in its own state
# directory, $XDG_STATE_HOME/vorlantexium (~/.local/state/vorlantexium by
# default), made when missing: the window keeps its settings file and log
# files in its working directory, and they belong neither in the home
# directory nor in whatever directory the launcher was started from.
set -eu

me=vorlantexium

# The window's own path, made absolute before the directory changes: its
# directory is the input field's first value.
program=$(dirname -- "$(readlink -f -- "$0")")/vorl

# Help and version need neither a display nor the state directory.
case "${1:-}" in
  -h|--help|--version) exec "$program" "$@" ;;
esac

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "$me: no display to show the window on: neither DISPLAY (X11) nor WAYLAND_DISPLAY" \
       "(Wayland) is set; start it from a desktop session, or set QT_QPA_PLATFORM" \
       "(for example QT_QPA_PLATFORM=offscreen)" >&2
  exit 1
fi

# A relative XDG_STATE_HOME is not valid and counts as unset.
case "${XDG_STATE_HOME:-}" in
  /*) state=$XDG_STATE_HOME/$me ;;
  *)
    if [ -z "${HOME:-}" ]; then
      echo "$me: neither XDG_STATE_HOME nor HOME is set: no state directory" >&2
      exit 1
    fi
    state=$HOME/.local/state/$me
    ;;
esac
if ! mkdir -p -m 0700 -- "$state" || ! cd -- "$state"; then
  echo "$me: cannot use the state directory $state" >&2
  exit 1
fi

exec "$program" "$@"
