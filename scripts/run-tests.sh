#!/usr/bin/env bash
# Runs the whole test suite: configures and builds the `ci` preset when needed, then every ctest test.
# Extra arguments go to ctest (for example -L sdk to run one label). The whole suite (no arguments, `ci`
# preset) also replays the fuzz seed corpora under the address and undefined-behaviour sanitizers, and compiles
# each source that the build compiled inside a unity batch alone (scripts/compile-alone.py, syntax only), as the
# presets without batches do.
# PYRO_JOBS sets how many compilers run at once (every processor by default), PYRO_TEST_JOBS how many tests (twice
# as many: most of them wait on timers and peers far more than they compute).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PYRO_PRESET:-ci}
jobs=${PYRO_JOBS:-$(nproc)}
test_jobs=${PYRO_TEST_JOBS:-$((jobs * 2))}
[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
# Where the launcher own-network cannot give each test a network namespace of its own (not root, a container
# without the right), the suite's last line says so: the tests then shared the loopback with whatever ran there.
shared_network=$("build/$preset/bin/own-network" true 2>&1 >/dev/null) || true
trap '[ -z "$shared_network" ] || echo "$shared_network (so did every test of this run)" >&2' EXIT
replay=
if [ $# -eq 0 ] && [ "$preset" = ci ]; then
  # The sanitized replay programs are built at the lowest priority while the tests run: many tests wait on
  # timers and peers, and the build takes the processor time they leave, not the time they need.
  replay_log=$(mktemp)
  PYRO_REPLAY_STEP=build nice -n 19 scripts/replay-sanitized.sh >"$replay_log" 2>&1 &
  replay=$!
  # So is the check that every test source compiles alone (about 140 syntax-only compiles).
  alone_log=$(mktemp)
  PYRO_JOBS=$jobs nice -n 19 python3 scripts/compile-alone.py "build/$preset" >"$alone_log" 2>&1 &
  alone=$!
fi
status=0
ctest --test-dir "build/$preset" --output-on-failure -j "$test_jobs" "$@" || status=$?
if [ -n "$replay" ]; then
  if ! wait "$alone"; then
    cat "$alone_log"
    exit 1
  fi
  tail -n 1 "$alone_log"
  if ! wait "$replay"; then
    cat "$replay_log"
    echo "building the sanitized replay programs failed" >&2
    exit 1
  fi
  tail -n 1 "$replay_log"
  [ "$status" -eq 0 ] || exit "$status"
  PYRO_REPLAY_STEP=run scripts/replay-sanitized.sh
fi
exit "$status"
