#!/usr/bin/env bash
# Live CPU and memory of KORVAL beside cava, the console spectrum visualiser,
# on the same music at real-time pace, on this machine, in one run.
#
#   bench/live_cost.sh [KORVAL] [ROUNDS] [SECONDS]
#
# KORVAL defaults to build/korval, ROUNDS to 3, SECONDS of music to 60.
# Each round runs, one after the other so that machine noise hits all alike:
# KORVAL in a window as it chooses by default, cava's ncurses picture in
# tmux, KORVAL headless, cava's raw output (64 bars), KORVAL in a window with
# SDL_RENDER_DRIVER=software and with SDL_RENDER_DRIVER=opengl. The windows
# open on a private Xvfb (no GPU: GL draws in software). KORVAL plays
# the music file on the real clock and switches views every 5 seconds; cava
# reads the same samples from a FIFO (the scripts of ../shared/bench/cava,
# or CAVA_BENCH). CPU is the share of one core over the music only (start-up
# left out, as for cava), RSS the peak. Prints each run, then the medians
# and the ratios. Takes about ROUNDS x 6 x (SECONDS + 5) seconds. With
# KORVAL_BEFORE naming another build's korval, each round runs that one
# too, headless and in a window, for a change's figures before and after
# in the same run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
KORVAL=$(realpath "${1:-$here/../build/korval}")
ROUNDS=${2:-3}
SECS=${3:-60}
CAVA_BENCH=${CAVA_BENCH:-$here/../../shared/bench/cava}
for tool in cava sox tmux bc Xvfb /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "live_cost: $tool is missing" >&2; exit 2; }
done
[ -x "$KORVAL" ] || { echo "live_cost: no KORVAL binary at $KORVAL" >&2; exit 2; }
[ -d "$CAVA_BENCH" ] || { echo "live_cost: no cava scripts in $CAVA_BENCH" >&2; exit 2; }

export BENCH_DIR
BENCH_DIR=$(mktemp -d)
cp "$CAVA_BENCH"/* "$BENCH_DIR"/
chmod u+w "$BENCH_DIR"/*
sed -i "s|@BENCH_DIR@|$BENCH_DIR|g" "$BENCH_DIR"/*.conf
python3 "$BENCH_DIR"/gen_signal.py >/dev/null
SIGNAL=$BENCH_DIR/test_60s_s16le_44100_stereo.raw
sox -t raw -r 44100 -e signed -b 16 -c 2 "$SIGNAL" -t raw - trim 0 "$SECS" > "$SIGNAL.cut"
mv "$SIGNAL.cut" "$SIGNAL"
sox -t raw -r 44100 -e signed -b 16 -c 2 "$SIGNAL" "$BENCH_DIR/music.wav"
RESULTS=$BENCH_DIR/results
mkdir -p "$RESULTS"

# A private X server; it writes its display number to fd 3.
XVFB_PID=
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$BENCH_DIR"
}
trap cleanup EXIT
number_file=$BENCH_DIR/display
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do [ -s "$number_file" ] && break; sleep 0.1; done
[ -s "$number_file" ] || { echo "live_cost: Xvfb did not start" >&2; exit 2; }
XDISPLAY=":$(head -n 1 "$number_file")"

# CPU seconds of all the process's threads, to the nanosecond (the clock
# ticks of /proc/PID/stat are too coarse for a share of one or two percent).
cpu_s() {
  local sum=0 t ns
  [ -d "/proc/$1/task" ] || { echo "live_cost: KORVAL (pid $1) ended before its CPU time was read" >&2; exit 2; }
  for t in /proc/"$1"/task/*/schedstat; do
    ns=$(cut -d' ' -f1 "$t" 2>/dev/null) || ns=0
    sum=$((sum + ns))
  done
  echo "scale=4; $sum / 1000000000" | bc
}

