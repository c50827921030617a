#!/usr/bin/env bash
# The installed korval as a user meets it: installed to one prefix and then
# moved, started from an empty folder; the user's own KORVAL.INI; the man
# page, the desktop entry and the AppStream metainfo checked by their own
# tools.
#
#   install_test.sh BUILD_DIR relocated|user-config|documents
# Exit 0 passes, 77 skips (a checking tool is missing), anything else fails.
set -euo pipefail
build=$1
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
korval=$work/moved/bin/korval
mkdir -p "$work/cwd"

# A headless run of the moved install from an empty folder; the key at 5 s
# answers a load report's key wait, should there be one.
run() {
  (cd "$work/cwd" && env -u MVX XDG_CONFIG_HOME="$work/config" "$korval" --headless \
     --keys="5:ENTER 8:ESC" "$@" >"$work/out" 2>"$work/err")
}

case $case_name in
  relocated)
    run || fail "exit code $?: $(cat "$work/err")"
    [ -s "$work/err" ] && fail "stderr: $(cat "$work/err")"
    grep -q '^INIT: Freier Speicher' "$work/out" || fail "no end of start-up: $(cat "$work/out")"
    if grep -q '^\*' "$work/out"; then fail "load errors: $(grep '^\*' "$work/out")"; fi
    # FFmpeg's module is the moved one too: a video is written through it,
    # and with it broken the run names the moved file.
    module=$work/moved/lib/korval/korval-media.so
    [ -f "$module" ] || fail "FFmpeg's module is not installed at $module"
    run --run-for=1 --video-size=320x240 --video="$work/cwd/run.mp4" && code=0 || code=$?
    [ "$code" -eq 124 ] && [ -s "$work/cwd/run.mp4" ] || fail "no video (exit code $code): $(cat "$work/err")"
    echo broken >"$module"
    run --run-for=1 --video="$work/cwd/run.mp4" && code=0 || code=$?
    [ "$code" -eq 2 ] && grep -qF "cannot load FFmpeg's module $module" "$work/err" ||
      fail "the moved module was not the one loaded (exit code $code): $(cat "$work/err")"
    # Without the moved module the installed binary does not fall back to
    # the build tree's, whose folder may since be anyone's.
    rm "$module"
    run --run-for=1 --video="$work/cwd/run.mp4" && code=0 || code=$?
    [ "$code" -eq 2 ] && grep -qF "cannot load FFmpeg's module $module" "$work/err" ||
      fail "a module other than the installed one was tried (exit code $code): $(cat "$work/err")"
    # The data are the moved ones, not the build tree's: without the moved
    # font the program says so.
    rm "$work/moved/share/korval/KORVAL.FNT"
    run || true
    grep -q '^\* FONT: Kann KORVAL.FNT nicht' "$work/out" || fail "the moved data were not used"
    ;;
  user-config)
    mkdir -p "$work/config/korval"
    printf '[KORVAL]\r\nPOINTS=512\r\n' >"$work/config/korval/KORVAL.INI"
    run || fail "exit code $?: $(cat "$work/err")"
    grep -q '^INI: FFT Berechnungen=512' "$work/out" || fail "the user's KORVAL.INI was not read"
    if grep -q '^\*' "$work/out"; then fail "load errors: $(grep '^\*' "$work/out")"; fi
    # The current folder's file comes first.
    printf '[KORVAL]\r\nPOINTS=256\r\n' >"$work/cwd/KORVAL.INI"
    run || fail "exit code $?: $(cat "$work/err")"
    grep -q '^INI: FFT Berechnungen=256' "$work/out" || fail "the current folder's KORVAL.INI was not first"
    ;;
  documents)
    page=$work/moved/share/man/man1/korval.1.gz
    metainfo=$work/moved/share/metainfo/korval.metainfo.xml
    entry=$work/moved/share/applications/korval.desktop
    icon=$work/moved/share/icons/hicolor/128x128/apps/korval.png
    [ -f "$icon" ] && [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
      fail "no PNG icon at $icon"
    command -v man >/dev/null && command -v desktop-file-validate >/dev/null || exit 77
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' || fail "man page not shown"
    desktop-file-validate "$entry" || fail "desktop entry"
    # Software centres read the metainfo; its warnings are advice, an error
    # keeps KORVAL out of their lists.
    command -v appstreamcli >/dev/null || exit 77
    report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || true
    grep -q '^E:' <<<"$report" && fail "appstreamcli: $report"
    launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
    [ -n "$launchable" ] && [ -f "$work/moved/share/applications/$launchable" ] ||
      fail "the metainfo launches \"$launchable\", which is not an installed desktop entry"
    ;;
  *) fail "unknown case $case_name" ;;
esac
