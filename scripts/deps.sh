#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
# Sourced by run.sh, test.sh and bench.sh; extra package names may be passed to ensure_packages.

AQUASIM_PACKAGES=(cmake ninja-build ccache g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
                  zlib1g-dev zip libassimp-dev
                  libsdl2-dev libx11-dev libxtst6 libxdamage1 xvfb xauth
                  libgl1-mesa-dri libegl-mesa0 libglx-mesa0 libgl-dev libegl-dev libopengl-dev
                  imagemagick python3-pil xdotool
                  libfreetype-dev fonts-dejavu-core fonts-font-awesome
                  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                  libz-mingw-w64-dev googletest wine64)

ensure_packages() {
    local missing=()
    local p
    for p in "${AQUASIM_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
