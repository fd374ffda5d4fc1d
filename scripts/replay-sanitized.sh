#!/usr/bin/env bash
# Replays every fuzz target's seed corpus under the address and undefined-behaviour sanitizers (the `asan`
# preset, where either stops the program at its first report). Builds only the replay programs and the
# libraries they link, not the whole tree. Extra arguments go to ctest. PYRO_REPLAY_STEP=build or run does
# only that half.
set -euo pipefail
cd "$(dirname "$0")/.."
step=${PYRO_REPLAY_STEP:-all}
if [ "$step" != run ]; then
  [ -f build/asan/CMakeCache.txt ] || cmake --preset asan
  cmake --build --preset asan -j "$(nproc)" --target fuzz_replays
fi
if [ "$step" != build ]; then
  ctest --test-dir build/asan --output-on-failure -j "$(nproc)" -R '^fuzz_replay_' "$@"
fi
