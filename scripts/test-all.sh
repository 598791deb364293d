#!/usr/bin/env bash
# Builds every preset and runs every test suite: linux, asan, tsan, win64 (cross-built, run under Wine) and
# fuzz (clang: the fuzz target's replay of its seeds and of every input that once broke something); clang
# builds the whole tree with clang's warnings and runs nothing, since every one of its tests runs in linux.
# Before the presets, every C and C++ file is checked against .clang-format.
# Usage: scripts/test-all.sh [preset ...]   (default: all six)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux asan tsan win64 fuzz clang)
jobs=$(nproc)

start_wine() {
  export WINEPREFIX="$PWD/build/win64/wineprefix" WINEDEBUG=-all WINEARCH=win64
  mkdir -p "$WINEPREFIX"
  # One prefix set up before the tests start, and one server for all of them: the tests then start fast
  # and never race to create the prefix.
  wineboot --init >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1 || true
}

stop_wine() { wineserver -k >/dev/null 2>&1 || true; }

check_win64_library() {
  local dll=build/win64/plugins/ImporterARRIRAW.dll
  local exports
  exports=$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/Ordinal\/Name Pointer/{f=1;next} f && /^[ \t]*\[/{print $NF} f && /^[ \t]*$/{f=0}')
  if [ "$exports" != "xImportEntry" ]; then
    echo "check: $dll exports '$exports', expected only xImportEntry" >&2
    return 1
  fi
  local listing
  listing=$(wrestool -l "$dll")
  grep -q -- "--type='IMPT' --name=1000 --language=0" <<<"$listing" && grep -q -- "--type='TYPE' --name=1000 --language=0" <<<"$listing" || {
    echo "check: resources missing from $dll: $listing" >&2
    return 1
  }
  [ "$(wrestool -x --raw --type=IMPT --name=1000 "$dll" | od -An -tx1 | tr -d ' \n')" = "000049525241" ] &&
    [ "$(wrestool -x --raw --type=TYPE --name=1000 "$dll" | od -An -tx1 | tr -d ' \n')" = "000054504d49" ] || {
    echo "check: IMPT/TYPE bytes of $dll are wrong" >&2
    return 1
  }
  # wrestool's listing shows a named resource of a named type under the type's name; extracting by the
  # resource's own name is what tells that it is ARRIRAWSETUP.
  grep -q -- "--type='SORB' --name='[A-Z]*' --language=0" <<<"$listing" &&
    cmp -s <(wrestool -x --raw --type=SORB --name=ARRIRAWSETUP "$dll") Importers/ImporterARRIRAW/Resources/ARRIRAWSetup.sorb || {
    echo "check: the SORB resource ARRIRAWSETUP of $dll is missing or not the layout script's bytes" >&2
    return 1
  }
  echo "check: $dll exports only xImportEntry and carries IMPT 1000, TYPE 1000 and SORB ARRIRAWSETUP"
}

# The settings dialog of the Windows build, worked by a scripted user under Wine, changes a record.
check_win64_dialog() {
  local folder=build/win64/dialog-check out
  rm -rf "$folder"
  wine build/win64/bin/arimake.exe --out "$folder/clip" --geometry small --frames 3 >/dev/null &&
    out=$(wine build/win64/bin/osprane.exe settings "$folder/clip/A001C002_0000000.ari" \
      --do "slide whiteBalanceSlider 5649.9; pick exposure 10; click okButton" --snapshot "$folder/d.png" | tr -d '\r')
  grep -q "^  exposureIndex               1600$" <<<"${out#*record after}" &&
    grep -q "^  correlatedColorTemperature  5600$" <<<"${out#*record after}" &&
    grep -q "^dialog          accepted$" <<<"$out" && [ -s "$folder/d.png" ] || {
    echo "check: the scripted settings dialog under Wine did not change the record: $out" >&2
    return 1
  }
  echo "check: a scripted settings dialog under Wine stores exposure index 1600 and 5600 K"
}

check_formats() {
  local preset=$1 out
  if [ "$preset" = win64 ]; then
    out=$(wine build/win64/bin/osprane.exe formats | tr -d '\r')
  else
    out=$(build/$preset/bin/osprane formats)
  fi
  [ "$out" = $'ARRI\tARRIRAW Files\tARRIRAW Files\tari\t0xC008' ] || {
    echo "check: osprane formats printed '$out'" >&2
    return 1
  }
  echo "check: osprane formats ($preset): $out"
}

status=0
# Every C and C++ file as .clang-format lays it out (scripts/check-format.sh --fix applies it).
echo "=== format"
scripts/check-format.sh || status=1
for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" -DOSP_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build --preset "$preset"
  [ "$preset" = clang ] && continue
  if [ "$preset" = win64 ]; then
    start_wine
    trap stop_wine EXIT
    check_win64_library || status=1
    check_win64_dialog || status=1
  fi
  check_formats "$preset" || status=1
  ctest --preset "$preset" -j "$jobs" || status=1
  [ "$preset" = win64 ] && stop_wine
done
exit $status
