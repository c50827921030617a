#!/usr/bin/env bash
# The Debian package as ./setup.sh package makes it from this build.
#
#   package_test.sh BUILD_DIR SOURCE_DIR contents|install
#
# contents: what the package holds and says, checked by lintian and
#   appstreamcli; the version in its name, its control file, --version, the
#   man page and both changelogs is the project's.
# install: installed as a user installs it (apt install ./FILE), the
#   installed korval run, removed leaving nothing of it in /usr, then purged.
#   It needs root and changes the system, so it leaves alone a machine where
#   a korval package or any of the package's files is already installed.
# Exit 0 passes, 77 skips (the reason on stderr), anything else fails.
set -euo pipefail
build=$1
source=$2
case_name=$3
work=$(mktemp -d)
installed=0
# apt waits for dpkg's lock, which others' installs on this machine may hold.
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -q "$@"
}
cleanup() {
  # Taken away again however the test ended; the lock goes with the shell.
  if [ "$installed" -eq 1 ]; then apt_get purge korval >/dev/null 2>&1 || echo "could not remove korval" >&2; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }

case $case_name in
  contents) tools=(cpack dpkg-deb lintian appstreamcli dpkg-parsechangelog readelf) ;;
  install) [ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
           tools=(cpack dpkg-deb dpkg apt-get flock man) ;;
  *) fail "unknown case $case_name" ;;
