#!/usr/bin/env bash
# Installs what building, testing and the demo need from Debian's packages, and makes the Wine prefix
# that the Windows tests run in. Does nothing when all is there. tinyproxy-bin is the proxy's program
# alone: the package "tinyproxy" would add a system service, and the tests start their own proxy.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    libgtest-dev
    qt6-base-dev libgl-dev libxcb1-dev
    libssl-dev openssl
    libpsl-dev publicsuffix
    clang libclang-rt-14-dev
    fonts-liberation
    nginx-light curl time python3 minisign
    tinyproxy-bin winbind
    xvfb xauth x11-apps imagemagick openbox
    g++-mingw-w64-x86-64 wine64 wine libgcrypt-mingw-w64-dev
)

# The Wine prefix, made once and quietly; later runs find it and do nothing.
make_wine_prefix() {
    local prefix="${WINEPREFIX:-$HOME/.wine}"
    [ -f "$prefix/system.reg" ] && return 0
    echo "making the Wine prefix $prefix"
    WINEDEBUG=-all DISPLAY= wineboot --init >/dev/null 2>&1
    wineserver -w
}

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    make_wine_prefix
    exit 0
fi

echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
make_wine_prefix
