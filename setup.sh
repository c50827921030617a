#!/usr/bin/env bash
# Sets up a Debian machine for KORVAL, builds it, and then runs, tests or
# installs it.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  cat <<'USAGE'
Usage: ./setup.sh COMMAND [ARGUMENTS]

  run [KORVAL OPTIONS...]  install what building and running need, build, start KORVAL
  test                     install what the tests need too, build, run every test
  build                    install what is missing (tests included) and build
  install [PREFIX]         build, then install to PREFIX (default ~/.local):
                           PREFIX/bin/korval, its data, man page, desktop entry and icon
  package                  build, then make the Debian package korval_VERSION_ARCH.deb
                           beside this script (sudo apt install ./korval_*.deb installs it)
  bench                    install what the benchmarks need too, build them (Release)
                           into build-bench/: build-bench/bench/korval_bench, and
                           bench/live_cost.sh build-bench/korval beside cava
  sanitize                 build with AddressSanitizer and UBSan into build-sanitize/
                           and run every test there
  web                      install emscripten, build the web page into build-web/site/
  serve [PORT]             build the web page when needed and serve it on 127.0.0.1
                           (default port 8037); prints the address
  help, --help, -h         show this text; installs and builds nothing

Missing Debian packages are installed with apt-get (through sudo when you
are not root). KORVAL_BUILD_DIR chooses the build folder (default build).
USAGE
}

# What building and running the program need.
# (giflib: the tools that make the data files write GIF.)
PACKAGES=(build-essential cmake pkg-config libsdl2-dev libsndfile1-dev libpng-dev zlib1g-dev libpulse-dev
          libsamplerate0-dev console-setup-linux libx11-dev libgif-dev
          libavformat-dev libavcodec-dev libswresample-dev libavutil-dev)
# What making the Debian package needs: dpkg-shlibdeps finds its
# dependencies, file tells CPack which files are libraries.
PACKAGE_PACKAGES=(dpkg-dev file)
# What only the tests, the sanitizer run and the checks of the installed files
# and the package need. (The sound servers: the desktop tests start their own,
# privately.)
TEST_PACKAGES=(googletest libgtest-dev libbenchmark-dev libfftw3-dev xvfb xauth
               man-db desktop-file-utils appstream lintian "${PACKAGE_PACKAGES[@]}"
               pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus)
# What the web page and its tests need (Node.js and npm come from Debian
# when the machine has none of its own).
WEB_PACKAGES=(emscripten node-acorn chromium)
# What the benchmarks need besides: cava and the tools of bench/live_cost.sh,
# and the ffmpeg program, which measures the videos' SSIM.
BENCH_PACKAGES=(cava sox tmux bc time python3 ffmpeg)
BUILD_DIR=${KORVAL_BUILD_DIR:-build}
WEB_DIR=build-web
BENCH_DIR=build-bench
SANITIZE_DIR=build-sanitize

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

install_missing() {
  local missing
  mapfile -t missing < <(missing_of "$@")
  [ ${#missing[@]} -eq 0 ] && return
  echo "setup: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}"
}

# $1: the build folder; the rest: cmake options.
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}

# The tests stay in the build when their packages are there anyway.
build_for_running() {
  local tests=ON
  [ -n "$(missing_of "${TEST_PACKAGES[@]}")" ] && tests=OFF
  build "$BUILD_DIR" -DKORVAL_TESTS=$tests
}

# What a test or sanitize run started or made goes when the script ends:
# the X server by its process id, the suite's temporary folder.
cleanup() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "${SUITE_TMPDIR:-}" ] && rm -rf "$SUITE_TMPDIR"
  return 0
}
trap cleanup EXIT

# Window tests need an X server; start a private one when there is none.
# The server picks a free display number itself and writes it to fd 3.
with_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    # Up to a minute: a busy machine can take seconds to start the server.
    for _ in $(seq 600); do
      [ -s "$number_file" ] && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    [ -s "$number_file" ] && export DISPLAY=":$(head -n 1 "$number_file")"
    rm -f "$number_file"
  fi
  "$@"
}

