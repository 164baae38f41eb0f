#!/usr/bin/env bash
# Set-up in one command on Debian 12:
#   ./build.sh run    install what is missing, build, start the window on the bundled dispatcher
#   ./build.sh test   install what is missing, build (plain and with sanitizers), run every test
#   ./build.sh build  install what is missing and build only
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libgl-dev
    libxcb1-dev qt6-translations-l10n
    libgif-dev libxlsxwriter-dev libzip-dev libtiff-dev libpq-dev
    dbus dbus-daemon libglib2.0-bin xdg-utils
    fonts-dejavu-core fonts-liberation
    xvfb xauth openbox locales
    poppler-utils python3 python3-openpyxl python3-odf unzip imagemagick libtiff-tools
    clang-format
)
# Only for the tests, and without what these large packages merely recommend: LibreOffice
# reads the exported documents and spreadsheets back; openbox frames the windows that must
# open inside small and scaled screens; the dispatcher's database tests start a PostgreSQL
# server of their own; GDAL's ogrinfo reads the map files back; qpdf checks the PDF's
# structure and bookmarks.
TEST_PACKAGES=(libreoffice-calc libreoffice-writer openbox postgresql-15 gdal-bin qpdf)

sudo_if_needed() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() { # install_missing [apt-get install options...] -- PACKAGE...
    local options=()
    while [ "$1" != "--" ]; do
        options+=("$1")
        shift
    done
    shift
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        sudo_if_needed apt-get update -q
        sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${options[@]}" \
            "${missing[@]}"
    fi
}

build() { # build DIR [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" -j "$(nproc)"
}

check_format() {
    local unformatted=()
    while IFS= read -r file; do
        clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
    done < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
    if [ ${#unformatted[@]} -gt 0 ]; then
        echo "Not formatted with .clang-format (run clang-format -i): ${unformatted[*]}" >&2
        return 1
    fi
}

run_tests() { # run_tests DIR
    (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)")
}

case "${1:-}" in
run)
    install_missing -- "${PACKAGES[@]}"
    build build
    start=(build/bin/mobilekt)
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || start=(dbus-run-session -- "${start[@]}")
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display found: starting the window on a virtual X server (xvfb-run)."
        start=(xvfb-run -a -s "-screen 0 1280x1024x24" "${start[@]}")
    fi
    exec "${start[@]}"
    ;;
test)
    install_missing -- "${PACKAGES[@]}"
    install_missing --no-install-recommends -- "${TEST_PACKAGES[@]}"
    check_format
    build build
    build build-asan -DMOBILEKT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    run_tests build
    run_tests build-asan
    ;;
build)
    install_missing -- "${PACKAGES[@]}"
    build build
    ;;
*)
    echo "usage: $0 run|test|build" >&2
    exit 2
    ;;
esac
