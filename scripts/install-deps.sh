#!/usr/bin/env bash
# Installs the Debian packages that the purposes named need, those missing only; does nothing when all
# are there.
#
#     scripts/install-deps.sh [PURPOSE...]
#
#   build    (always) what the Linux program's build needs: compiler, CMake, Qt, OpenSSL, libpsl, libproxy,
#            googletest, and Python, which the configuration of the end-to-end tests asks for
#   demo     nginx for the demo's server
#   windows  mingw-w64, libgcrypt for it and Wine; makes the Wine prefix the Windows tests run in
#   package  what makes and checks the Debian package: dpkg-shlibdeps, lintian, the man page's tools
#   format   clang-format, which CI checks the layout of the C++ files with
#   test     all of the above, and the servers and tools of the tests, the sanitizer and fuzz builds, the
#            benchmarks and the screenshots
#
# tinyproxy-bin is the proxy's program alone: the package "tinyproxy" would add a system service, and the
# tests start their own proxy. libproxy reads the desktop's proxy settings through modules of their own:
# GNOME's (libproxy1-plugin-gsettings; gsettings from libglib2.0-bin writes them in the tests), KDE's
# (libproxy1-plugin-kconfig, which reads them with kreadconfig5 from libkf5config-bin) and the one that runs
# a configuration script (libproxy1-plugin-webkit). winbind brings Samba's ntlm_auth, through which Wine
# answers an NTLM logon.
set -euo pipefail

declare -A groups=(
    [build]="cmake g++ make pkg-config libgtest-dev qt6-base-dev libgl-dev libxcb1-dev libssl-dev openssl
             libpsl-dev libidn2-dev publicsuffix libproxy-dev fonts-liberation python3"
    [demo]="nginx-light python3"
    [windows]="g++-mingw-w64-x86-64 wine64 wine libgcrypt-mingw-w64-dev"
    [package]="dpkg-dev file lintian groff-base man-db"
    [format]="clang-format"
    [test]="curl time minisign tinyproxy-bin winbind xvfb xauth x11-apps imagemagick openbox
            clang libclang-rt-14-dev libglib2.0-bin gsettings-desktop-schemas libproxy1-plugin-gsettings
            libproxy1-plugin-kconfig libkf5config-bin libproxy1-plugin-webkit"
)

purposes=(build "$@")
for purpose in "$@"; do
    case "$purpose" in
        build | demo | windows | package | format) ;;
        test) purposes+=(demo windows package format) ;;
        *) echo "usage: $0 [build|demo|windows|package|format|test]..." >&2; exit 2 ;;
    esac
done

packages=()
wine_prefix=false
for purpose in "${purposes[@]}"; do
    read -r -a listed <<<"$(echo ${groups[$purpose]})"
    packages+=("${listed[@]}")
    [ "$purpose" = windows ] && wine_prefix=true
done

# The Wine prefix, made once and quietly; later runs find it and do nothing.
make_wine_prefix() {
    local prefix="${WINEPREFIX:-$HOME/.wine}"
    [ -f "$prefix/system.reg" ] && return 0
    echo "making the Wine prefix $prefix"
    WINEDEBUG=-all DISPLAY= wineboot --init >/dev/null 2>&1
    wineserver -w
}

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if $wine_prefix; then
    make_wine_prefix
fi