# A private temporary folder for one suite, removed after it: every test
# makes its own folders in it with mkdtemp, and whatever a crashed test
# leaves behind goes with it.
private_tmpdir() {
  TMPDIR=$(mktemp -d)
  export TMPDIR
  SUITE_TMPDIR=$TMPDIR
}

# The leaks that SDL's and D-Bus's libraries leave at exit are suppressed;
# ours are not (see .ci/lsan.supp). Every sanitizer finding fails the test.
sanitize() {
  build "$SANITIZE_DIR" -DKORVAL_SANITIZE=ON
  private_tmpdir
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    with_display ctest --test-dir "$SANITIZE_DIR" --output-on-failure -j"$(nproc)"
}

# Installs into PREFIX and says how to reach korval from the shell.
install_to() {
  local prefix=${1:-$HOME/.local}
  cmake --install "$BUILD_DIR" --prefix "$prefix"
  case ":$PATH:" in
    *":$prefix/bin:"*) echo "setup: korval is installed in $prefix/bin" ;;
    *) echo "setup: korval is installed in $prefix/bin; to run it as korval, add to ~/.profile:"
       echo "  export PATH=\"$prefix/bin:\$PATH\"" ;;
  esac
}

# The package of the build, put beside this script.
package() {
  local out
  out=$(mktemp -d)
  if ! cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$out" >"$out/log" 2>&1; then
    cat "$out/log" >&2
    rm -rf "$out"
    echo "setup: CPack could not make the package" >&2
    return 1
  fi
  local deb
  for deb in "$out"/*.deb; do
    mv "$deb" .
    echo "setup: made ${deb##*/}; to install it: sudo apt install ./${deb##*/}"
  done
  rm -rf "$out"
}

install_web_tools() {
  local tools=("${WEB_PACKAGES[@]}")
  command -v node >/dev/null || tools+=(nodejs)
  command -v npm >/dev/null || tools+=(npm)
  install_missing "${tools[@]}"
}

# $1: the web build's folder, $2: the native build whose data/ and font ROM
# the page embeds. Debian's emscripten finds its JavaScript tools there.
build_web() {
  local dir=$1 native
  native=$(realpath "$2")
  NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B "$dir" -DKORVAL_WEB=ON -DCMAKE_BUILD_TYPE=Release \
    -DKORVAL_NATIVE_BUILD="$native" >/dev/null
  NODE_PATH=/usr/share/nodejs cmake --build "$dir" -j"$(nproc)"
}

web() {
  install_missing "${PACKAGES[@]}"
  install_web_tools
  build_for_running
  build_web "$WEB_DIR" "$BUILD_DIR"
  echo "setup: the page is in $WEB_DIR/site; ./setup.sh serve serves it"
}

# The tests drive the page (built into the test build) in Chromium through
# puppeteer-core, at the versions tests/web/package-lock.json pins.
prepare_web_tests() {
  install_web_tools
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
  build_web "$BUILD_DIR/web-build" "$BUILD_DIR"
}

command=${1:-run}
shift || true
case "$command" in
  help|--help|-h) usage; exit 0 ;;
  run) install_missing "${PACKAGES[@]}"; build_for_running; exec "$BUILD_DIR/korval" "$@" ;;
  test) install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"; build "$BUILD_DIR" -DKORVAL_TESTS=ON
        prepare_web_tests
        private_tmpdir
        with_display ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" ;;
  build) install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"; build "$BUILD_DIR" -DKORVAL_TESTS=ON ;;
  install) install_missing "${PACKAGES[@]}"; build_for_running; install_to "$@" ;;
  package) install_missing "${PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"; build_for_running; package ;;
  sanitize) install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"; sanitize ;;
  bench) install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
         cmake -S . -B "$BENCH_DIR" -DCMAKE_BUILD_TYPE=Release -DKORVAL_BENCH=ON >/dev/null
         cmake --build "$BENCH_DIR" -j"$(nproc)" ;;
  web) web ;;
  serve) [ -f "$WEB_DIR/site/korval.wasm" ] || web
         exec node src/web/serve.mjs "$WEB_DIR/site" "${1:-8037}" ;;
  *) usage >&2; exit 2 ;;
esac