# One KORVAL run: LABEL, its extra options (one word list), then environment
# assignments. The music loops, so that the run lasts until --run-for, past
# the second reading of its CPU time, however long the start took; only
# the SECS seconds between the two readings count.
KEYS="5:2 10:4 15:5 20:0 25:1 30:2 35:4 40:5 45:0 50:1 55:2 60:4 65:5 70:0"
run_korval() {
  local label=$1 options=$2; shift 2
  local korval=$KORVAL
  case $label in before_*) korval=$KORVAL_BEFORE ;; esac
  local out=$RESULTS/$label
  # shellcheck disable=SC2086
  env "$@" /usr/bin/time -v -o "$out.time" "$korval" --clock=real --audio="$BENCH_DIR/music.wav" \
    --loop --run-for=$((SECS + 4)) --keys="$KEYS" $options >"$out.stdout" 2>"$out.stderr" &
  local tpid=$! kpid=
  for _ in $(seq 100); do kpid=$(ps -o pid= --ppid $tpid | tr -d ' ') && [ -n "$kpid" ] && break; sleep 0.02; done
  sleep 1
  local c0 c1
  c0=$(cpu_s "$kpid")
  sleep "$SECS"
  c1=$(cpu_s "$kpid")
  wait $tpid || true
  local rss
  rss=$(awk -F': ' '/Maximum resident/{print $2}' "$out.time")
  echo "$label cpu%=$(echo "scale=3; ($c1 - $c0) * 100 / $SECS" | bc) rss_kb=$rss" | tee -a "$RESULTS/all"
}

# One cava run through its scripts: LABEL, script, config.
run_cava() {
  local label=$1 script=$2 conf=$3
  local line
  line=$(cd "$BENCH_DIR" && ./"$script" "$conf" "$label" 2>>"$RESULTS/cava.stderr")
  local kv cpu tmux
  kv=$(echo "$line" | tr ' ' '\n')
  cpu=$(echo "$kv" | awk -F= '/^ss_cpu_s=/{print $2}')
  tmux=$(echo "$kv" | awk -F= '/^tmux_server_cpu_s=/{print $2}')
  local rss
  rss=$(echo "$kv" | awk -F= '/^maxrss_kb=/{print $2}')
  echo "$label cpu%=$(echo "scale=2; $cpu * 100 / $SECS" | bc) rss_kb=$rss${tmux:+ tmux_server_cpu%=$(echo "scale=2; $tmux * 100 / $SECS" | bc)}" |
    tee -a "$RESULTS/all"
}

for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS"
  run_korval window_default "" DISPLAY="$XDISPLAY"
  run_cava cava_ncurses run_tmux.sh ncurses_64.conf
  run_korval headless --headless DISPLAY=
  run_cava cava_raw64 run_one.sh raw_64.conf
  run_korval window_software "" DISPLAY="$XDISPLAY" SDL_RENDER_DRIVER=software
  run_korval window_opengl "" DISPLAY="$XDISPLAY" SDL_RENDER_DRIVER=opengl
  if [ -n "${KORVAL_BEFORE:-}" ]; then
    run_korval before_window_default "" DISPLAY="$XDISPLAY"
    run_korval before_headless --headless DISPLAY=
  fi
done

echo
echo "medians over $ROUNDS rounds ($SECS s of music each):"
median() {  # LABEL FIELD
  grep "^$1 " "$RESULTS/all" | tr ' ' '\n' | awk -F= -v f="$2" '$1 == f {print $2}' | sort -g |
    awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
for label in window_default window_software window_opengl headless cava_ncurses cava_raw64; do
  printf '  %-16s cpu %6s%%  peak RSS %6.1f MiB\n' "$label" "$(median $label cpu%)" \
    "$(echo "scale=1; $(median $label rss_kb) / 1024" | bc)"
done
printf '  %-16s cpu %6s%%\n' "tmux server" "$(median cava_ncurses tmux_server_cpu%)"
ratio() { echo "scale=3; $(median "$1" cpu%) / $(median "$2" cpu%)" | bc; }
echo "ratios (goal: at most 0.5):"
echo "  window default  / cava ncurses: $(ratio window_default cava_ncurses)"
echo "  window software / cava ncurses: $(ratio window_software cava_ncurses)"
echo "  headless        / cava raw 64:  $(ratio headless cava_raw64)"
if [ -n "${KORVAL_BEFORE:-}" ]; then
  printf '  %-16s cpu %6s%%\n' "before window" "$(median before_window_default cpu%)" "before headless" "$(median before_headless cpu%)"
  echo "  before: window default / cava ncurses: $(ratio before_window_default cava_ncurses)," \
    "headless / cava raw 64: $(ratio before_headless cava_raw64)"
fi
