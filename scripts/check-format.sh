#!/usr/bin/env bash
# Checks that every C and C++ source file of the repository is formatted as .clang-format says; lists the files
# that are not and exits 1. With --fix, formats them in place instead.
# Usage: scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing (install clang-format)" >&2; exit 2; }

fix=false
[ "${1:-}" = --fix ] && fix=true

mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx' '*.inl')
if $fix; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" clang-format -i --style=file
  exit 0
fi
# One line per file that formatting would change.
unformatted=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$(nproc)" sh -c 'clang-format --style=file "$1" | cmp -s - "$1" || echo "$1"' check | sort)
if [ -n "$unformatted" ]; then
  echo "check-format: $(wc -l <<<"$unformatted") files differ from .clang-format (scripts/check-format.sh --fix formats them):" >&2
  echo "$unformatted" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format says"
