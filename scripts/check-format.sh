#!/usr/bin/env bash
# Fails when a C++ source or header under src, tools, tests, bench or fuzz is not formatted as
# .clang-format says, naming each place; `clang-format -i FILE` mends it. It reads the files as
# they are on disk, so it also checks files that are not committed yet.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  scripts/install-deps.sh
fi
clang-format --version
files=()
while IFS= read -r -d '' f; do
  files+=("$f")
done < <(find src tools tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files found" >&2
  exit 1
fi
clang-format --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} files formatted as .clang-format says"
