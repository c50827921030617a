#!/usr/bin/env bash
# KORVAL on a real sound server, on this machine, in one run:
#
#   bench/desktop_bench.sh [pulseaudio|pipewire] [ROUNDS] [SECONDS]
#
# Starts a private server (its own runtime folder under a mkdtemp folder,
# null outputs "speakers", the default, and "phones"), then
# 1. the latency of a click through it to the frame that shows it
#    (BM_ServerLatency in build-bench/bench/korval_bench, KORVAL_BENCH=ON);
# 2. the CPU of live runs on the default output's monitor while paplay plays
#    music into it, beside cava (the console spectrum visualiser, 64 bars,
#    raw output, 60 frames a second) reading the same monitor: KORVAL
#    headless on the real clock, KORVAL in a window on a private Xvfb, and
#    cava, one after the other in each round so that machine noise hits all
#    alike. CPU is the share of one core over SECONDS (start-up left out);
#    the medians over ROUNDS and their ratios (goal: at most 0.5), and the
#    server's own CPU meanwhile (all its processes, the music's playing
#    included), since what a client makes the server do costs too.
# With KORVAL_BEFORE naming another build's korval, each round runs that
# one too, headless and in a window, for a change's figures before and
# after in the same run.
# Every process it starts is ended by its recorded id. Defaults: pulseaudio,
# 3 rounds, 30 seconds. Needs the test packages of setup.sh and cava, bc.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$here/..
SERVER=${1:-pulseaudio}
ROUNDS=${2:-3}
SECS=${3:-30}
for tool in cava bc Xvfb paplay pactl python3 "$SERVER"; do
  command -v "$tool" >/dev/null || { echo "desktop_bench: $tool is missing" >&2; exit 2; }
done

DIR=$(mktemp -d)
PIDS=()
SERVER_PIDS=()
cleanup() {
  local i
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[$i]}" 2>/dev/null || true; done
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do wait "${PIDS[$i]}" 2>/dev/null || true; done
  [ -n "${BUS_PID:-}" ] && kill "$BUS_PID" 2>/dev/null || true
  rm -rf "$DIR"
}
trap cleanup EXIT
mkdir -m 700 "$DIR/run"
mkdir "$DIR/home"
export XDG_RUNTIME_DIR=$DIR/run HOME=$DIR/home XDG_CONFIG_HOME=$DIR/home/config XDG_STATE_HOME=$DIR/home/state
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE SDL_AUDIODRIVER DISPLAY WAYLAND_DISPLAY

echo "desktop_bench: starting $SERVER in $DIR"
if [ "$SERVER" = pulseaudio ]; then
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --realtime=no \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$DIR/native" \
    --load="module-null-sink sink_name=speakers" --load="module-null-sink sink_name=phones" \
    >"$DIR/server.log" 2>&1 &
  PIDS+=($!)
  SERVER_PIDS=($!)
  export PULSE_SERVER=unix:$DIR/native
else
  read -r bus_address BUS_PID < <(dbus-daemon --session --address="unix:path=$DIR/bus" --fork \
    --print-address=1 --print-pid=1 | paste -sd' ')
  export DBUS_SESSION_BUS_ADDRESS=$bus_address
  # WirePlumber and the pulse server give up when PipeWire does not answer yet.
  for program in pipewire wireplumber pipewire-pulse; do
    "$program" >"$DIR/$program.log" 2>&1 &
    PIDS+=($!)
    SERVER_PIDS+=($!)
    [ "$program" = pipewire ] && for _ in $(seq 300); do [ -S "$DIR/run/pipewire-0" ] && break; sleep 0.1; done
  done
  export PULSE_SERVER=unix:$DIR/run/pulse/native
fi
for _ in $(seq 300); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null
if [ "$SERVER" != pulseaudio ]; then
  pactl load-module module-null-sink sink_name=speakers >/dev/null
  pactl load-module module-null-sink sink_name=phones >/dev/null
fi
pactl set-default-sink speakers
for _ in $(seq 300); do [ "$(pactl get-default-sink)" = speakers ] && break; sleep 0.1; done

echo "1. latency: a click played by paplay into the default output, to the frame that shows it"
BENCH=$root/build-bench/bench/korval_bench
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DKORVAL_BENCH=ON >/dev/null
cmake --build "$root/build-bench" -j"$(nproc)" --target korval_bench korval >/dev/null
# One line for each way the recording is kept up: on its own thread (as
# with a video, frames or --listen), and by the machine's waits (as
# headless and in a window).
TMPDIR=$DIR "$BENCH" --benchmark_filter=ServerLatency 2>/dev/null | grep '^BM_ServerLatency' |
  while read -r name rest; do
    echo "   ${name#BM_ServerLatency/}:"
    echo "$rest" | tr ' ' '\n' | grep '=' | sed 's/^/     /'
  done

