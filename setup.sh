#!/usr/bin/env bash
# Sets up a Debian machine for KORVAL, builds it, and then runs it or its tests.
#
#   ./setup.sh run [KORVAL OPTIONS...]   build, then start the visualiser
#   ./setup.sh test                      build, then run every test
#   ./setup.sh build                     only install what is missing and build
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake pkg-config libsdl2-dev libsndfile1-dev libpng-dev zlib1g-dev
          libsamplerate0-dev console-setup-linux googletest libgtest-dev libbenchmark-dev
          libgif-dev libfftw3-dev xvfb xauth libx11-dev)
BUILD_DIR=${KORVAL_BUILD_DIR:-build}

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  echo "setup: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

build() {
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j"$(nproc)"
}

# Window tests need an X server; start a private one when there is none.
# The server picks a free display number itself and writes it to fd 3.
with_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'kill "${XVFB_PID:-}" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
      [ -s "$number_file" ] && break
      sleep 0.1
    done
    [ -s "$number_file" ] && export DISPLAY=":$(head -n 1 "$number_file")"
    rm -f "$number_file"
  fi
  "$@"
}

command=${1:-run}
shift || true
install_missing
build
case "$command" in
  run) exec "$BUILD_DIR/korval" "$@" ;;
  test) with_display ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" ;;
  build) ;;
  *) echo "usage: $0 run|test|build" >&2; exit 2 ;;
esac
