#!/usr/bin/env bash
# A fuzz campaign on the fuzz preset: the fuzz target forked into WORKERS processes for MINUTES minutes, from
# the seeds, the fixtures and the corpus of earlier campaigns (build/fuzz/corpus, which grows).
# Usage: scripts/fuzz-campaign.sh [MINUTES] [WORKERS]   (default: 10 minutes, 4 workers)
# A crash stops the campaign and leaves its input as build/fuzz/campaign/crash-*; keep it under
# Tests/Fuzz/Fixtures once it is mended. The log is build/fuzz/campaign/log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
minutes=${1:-10}
workers=${2:-4}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
seeds=build/fuzz/fuzz/seeds
out=build/fuzz/campaign
mkdir -p build/fuzz/corpus "$out"
build/fuzz/bin/MakeSeeds "$seeds"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build/fuzz/bin/ClipFuzzer -fork="$workers" -max_total_time=$((minutes * 60)) -timeout=60 -rss_limit_mb=4096 \
  -artifact_prefix="$out/" build/fuzz/corpus "$seeds" Tests/Fuzz/Fixtures 2>&1 | tee "$out/log"
