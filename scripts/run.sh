#!/usr/bin/env bash
# Builds everything and shows a recording: the one named, or a sample recording it generates.
#   scripts/run.sh [FILE.mvrd] [--lang en|zh] [--unit C|F]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
mvlog=build/tools/mvlog/mvlog

file=""
opts=()
for a in "$@"; do
  case "$a" in
    *.mvrd) file="$a" ;;
    --demo) ;;  # no logger needed either way
    *) opts+=("$a") ;;
  esac
done
if [ -z "$file" ]; then
  file=build/sample.mvrd
  "$mvlog" sample --kind 4 --count 2880 --interval 5 -o "$file"
fi
"$mvlog" info "${opts[@]}" "$file"
echo
"$mvlog" list "${opts[@]}" "$file" | head -n 20
echo "... ($("$mvlog" list "$file" | wc -l) readings; see: $mvlog list $file)"
