#!/usr/bin/env bash
# Builds everything and starts the program: on the recording named, or with --demo (the
# default when no file is named) with a simulated logger plugged in, so no hardware is needed.
#   scripts/run.sh [FILE.mvrd | --demo] [--lang en|zh]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build

args=()
file=""
for a in "$@"; do
  case "$a" in
    *.mvrd) file="$a" ;;
    *) args+=("$a") ;;
  esac
done
if [ -n "$file" ]; then
  args+=("$file")
else
  case " ${args[*]:-} " in *" --demo "*) ;; *) args+=(--demo) ;; esac
fi

program=build/src/app/molvane-velquist
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "${args[@]}"
fi
# No desktop here: run on a virtual screen, so the program still starts (see docs/ for what
# it looks like).
echo "No display found: starting on a virtual X screen (xvfb-run)." >&2
exec xvfb-run -a -s "-screen 0 1600x900x24" "$program" "${args[@]}"