echo "2. CPU of a live run on the monitor, beside cava on the same monitor ($ROUNDS x ${SECS} s)"
KORVAL=$root/build-bench/korval
python3 - "$DIR/music.wav" <<'PY'
import math, random, struct, sys, wave
# Music-like: three tones a second with an attack and a decay, a bass, noise.
rate, seconds = 44100, 70
rnd = random.Random(1234)
frames = bytearray()
for s in range(seconds):
    tones = [(math.exp(rnd.uniform(math.log(60), math.log(5000))), rnd.uniform(0.08, 0.2)) for _ in range(3)]
    for n in range(rate):
        t = n / rate
        env = min(1.0, t / 0.01) * math.exp(-2.5 * t)
        v = sum(a * env * math.sin(2 * math.pi * f * t) for f, a in tones) + rnd.gauss(0, 0.03)
        x = max(-32768, min(32767, int(v * 32767)))
        frames += struct.pack('<hh', x, x)
w = wave.open(sys.argv[1], 'wb')
w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames)); w.close()
PY
cat >"$DIR/cava.conf" <<CONF
[general]
framerate = 60
bars = 64
autosens = 1
sleep_timer = 0
[input]
method = pulse
source = speakers.monitor
[output]
method = raw
raw_target = /dev/null
data_format = binary
bit_format = 16bit
channels = stereo
CONF

number_file=$DIR/display
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
XDISPLAY=":$(head -n 1 "$number_file")"

# CPU seconds of all the process's threads, to the nanosecond (the clock
# ticks of /proc/PID/stat are too coarse for a share of one or two percent).
cpu_s() {
  local sum=0 t
  for t in /proc/"$1"/task/*/schedstat; do sum=$((sum + $(cut -d' ' -f1 "$t" 2>/dev/null || echo 0))); done
  echo "scale=4; $sum / 1000000000" | bc
}
# The sound server's processes together: what a client costs it (the
# playing of the music included) is its share too.
server_cpu_s() {
  local sum=0 p
  for p in "${SERVER_PIDS[@]}"; do sum=$(echo "$sum + $(cpu_s "$p")" | bc); done
  echo "$sum"
}
# LABEL, then the command; the music plays for the run's time.
measure() {
  local label=$1; shift
  paplay "$DIR/music.wav" &
  local player=$!
  "$@" >"$DIR/$label.out" 2>"$DIR/$label.err" &
  local pid=$!
  sleep 2
  local c0 c1 s0 s1
  c0=$(cpu_s "$pid")
  s0=$(server_cpu_s)
  sleep "$SECS"
  c1=$(cpu_s "$pid")
  s1=$(server_cpu_s)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  echo "$label $(echo "scale=3; ($c1 - $c0) * 100 / $SECS" | bc)" | tee -a "$DIR/all" | sed 's/^/   /;s/$/ %/'
  echo "server_$label $(echo "scale=3; ($s1 - $s0) * 100 / $SECS" | bc)" | tee -a "$DIR/all" |
    sed 's/^/   /;s/$/ %/'
}
for round in $(seq "$ROUNDS"); do
  echo "   round $round of $ROUNDS"
  measure korval_headless "$KORVAL" --headless --clock=real --audio=monitor --run-for=$((SECS + 10))
  measure cava cava -p "$DIR/cava.conf"
  measure korval_window env DISPLAY="$XDISPLAY" "$KORVAL" --audio=monitor --run-for=$((SECS + 10))
  if [ -n "${KORVAL_BEFORE:-}" ]; then
    measure before_headless "$KORVAL_BEFORE" --headless --clock=real --audio=monitor --run-for=$((SECS + 10))
    measure before_window env DISPLAY="$XDISPLAY" "$KORVAL_BEFORE" --audio=monitor --run-for=$((SECS + 10))
  fi
done
median() {
  grep "^$1 " "$DIR/all" | awk '{print $2}' | sort -g |
    awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
echo "   medians: korval headless $(median korval_headless) %, korval window $(median korval_window) %," \
  "cava $(median cava) %"
echo "   the server meanwhile: with korval headless $(median server_korval_headless) %," \
  "window $(median server_korval_window) %, cava $(median server_cava) %"
echo "   ratios (goal: at most 0.5): headless / cava $(echo "scale=3; $(median korval_headless) / $(median cava)" | bc)," \
  "window / cava $(echo "scale=3; $(median korval_window) / $(median cava)" | bc)"
if [ -n "${KORVAL_BEFORE:-}" ]; then
  echo "   before: headless $(median before_headless) %, window $(median before_window) %;" \
    "ratios to cava $(echo "scale=3; $(median before_headless) / $(median cava)" | bc)," \
    "$(echo "scale=3; $(median before_window) / $(median cava)" | bc)"
  echo "   the server meanwhile: with before headless $(median server_before_headless) %," \
    "window $(median server_before_window) %"
fi
