#!/usr/bin/env bash
# The main job: builds the plug-in, the host program and the clip maker, makes a sample clip, and lets the host
# program drive the plug-in over it: what the host learns of the clip, then every frame exported as a picture.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target osprane ImporterARRIRAW arimake
bin=build/linux/bin
sample=build/sample
rm -rf "$sample/clip" "$sample/export"
"$bin/arimake" --out "$sample/clip" --geometry 3424x2202-2880 --frames 8
"$bin/osprane" formats
clip="$(ls "$sample/clip"/*.ari | head -n 1)"
"$bin/osprane" info "$clip"
"$bin/osprane" export "$clip" --format png --out "$sample/export" --overwrite
echo "pictures: $(cd "$sample/export" && pwd)"
