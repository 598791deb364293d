#!/usr/bin/env bash
# Times LibRaw's dcraw_emu (16-bit TIFF output, its default demosaic) on a 3424x2202 ARRIRAW frame, the same
# frame the SDK benchmark develops, and, when the benchmark program is built, prints the SDK's speed-up.
#   Bench/ArriRawSDK/time_dcraw_emu.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build/linux}
runs=${2:-5}
bin="$build/bin"
command -v dcraw_emu >/dev/null || { echo "time_dcraw_emu.sh: dcraw_emu not found (install libraw-bin)" >&2; exit 2; }
[[ -x "$bin/arimake" ]] || { echo "time_dcraw_emu.sh: $bin/arimake not built" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/arimake" --out "$work" --geometry 3424x2202-2880 --frames 1 --name BENCH
frame="$work/BENCH_0000000.ari"

dcraw_emu -4 -T "$frame"  # warm the page cache and check it runs
start=$(date +%s.%N)
for ((i = 0; i < runs; i++)); do
  dcraw_emu -4 -T "$frame"
done
end=$(date +%s.%N)
dcraw_ms=$(awk -v s="$start" -v e="$end" -v n="$runs" 'BEGIN { print (e - s) * 1000 / n }')
printf 'dcraw_emu -4 -T: %.1f ms per frame (%d runs)\n' "$dcraw_ms" "$runs"

if [[ -x "$bin/ArriRawSDKBench" ]]; then
  sdk_ms=$("$bin/ArriRawSDKBench" --benchmark_filter='/full' 2>/dev/null | sed -n 's/^full size: \([0-9.]*\) ms.*/\1/p')
  if [[ -n "$sdk_ms" ]]; then
    printf 'SDK full size: %.2f ms per frame: %.1f x faster than dcraw_emu\n' "$sdk_ms" \
      "$(awk -v d="$dcraw_ms" -v s="$sdk_ms" 'BEGIN { print d / s }')"
  fi
fi
