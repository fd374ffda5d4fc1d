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
# ---- Screening end to end: simulated people through simulated cameras (block of the screening work) ----
echo "== Screening: two camsim cameras with people walking through (one feverish), screened until the alarm list shows an entry (about 30 s)"
scr=$(mktemp -d)
root=$PWD
scr_pids=()
scr_stop() { for p in "${scr_pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done; for p in "${scr_pids[@]}"; do wait "$p" 2>/dev/null || true; done; scr_pids=(); }
trap scr_stop EXIT
"$bin/camsim-stream" --address 127.0.0.131 --scene people --frame-ms 40 --serial 6101 --seconds 90 \
  --crossings "$scr/crossings.jsonl" >/dev/null & scr_pids+=($!)
"$bin/camsim-stream" --address 127.0.0.132 --scene people --width 640 --height 512 --frame-ms 40 --serial 6102 \
  --seconds 90 --crossings "$scr/crossings.jsonl" >/dev/null & scr_pids+=($!)
# The alarm light is a pty pair: the program writes to one end, the bytes are read from the other.
socat pty,raw,echo=0,link="$scr/light" pty,raw,echo=0,link="$scr/light-peer" 2>/dev/null & scr_pids+=($!)
for _ in $(seq 50); do [ -e "$scr/light-peer" ] && break; sleep 0.1; done
light=$(readlink -f "$scr/light")  # serial ports are named under /dev
# One capture file per run: a file emptied under a running reader would be written on at the reader's old
# offset, and begin with that many zero bytes.
capture_light() { cat "$scr/light-peer" > "$1" 2>/dev/null & light_reader=$!; scr_pids+=($light_reader); }
light_bytes() { od -An -tx1 -v "$1" | tr -s ' \n' ' ' | fold -w 54 | sed 's/^/    /'; echo; }
capture_light "$scr/light-program.bytes"

mkdir -p "$scr/program"
( cd "$scr/program" && "$root/$bin/screening-soak" --write-config --remote 127.0.0.131,127.0.0.132 \
    --light "$light" --workdir "$scr/program" >/dev/null 2>&1 )
echo "  configuration: $scr/program/Storage/Local/group_cfg.json (cameras 127.0.0.131 384x288, 127.0.0.132 640x512;"
echo "  model: the synthetic detector container; alarm light on the pty $light)"
shot="$root/build/ci/pyrosight-screening.png"  # kept after the run
# Without a sound card the alarm sound's samples go to a file (ALSA's file plug-in), so they can be counted.
sound=""
if [ -z "${PYROSIGHT_ALSA_PCM:-}" ] && [ ! -d /dev/snd ]; then sound="$scr/sound.raw"; fi
cat > "$scr/run-program.sh" <<RUN
cd "$scr/program" || exit 1
${sound:+PYROSIGHT_ALSA_PCM=file:FILE=$sound,FORMAT=raw} "$root/$bin/Pyrosight" >"$scr/program.out" 2>&1 & p=\$!
# The screenshot once the panels have filled: the alarm list holds an entry (made when an alarming face's
# record is stored, after the face has left the picture), and then while an alarm is on (the light's last
# frame is the on frame); at most about 60 s.
sleep 14
for _ in \$(seq 40); do grep -q "Alarm list entry" Storage/Local/log.txt 2>/dev/null && break; sleep 0.5; done
for _ in \$(seq 32); do
  [ "\$(tail -c 9 "$scr/light-program.bytes" | od -An -tx1 | tr -d ' \\n')" = 0110001a000101ce18 ] && { sleep 0.3; break; }
  sleep 0.5
done
import -window root "$shot" 2>/dev/null || xwd -root -silent 2>/dev/null | convert xwd:- "$shot" 2>/dev/null || true
kill -TERM \$p 2>/dev/null; sleep 2; kill -KILL \$p 2>/dev/null; wait \$p 2>/dev/null || true
RUN
if [ -n "${DISPLAY:-}" ]; then bash "$scr/run-program.sh" || true; else xvfb-run -a bash "$scr/run-program.sh" || true; fi
records=$(sqlite3 "$scr/program/Storage/Data/data.db" "SELECT COUNT(*) FROM base_brxrecord" 2>/dev/null || echo 0)
alarms=$(sqlite3 "$scr/program/Storage/Data/data.db" "SELECT COUNT(*) FROM base_brxrecord WHERE alarm_level > 0" 2>/dev/null || echo 0)
passes=$(grep -c '"walker"' "$scr/crossings.jsonl" 2>/dev/null || true)
fevers=$(grep -c '"feverish":true' "$scr/crossings.jsonl" 2>/dev/null || true)
echo "  camsim: ${passes:-0} passers left the pictures, ${fevers:-0} of them feverish (people still in view at the end are"
echo "  recorded when the program stops)"
echo "  Pyrosight: $records records written, $alarms with an alarm; screenshot: $shot"
echo "  alarm light bytes on the pty:"; light_bytes "$scr/light-program.bytes"
if [ -n "$sound" ]; then
  echo "  alarm sound (no sound card here: ALSA's file sink): $(stat -c %s "$sound" 2>/dev/null || echo 0) bytes of samples played"
fi
if [ "$records" = 0 ]; then
  echo "  (the program does not yet open channels for its configured cameras: its live view creates them once"
  echo "   the thermal view lands; the same screening core runs here without windows instead)"
fi

kill -TERM "$light_reader" 2>/dev/null; wait "$light_reader" 2>/dev/null || true
capture_light "$scr/light-core.bytes"
"$bin/screening-soak" --remote 127.0.0.131,127.0.0.132 --light "$light" --seconds 20 --report 10 \
  --workdir "$scr/core" 2>/dev/null | grep -v '^\[' | sed 's/^/  /' || true
echo "  faces tracked per camera:"
sqlite3 "$scr/core/Storage/Data/data.db" "SELECT d.name, COUNT(r.id), SUM(r.alarm_level > 0) FROM base_brxrecord r
  JOIN base_brxdevice d ON d.id = r.device_id GROUP BY d.name" 2>/dev/null \
  | awk -F'|' '{printf "    %s: %s faces recorded, %s alarms\n", $1, $2, $3}' || true
echo "  alarm light bytes on the pty (01 10 00 1A 00 01 01 CE 18 = on, ... 00 0F D8 = off):"
light_bytes "$scr/light-core.bytes"
scr_stop
trap - EXIT
rm -rf "$scr"
