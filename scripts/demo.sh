#!/usr/bin/env bash
# The main job: builds everything and shows what the system does today.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
bin=build/ci/bin

echo "== Camera SDK: exported BRX_ functions"
nm -D --defined-only "$bin/libPyrosightSDKLib.so" | awk '{print "  " $3}'

echo "== Desktop program: Pyrosight started headless for 3 s in a fresh working folder"
pyro_run=$(mktemp -d)
( cd "$pyro_run"; QT_QPA_PLATFORM=offscreen "$OLDPWD/$bin/Pyrosight" 2>/dev/null & pid=$!; sleep 3; kill -TERM "$pid"; wait "$pid" ) || true
sed 's/^/  /' "$pyro_run/Storage/Local/log.txt"
echo "  (on a desktop: cd to a working folder and run $bin/Pyrosight)"
rm -rf "$pyro_run"

echo "== Camera SDK: brxview reads 5 thermal frames from camsim-stream (22 C background, faces 36.5/37.2 C, 60 C spot)"
[ -f "$bin/bindip.txt" ] || echo 127.0.0.1 > "$bin/bindip.txt"
"$bin/camsim-stream" --address 127.0.0.120 --coding 6 --seconds 8 >/dev/null & cs_pid=$!
sleep 0.5
"$bin/brxview" --camera 127.0.0.120 --frames 5 | sed 's/^/  /' || true
kill -TERM "$cs_pid" 2>/dev/null; wait "$cs_pid" 2>/dev/null || true

echo "== Detector: drovak-demo on a synthetic frame (4 faces, body, cup, bar) with the synthetic single-network container"
det_dir=$(mktemp -d)
"$bin/mkmodel" --variant single --format zip --out "$det_dir/single.zip" >/dev/null
"$bin/synthframes" --out "$det_dir/frame.pgm" --seed 3 --faces 4 --distractors | sed 's/^/  truth: /'
"$bin/drovak-demo" --model "$det_dir/single.zip" --frame "$det_dir/frame.pgm" | sed 's/^/  /' || true
echo "== The same frame through the synthetic two-stage container (proposals, then region pooling and a classifier)"
"$bin/mkmodel" --variant two-stage --format tar --out "$det_dir/two-stage.tar" >/dev/null
"$bin/drovak-demo" --model "$det_dir/two-stage.tar" --frame "$det_dir/frame.pgm" | sed 's/^/  /' || true
rm -rf "$det_dir"

echo "== Pipeline: scene-track follows 4 simulated faces on crossing paths for 300 frames (detect-and-track module)"
"$bin/scene-track" --faces 4 --frames 300 --cross --seed 3 --quiet 2>/dev/null | grep -v "^\[INF\]" | sed 's/^/  /' || true
echo "   and 8 separated faces with 10 % jitter (no identity switch expected):"
"$bin/scene-track" --faces 8 --frames 300 --jitter 0.1 --seed 5 --quiet 2>/dev/null | grep -v "^\[INF\]" | sed 's/^/  /' || true

# ---- facade: tracker and temperature estimates ----
echo "== Facade: vistra-track-demo tracks 4 synthetic moving faces for 100 frames (drovak on the synthetic container) and estimates their temperatures"
vt_dir=$(mktemp -d)
mkdir -p "$vt_dir/frames"
"$bin/mkmodel" --variant single --format zip --out "$vt_dir/single.zip" >/dev/null
"$bin/vistra-demo-scene" write "$vt_dir/frames" --frames 100 --faces 4 --seed 7
"$bin/vistra-track-demo" --model "$vt_dir/single.zip" --frames "$vt_dir/frames" > "$vt_dir/demo.txt" 2>/dev/null || true
echo "  first and last frames:"
head -5 "$vt_dir/demo.txt" | sed 's/^/  /'
tail -5 "$vt_dir/demo.txt" | sed 's/^/  /'
echo "  faces at 34.2, 34.8, 35.4 and 36.0 C map to body temperatures 36.68, 36.89, 37.36 and 37.95 C"
"$bin/vistra-demo-scene" check "$vt_dir/frames" "$vt_dir/demo.txt" | sed 's/^/  check: /' || true
rm -rf "$vt_dir"
# ---- end of facade: tracker and temperature estimates ----
