#!/usr/bin/env bash
# A fixed set of virtual-clock runs whose traces, screenshots and frames
# must stay the same, bit for bit, across a change to the machine or the
# program: record them before and after, then compare the two folders.
#
#   bench/exact_runs.sh OUT [KORVAL]
#   diff -r BEFORE AFTER
#
# KORVAL defaults to build/korval. OUT must not exist yet. Each run writes
# its exit code, trace, screenshots and (for some) every frame into its own
# folder of OUT; standard error is kept too, without the time-dependent
# progress line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OUT=${1:?usage: exact_runs.sh OUT [KORVAL]}
KORVAL=$(realpath "${2:-$here/../build/korval}")
[ -x "$KORVAL" ] || { echo "exact_runs: no KORVAL binary at $KORVAL" >&2; exit 2; }
[ -e "$OUT" ] && { echo "exact_runs: $OUT exists" >&2; exit 2; }
mkdir -p "$OUT"
OUT=$(realpath "$OUT")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Four seconds of two tones sliding against each other, stereo, 44.1 kHz.
python3 - "$work/song.wav" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    frames = bytearray()
    for i in range(4 * 44100):
        t = i / 44100
        left = 0.6 * math.sin(2 * math.pi * (220 + 200 * t) * t)
        right = 0.4 * math.sin(2 * math.pi * 1500 * t) + 0.2 * math.sin(2 * math.pi * 90 * t)
        frames += struct.pack("<hh", int(left * 32767), int(right * 32767))
    w.writeframes(bytes(frames))
EOF

# NAME, then the machine options; every run has a trace and screenshots at
# 0.9, 1.7 and 2.4 s of machine time.
run() {
  local name=$1; shift
  local dir=$OUT/$name
  mkdir -p "$dir"
  local rc=0
  (cd "$work" && "$KORVAL" --headless --trace="$dir/trace" --screenshot=0.9:"$dir/a.png" \
    --screenshot=1.7:"$dir/b.png" --screenshot=2.4:"$dir/c.png" "$@" >"$dir/stdout" 2>"$dir/stderr.raw") || rc=$?
  echo "$rc" >"$dir/rc"
  tr '\r' '\n' <"$dir/stderr.raw" | grep -v -i 'real time\|x real\|%' >"$dir/stderr" || true
  rm "$dir/stderr.raw"
}

run demo_views --audio=demo --run-for=6 --keys="0.8:1 1.6:2 2.4:4 3.2:5 4:0 4.6:F4 5.2:2"
run demo_frames --audio=demo --run-for=2.5 --keys="0.6:5 1.2:F4 1.8:0" --frames="$OUT/demo_frames/frames"
run tone_stereo --audio=tone:440:0.7 --run-for=5 --keys="0.5:F4 1:1 1.5:ALT+1 2:2 2.5:PGUP 3:4 3.5:PGDN 4:5"
run tone_panel --audio=tone:1000 --run-for=5 --keys="1:3 1.5:UP 2:RIGHT 2.3:UP 2.6:TAB 3:DOWN 3.5:ESC 4:F6"
run file_once song.wav --keys="1:2 2:F4 3:5"
run file_frames --audio=song.wav --loop --run-for=2.5 --keys="0.7:4 1.3:1" --frames="$OUT/file_frames/frames"
run pro_card --card=pro --audio=demo --run-for=4 --keys="1:2 2:S 3:0"
run picture --audio=demo --run-for=4 F=PLASMA.GIF --keys="1:0 2:F6 3:2"
echo "exact_runs: $(find "$OUT" -type f | wc -l) files in $OUT"
