#!/usr/bin/env bash
# The main job: builds the plug-in and the host program, then lets the host program drive the plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target osprane ImporterARRIRAW
build/linux/bin/osprane formats
