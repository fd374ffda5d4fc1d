#!/usr/bin/env bash
# Replays every fuzz target's seed corpus under the address and undefined-behaviour sanitizers (the `asan`
# preset, where either stops the program at its first report). Builds only the replay programs and the
# libraries they link, not the whole tree. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/asan/CMakeCache.txt ] || cmake --preset asan
cmake --build --preset asan -j "$(nproc)" --target fuzz_replays
ctest --test-dir build/asan --output-on-failure -j "$(nproc)" -R '^fuzz_replay_' "$@"
