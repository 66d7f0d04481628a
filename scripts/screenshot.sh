#!/usr/bin/env bash
# Takes the picture of the main window for the README: at first show, and during a download, side by side.
# Where build-windows/window_show.exe exists (make windows), takes the same two of the Win32 window under
# Wine as docs/window-windows.png.
# The program runs under Xvfb with openbox (so the title bar shows) against a server on 127.0.0.1 that
# sends its body slowly, in a fresh temporary folder.
#
#   scripts/screenshot.sh [BUILD_DIR] [OUTPUT]     (defaults: build, docs/window.png)
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
output="${2:-$here/docs/window.png}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac
program="$build/MorvelT_actual"
if [ ! -x "$program" ]; then
    echo "screenshot: $program is missing; build it first" >&2
    exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/morvel-shot.XXXXXX")"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A free display number: the first whose lock file is absent.
display=90
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 520x300x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
# Openbox draws the buttons of its title layout whatever a window asks (it reads the Motif hints for
# decorations as all or nothing); the layout here shows the caption only, which is what the window asks.
sed 's|<titleLayout>[A-Z]*</titleLayout>|<titleLayout>L</titleLayout>|' /etc/xdg/openbox/rc.xml >"$work/rc.xml"
openbox --config-file "$work/rc.xml" >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# The server: 320 KiB declared, sent 32 KiB at a time every 0.6 s, so the bar stands part-way for a while.
cat >"$work/slow_server.py" <<'PY'
import socket, sys, time
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
connection, _ = listener.accept()
request = b""
while b"\r\n\r\n" not in request:
    request += connection.recv(4096)
body = b"#!/bin/sh\nexit 0\n".ljust(327680, b"#")
connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body))
for start in range(0, len(body), 32768):
    connection.sendall(body[start:start + 32768])
    time.sleep(0.6)
time.sleep(1)
connection.close()
PY
python3 "$work/slow_server.py" >"$work/port" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"

mkdir "$work/run"
(cd "$work/run" && exec "$program" "http://127.0.0.1:$port/files" "tienda.exe") &
pids+=($!)

# The frame of the window with the given title, window manager's decoration included.
grab() {
    local title="$1" file="$2"
    for _ in $(seq 50); do
        xwininfo -name "$title" >/dev/null 2>&1 && break
        sleep 0.1
    done
    import -silent -frame -window "$title" "$file"
}

sleep 2
grab "Quendal Web 3.1" "$work/first.png"
sleep 4.5 # the start timer's 4 s, then a few blocks of the body
grab "Quendal General Web 3.1." "$work/during.png"

# Two grabs side by side, each in a white border.
side_by_side() {
    local first="$1" during="$2" out="$3"
    mkdir -p "$(dirname "$out")"
    convert "$first" -bordercolor white -border 8 "$work/first-b.png"
    convert "$during" -bordercolor white -border 8 "$work/during-b.png"
    convert "$work/first-b.png" "$work/during-b.png" +append -strip "$out"
    echo "screenshot: $out"
}
side_by_side "$work/first.png" "$work/during.png" "$output"

# The Win32 window under Wine, with a fake download that fills the bar slowly (no network, no files).
windows_show="$here/build-windows/window_show.exe"
if [ -f "$windows_show" ]; then
    (cd "$work/run" && WINEDEBUG=-all exec wine "$windows_show" "http://127.0.0.1:1/files" "tienda.exe") &
    pids+=($!)
    sleep 4 # Wine's start
    grab "Quendal Web 3.1" "$work/win-first.png"
    sleep 5.5 # the start timer's 4 s, then a few reports
    grab "Quendal General Web 3.1." "$work/win-during.png"
    side_by_side "$work/win-first.png" "$work/win-during.png" "$(dirname "$output")/window-windows.png"
fi
