#!/usr/bin/env bash
# camsim-stream reports the rate it streams at: linked by brxview, a camera told --frame-ms M says 1000 / M frames
# a second, and its frames come at that rate.
#
# reported_rate.sh <camsim-stream> <brxview> <camera address>
set -euo pipefail
camsim=$1 brxview=$2 address=$3
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The SDK's address file: pinned to loopback.
echo 127.0.0.1 > "$work/bindip.txt"
export BRX_CONFIG_DIR=$work
for frame in 200:5 40:25; do
  ms=${frame%%:*} rate=${frame##*:}
  "$camsim" --address "$address" --frame-ms "$ms" --seconds 60 > "$work/camsim.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    grep -q "camsim-stream on" "$work/camsim.log" && break
    sleep 0.1
  done
  frames=$((rate * 2))
  timeout 30 "$brxview" --camera "$address" --frames "$frames" --timeout 20000 > "$work/view.log" 2>&1 ||
    { cat "$work/view.log"; exit 1; }
  grep -q "^linked $address: .* at $rate fps" "$work/view.log" || { cat "$work/view.log"; exit 1; }
  grep -q ", $rate frames a second" "$work/camsim.log" || { cat "$work/camsim.log"; exit 1; }
  # Frames seen over the time since processing started (the first frame counts, so a little above the rate):
  # a camera that reported 25 a second and streamed 5 would be a fifth of it.
  measured=$(tail -1 "$work/view.log" | awk '{print $NF}')
  awk -v m="$measured" -v r="$rate" 'BEGIN { exit !(m > 0.7 * r && m < 1.5 * r) }' ||
    { cat "$work/view.log"; echo "frames came at $measured a second, not $rate"; exit 1; }
  echo "--frame-ms $ms: reports $rate frames a second, streams $measured"
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
done
