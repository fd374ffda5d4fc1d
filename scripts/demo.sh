#!/usr/bin/env bash
# The main job: builds everything and shows what the system does today.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
bin=build/ci/bin

echo "== Camera SDK: exported BRX_ functions"
nm -D --defined-only "$bin/libPyrosightSDKLib.so" | awk '{print "  " $3}'
