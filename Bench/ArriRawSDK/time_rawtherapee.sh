#!/usr/bin/env bash
# Times RawTherapee's demosaic step alone on one thread (OMP_NUM_THREADS=1) on the 3424x2202 ARRIRAW frame the
# SDK benchmark develops: each method's whole rawtherapee-cli run less that of the same run with no demosaic
# (Method=none), every other processing step off, in interleaved rounds, beside the SDK's whole development on
# one thread (ArriRawSDKBench's "full, one thread") in the same rounds. Prints per method the median [lowest,
# highest] of the step's wall time and of the processor time (user + system) and its ratio to the SDK's.
#   Bench/ArriRawSDK/time_rawtherapee.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

build=${1:-build/linux}
rounds=${2:-5}
bin="$build/bin"
command -v rawtherapee-cli >/dev/null || { echo "time_rawtherapee.sh: rawtherapee-cli not found (install rawtherapee)" >&2; exit 2; }
[[ -x "$bin/arimake" && -x "$bin/ArriRawSDKBench" ]] || { echo "time_rawtherapee.sh: $bin/arimake or ArriRawSDKBench not built" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/arimake" --out "$work" --geometry 3424x2202-2880 --frames 1 --name BENCH >/dev/null
frame="$work/BENCH_0000000.ari"
mkdir -p "$work/config/RawTherapee"
printf '[File Browser]\nParseExtensions=ari;\nParseExtensionsEnabled=1;\n' >"$work/config/RawTherapee/options"
printf '{"camera_constants": [\n { "make_model": "ARRI ALEXA", "ranges": { "black": 256, "white": 4095 } }\n]}\n' \
  >"$work/config/RawTherapee/camconst.json"
methods=(none rcd amaze lmmse)
for m in "${methods[@]}"; do
  cat >"$work/$m.pp3" <<PP3
[Version]
AppVersion=5.9
Version=346

[Exposure]
Auto=false
HistogramMatching=false

[HLRecovery]
Enabled=false

[Sharpening]
Enabled=false

[SharpenEdge]
Enabled=false

[SharpenMicro]
Enabled=false

[Vibrance]
Enabled=false

[Defringing]
Enabled=false

[Impulse Denoising]
Enabled=false

[Directional Pyramid Denoising]
Enabled=false

[Dehaze]
Enabled=false

[Luminance Curve]
Enabled=false

[Color appearance]
Enabled=false

[LensProfile]
LcMode=none

[White Balance]
Enabled=true
Setting=Camera

[Color Management]
InputProfile=(none)
ToneCurve=false
ApplyLookTable=false
WorkingProfile=sRGB

[RAW]
CA=false
HotPixelFilter=false
DeadPixelFilter=false

[RAW Bayer]
Method=$m
Border=4
CcSteps=0
LineDenoise=0
GreenEqThreshold=0
DCBIterations=2
DCBEnhance=false
LMMSEIterations=2
PP3
done

# One run: wall, user and system seconds.
run_rt() {
  XDG_CONFIG_HOME="$work/config" OMP_NUM_THREADS=1 /usr/bin/time -o "$work/times" -f '%e %U %S' rawtherapee-cli -q -Y \
    -t -b16 -p "$work/$1.pp3" -o "$work/out.tif" -c "$frame" >/dev/null 2>&1
  cat "$work/times"
}
sdk_one() {
  "$bin/ArriRawSDKBench" --rounds 1 --benchmark_filter=NONE 2>/dev/null |
    sed -n 's/^  full, one thread *\([0-9.]*\) ms.*CPU user \([0-9.]*\) ms.*system \([0-9.]*\) ms.*/\1 \2 \3/p'
}
run_rt none >/dev/null  # warm the page cache and check it runs
[[ -s "$work/out.tif" ]] || { echo "time_rawtherapee.sh: rawtherapee-cli wrote no picture" >&2; exit 1; }

results="$work/results"
: >"$results"
for ((r = 0; r < rounds; r++)); do
  order=("${methods[@]}" sdk)
  for ((i = 0; i < ${#order[@]}; i++)); do
    item=${order[$(((i + r) % ${#order[@]}))]}
    if [[ $item == sdk ]]; then
      read -r wall user sys <<<"$(sdk_one)"
      echo "$r sdk $(awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN { print w / 1000, (u + s) / 1000 }')" >>"$results"
    else
      read -r wall user sys <<<"$(run_rt "$item")"
      echo "$r $item $wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >>"$results"
    fi
  done
done

awk -v rounds="$rounds" '
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { wall[$1, $2] = $3; cpu[$1, $2] = $4 }
  END {
    printf "3424x2202 frame, one thread, %d interleaved rounds; median [lowest, highest]\n", rounds
    for (r = 0; r < rounds; r++) { sw[r + 1] = wall[r, "sdk"]; sc[r + 1] = cpu[r, "sdk"] }
    printf "  SDK whole development        %8.1f ms wall, %8.1f ms CPU\n", 1000 * median(sw, rounds), 1000 * median(sc, rounds)
    split("rcd amaze lmmse", ms, " ")
    for (k = 1; k <= 3; k++) {
      m = ms[k]
      for (r = 0; r < rounds; r++) {
        w[r + 1] = wall[r, m] - wall[r, "none"]; c[r + 1] = cpu[r, m] - cpu[r, "none"]
        rw[r + 1] = w[r + 1] / wall[r, "sdk"]; rc[r + 1] = c[r + 1] / cpu[r, "sdk"]
      }
      mw = median(w, rounds); mc = median(c, rounds)
      x = median(rc, rounds); lo = rc[1]; hi = rc[rounds]
      y = median(rw, rounds)
      printf "  RawTherapee %-6s step alone %8.1f ms wall, %8.1f ms CPU: %5.1f x the SDK in CPU [%.1f, %.1f], %5.1f x in wall\n", m, 1000 * mw, 1000 * mc, x, lo, hi, y
    }
  }' "$results"