esac
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
debs=("$work"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one package: ${debs[*]}"
deb=${debs[0]}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
version_line="korval $version (KORVAL V3.04)"

# The package's files as paths under /, without the folders.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's:^\./:/:; /[^/]$/p' | sort >"$work/files"

case $case_name in
  contents)
    arch=$(dpkg --print-architecture)
    [ "${deb##*/}" = "korval_${version}_${arch}.deb" ] || fail "package named ${deb##*/}"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "control Version $(dpkg-deb -f "$deb" Version)"
    # Releases are the dated entries; an Unreleased one above them gathers
    # the changes that are to come, and stays out of the package.
    top=$(sed -n 's/^## \[\([^]]*\)\] - .*/\1/p' "$source/CHANGELOG.md" | head -n 1)
    [ "$top" = "$version" ] || fail "CHANGELOG.md's newest release is $top, the project is $version"

    dpkg-deb -x "$deb" "$work/root"
    root=$work/root
    [ "$("$root/usr/bin/korval" --version)" = "$version_line" ] ||
      fail "--version: $("$root/usr/bin/korval" --version)"
    th=$(zcat "$root/usr/share/man/man1/korval.1.gz" | grep '^\.TH')
    [[ $th == *"\"korval $version\""* ]] || fail "man page: $th"
    zcat "$root/usr/share/doc/korval/changelog.gz" >"$work/changelog"
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
      fail "the package's changelog: $(head -n 1 "$work/changelog")"
    # Every release of CHANGELOG.md is an entry of the package's changelog.
    [ "$(dpkg-parsechangelog -l "$work/changelog" --all --format rfc822 | sed -n 's/^Version: //p' | sort)" = \
      "$(sed -n 's/^## \[\([^]]*\)\] - .*/\1/p' "$source/CHANGELOG.md" | sort)" ] ||
      fail "the package's changelog has other releases than CHANGELOG.md"

    # The package holds what the install puts in place, under /usr.
    cmake --install "$build" --prefix "$work/usr" >/dev/null
    (cd "$work" && find usr ! -type d | sed 's:^:/:' | sort) >"$work/installed"
    diff "$work/installed" "$work/files" >"$work/diff" || fail "install and package differ: $(cat "$work/diff")"

    # The dependencies come from the libraries linked: the package of every
    # library the binary and the media module need is one of them.
    depends=$(dpkg-deb -f "$deb" Depends)
    ldconfig -p >"$work/libraries"
    for elf in usr/bin/korval usr/lib/korval/korval-media.so; do
      for needed in $(readelf -d "$root/$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(awk -v lib="$needed" '$1 == lib && !found { print $NF; found = 1 }' "$work/libraries")
        [ -n "$path" ] || fail "$needed of $elf is not found"
        owner=$({ dpkg -S "$path" || dpkg -S "$(readlink -f "$path")"; } 2>/dev/null | head -n 1 | cut -d: -f1) || true
        [ -n "$owner" ] || continue  # a library no package installed
        [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
          fail "$elf needs $needed of $owner, which Depends lacks: $depends"
      done
    done

    # Their errors fail the test; their warnings go to the log.
    lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian" 2>&1 ||
      fail "lintian: $(cat "$work/lintian")"
    cat "$work/lintian"
    appstreamcli validate --no-net "$root/usr/share/metainfo/korval.metainfo.xml" >"$work/appstream" 2>&1 || true
    grep -q '^E:' "$work/appstream" && fail "appstreamcli: $(cat "$work/appstream")"
    cat "$work/appstream"
    ;;
  install)
    # One install at a time on this machine, whichever checkout runs it.
    mkdir -p /run/lock
    exec 9>/run/lock/korval-package-test.lock
    flock -w 900 9 || fail "another package test holds /run/lock/korval-package-test.lock"
    status=$(dpkg-query -W -f='${db:Status-Status}' korval 2>/dev/null) || status=not-installed
    [ "$status" = not-installed ] ||
      skip "a korval package is $status on this machine; it is left alone (apt purge korval lets this test run)"
    while read -r file; do
      if [ -e "$file" ] || [ -L "$file" ]; then
        skip "$file is already there (a source install to /usr?); it is left alone"
      fi
    done <"$work/files"

    installed=1
    apt_get install "$deb" >"$work/apt.log" 2>&1 || fail "apt-get install: $(cat "$work/apt.log")"
    [ "$(/usr/bin/korval --version)" = "$version_line" ] || fail "--version: $(/usr/bin/korval --version)"

    # A headless run from an empty folder with the installed data, and a
    # video through the installed media module; the key at 5 s answers a
    # load report's key wait, should there be one.
    mkdir -p "$work/cwd"
    run() {
      (cd "$work/cwd" && env -u MVX -u KORVAL_MEDIA_MODULE HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
         /usr/bin/korval --headless --keys="5:ENTER 8:ESC" "$@" >"$work/out" 2>"$work/err")
    }
    run || fail "exit code $?: $(cat "$work/err")"
    grep -q '^INIT: Freier Speicher' "$work/out" || fail "no end of start-up: $(cat "$work/out")"
    if grep -q '^\*' "$work/out"; then fail "load errors: $(grep '^\*' "$work/out")"; fi
    run --run-for=1 --video-size=320x240 --video="$work/cwd/run.mp4" && code=0 || code=$?
    [ "$code" -eq 124 ] && [ -s "$work/cwd/run.mp4" ] || fail "no video (exit code $code): $(cat "$work/err")"

    # A dpkg configured to leave out manual pages (as in slim images) keeps
    # man from finding one, and is no fault of the package.
    if grep -qs '^path-exclude[= ]*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
      echo "note: this dpkg leaves out manual pages; man -w not checked"
    else
      page=$(env -u MANPATH man -w korval 2>&1) || fail "man -w korval: $page"
      [ "$page" = /usr/share/man/man1/korval.1.gz ] || fail "man -w korval: $page"
    fi

    # dpkg keeps the record of a removed package that has a postrm (CPack's
    # ldconfig call) until it is purged.
    apt_get remove korval >"$work/apt.log" 2>&1 || fail "apt-get remove: $(cat "$work/apt.log")"
    status=$(dpkg-query -W -f='${db:Status-Status}' korval 2>/dev/null) || status=not-installed
    [ "$status" = not-installed ] || [ "$status" = config-files ] || fail "after the removal korval is $status"
    left=""
    while read -r file; do
      if [ -e "$file" ] || [ -L "$file" ]; then left+=" $file"; fi
    done <"$work/files"
    for dir in /usr/share/korval /usr/lib/korval /usr/share/doc/korval; do
      if [ -e "$dir" ]; then left+=" $dir"; fi
    done
    [ -z "$left" ] || fail "removing the package left $left"
    apt_get purge korval >"$work/apt.log" 2>&1 || fail "apt-get purge: $(cat "$work/apt.log")"
    installed=0
    ;;
esac
