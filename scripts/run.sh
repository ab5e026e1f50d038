#!/usr/bin/env bash
# Builds everything and starts the program on a recording: the one named, or a sample
# recording it generates.   scripts/run.sh [FILE.mvrd] [--lang en|zh]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build

args=()
file=""
for a in "$@"; do
  case "$a" in
    *.mvrd) file="$a" ;;
    --demo) ;;  # the sample recording needs no logger
    *) args+=("$a") ;;
  esac
done
if [ -z "$file" ]; then
  file=build/sample.mvrd
  build/tools/mvlog/mvlog sample --kind 4 --count 2880 --interval 5 -o "$file" 2>/dev/null
fi

program=build/src/app/molvane-velquist
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "${args[@]}" "$file"
fi
# No desktop here: run on a virtual screen, so the program still starts (see docs/ for what
# it looks like).
echo "No display found: starting on a virtual X screen (xvfb-run)." >&2
exec xvfb-run -a -s "-screen 0 1600x900x24" "$program" "${args[@]}" "$file"
