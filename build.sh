#!/usr/bin/env bash
# Set-up, build, run and test in one place.
#   ./build.sh          install what is missing, configure and build (build/)
#   ./build.sh run      build, then open the viewer on a bundled sample picture
#   ./build.sh test     build, run every test, then the file-reader tests under the sanitizers
#   ./build.sh format   lay out every tracked C++ file with clang-format (.clang-format)
#   ./build.sh check-format   fail when a tracked C++ file is not laid out so
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev libgl-dev libjpeg62-turbo-dev libcups2-dev cups cups-client libsane-dev sane-utils
  libwpg-dev librevenge-dev libwpg-tools libgtest-dev libgmock-dev
  fonts-liberation2 fonts-dejavu-core xvfb xauth x11-utils
  imagemagick netpbm giflib-tools libtiff-tools icoutils gifsicle 7zip zip unzip
  libjpeg-turbo-progs python3 librsvg2-bin
  python3-ezdxf dime potrace gnuplot-nox pstoedit hp2xx plotutils liblnk-utils poppler-utils
  xclip xdotool feh cups-ipp-utils cups-bsd python3-pil libxcb1-dev openbox
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

jobs=$(nproc)

build_tree() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build_main() { build_tree "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo; }

newest_program() {
  for p in Morvantis Rastovo Installer; do
    [ -x "$top/build/bin/$p" ] && { echo "$top/build/bin/$p"; return; }
  done
}

# The tracked C++ files, NUL-separated.
cxx_files() { git -C "$top" ls-files -z -- '*.cpp' '*.h'; }

cmd=${1:-build}
case "$cmd" in
  format)
    install_missing
    cxx_files | xargs -0 clang-format -i
    ;;
  check-format)
    install_missing
    cxx_files | xargs -0 clang-format --dry-run --Werror
    echo "layout: every C++ file as clang-format lays it out"
    ;;
  build)
    install_missing
    build_main
    ;;
  run)
    install_missing
    build_main
    prog=$(newest_program)
    [ -n "$prog" ] || { echo "no program built yet"; exit 1; }
    exec "$prog" "$top/samples/Morvantis.bmp"
    ;;
  test)
    install_missing
    build_main
    export QT_QPA_PLATFORM=offscreen
    status=0
    # Every test runs once: a test that fails fails the run.
    (cd "$top/build" && ctest --output-on-failure -j "$jobs") || status=1
    # The second tree: everything that reads outside files, under ASan and UBSan.
    cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANTIS_SANITIZE=ON >/dev/null
    cmake --build "$top/build-asan" -j "$jobs" --target reader_tests
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    (cd "$top/build-asan" && ctest --output-on-failure -j "$jobs" -L reader) || status=1
    exit $status
    ;;
  *)
    echo "usage: $0 [build|run|test|format|check-format]"; exit 2 ;;
esac
