#!/usr/bin/env bash
# Runs the whole test suite: configures and builds the `ci` preset when needed, then every ctest test.
# Extra arguments go to ctest (for example -L sdk to run one label). The whole suite (no arguments, `ci`
# preset) also replays the fuzz seed corpora under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PYRO_PRESET:-ci}
[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
ctest --test-dir "build/$preset" --output-on-failure -j "$(nproc)" "$@"
if [ $# -eq 0 ] && [ "$preset" = ci ]; then
  scripts/replay-sanitized.sh
fi
