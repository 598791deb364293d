#!/usr/bin/env bash
# Runs every test of a preset many times in a row on two cores of a busy machine, as a loaded 2-core CI
# would: the tests are split into PAIRS disjoint groups, each group's ctest pinned to a core pair of its
# own (0-1, 2-3, ...) and repeated until it fails, up to REPEATS times per test; stress-ng keeps the other
# cores busy, and one more worker on each tests' core competes with the tests for it. Not part of
# test-all: a test that fails here depends on timing. Builds the preset first.
# Usage: scripts/stress-tests.sh [preset]   (default linux)
#   REPEATS=20 PAIRS=1 OWN_LOAD=50 (percent load of the worker on each tests' core, 0 for none)
#   TESTS=REGEX (only the tests whose names match, as ctest -R)
#   TIMEOUT=300 (seconds one run of a test may take: a test that hangs fails instead of holding the run)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh

preset=${1:-linux}
repeats=${REPEATS:-20}
pairs=${PAIRS:-1}
own_load=${OWN_LOAD:-50}
timeout=${TIMEOUT:-300}
select=()
[ -z "${TESTS:-}" ] || select=(-R "$TESTS")
cores=$(nproc)
if [ $((pairs * 2)) -gt "$cores" ]; then
  echo "stress-tests: $pairs core pairs need $((pairs * 2)) cores, this machine has $cores" >&2
  exit 2
fi

cmake --preset "$preset" -DOSP_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset "$preset"

log=build/$preset/stress-tests
rm -rf "$log"
mkdir -p "$log"

stressors=()
runs=()
stop_all() {
  # The groups' ctest runs too, when this script is stopped before they end (their tests then end with them).
  for run in "${runs[@]}"; do kill "${run%%:*}" 2>/dev/null || true; done
  for pid in "${stressors[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 130' INT TERM HUP

# The cores no group runs on, fully loaded (niced, so that the machine's other work keeps its share).
first_free=$((pairs * 2))
if [ "$first_free" -lt "$cores" ]; then
  nice -n 19 stress-ng --cpu $((cores - first_free)) --taskset "$first_free-$((cores - 1))" --quiet \
    >"$log/stress-ng-rest.log" 2>&1 &
  stressors+=($!)
fi
if [ "$own_load" -gt 0 ]; then
  stress-ng --cpu "$first_free" --cpu-load "$own_load" --taskset "0-$((first_free - 1))" --quiet \
    >"$log/stress-ng-own.log" 2>&1 &
  stressors+=($!)
fi

# Test numbers dealt out to the groups in turn.
mapfile -t numbers < <(ctest --preset "$preset" -N "${select[@]}" | sed -n 's/^ *Test *#\([0-9]*\):.*/\1/p')
if [ ${#numbers[@]} -eq 0 ]; then
  echo "stress-tests: no tests in preset $preset" >&2
  exit 2
fi
groups=()
for i in "${!numbers[@]}"; do
  g=$((i % pairs))
  groups[g]="${groups[g]:-},${numbers[i]}"
done

for g in $(seq 0 $((pairs - 1))); do
  [ -n "${groups[g]:-}" ] || continue
  pair="$((g * 2))-$((g * 2 + 1))"
  echo "stress-tests: group $g on cores $pair: tests ${groups[g]#,}"
  # A temporary folder of its own: runs of the same tests elsewhere on the machine never meet its files.
  mkdir -p "$log/tmp-$g"
  TMPDIR="$PWD/$log/tmp-$g" taskset -c "$pair" ctest --preset "$preset" -I "0,0,0${groups[g]}" --repeat "until-fail:$repeats" \
    --timeout "$timeout" \
    >"$log/group-$g.log" 2>&1 &
  runs+=("$!:$g")
done

status=0
for run in "${runs[@]}"; do
  if wait "${run%%:*}"; then
    echo "stress-tests: group ${run#*:} passed ($repeats runs of each test)"
  else
    status=1
    echo "stress-tests: group ${run#*:} FAILED, see $log/group-${run#*:}.log" >&2
    grep -E "^\[  FAILED  \]" "$log/group-${run#*:}.log" >&2 || true
    sed -n '/The following tests FAILED/,$p' "$log/group-${run#*:}.log" >&2
  fi
done
grep -h -E "tests passed|Total Test time" "$log"/group-*.log || true
exit $status
