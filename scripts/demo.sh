#!/usr/bin/env bash
# One update run to watch: nginx on 127.0.0.1 serves version 2.0 of a sample program, the launcher runs in
# a fresh temporary folder that holds version 1.0, and the folder is shown before and after.
#
#   scripts/demo.sh [BUILD_DIR]        (make demo: installs what is missing and builds first)
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac
program="$build/MorvelT_actual"
remote_name="hello.2.0.exe"   # the launcher keeps the name up to the first ".": the program file is hello.exe

if [ ! -x "$program" ]; then
    echo "demo: $program is missing; build it first (make demo does)" >&2
    exit 1
fi

demo="$(mktemp -d "${TMPDIR:-/tmp}/morvel-demo.XXXXXX")"
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$demo"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$demo/web/releases" "$demo/work"
install -m 0755 "$here/demo/hello-2.0.sh" "$demo/web/releases/$remote_name"
install -m 0755 "$here/demo/hello-1.0.sh" "$demo/work/hello.exe"
export HELLO_DEMO_LOG="$demo/started.log"

python3 "$here/scripts/loopback_nginx.py" serve "$demo/web" "$demo/nginx" >"$demo/server.out" &
server_pid=$!
for _ in $(seq 100); do
    grep -q '^port ' "$demo/server.out" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
port="$(sed -n 's/^port //p' "$demo/server.out")"
if [ -z "$port" ]; then
    echo "demo: nginx would not start on 127.0.0.1" >&2
    exit 1
fi
url_base="http://127.0.0.1:$port/releases"

# What each file in the working folder is: the version it holds, or its kind.
show_folder() {
    local f
    for f in "$demo/work"/* "$demo/work"/.[!.]*; do
        [ -e "$f" ] || continue
        local version
        version="$(sed -n 's/^VERSION=//p' "$f" 2>/dev/null | head -n 1)"
        printf '    %-12s %s  %s\n' "$(basename "$f")" "$(stat -c '%A %6s bytes' "$f")" \
            "${version:+version $version}"
    done
}

echo "== Web server: nginx on 127.0.0.1:$port serves $url_base/$remote_name (version 2.0)"
echo "== Working folder $demo/work before the run:"
show_folder
echo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "== Running: MorvelT_actual $url_base $remote_name"
    echo "   (its window opens; the update starts after 4 s, the window closes when it is done)"
    platform_env=()
else
    echo "== Running: MorvelT_actual $url_base $remote_name"
    echo "   There is no display here, so the window is drawn offscreen (QT_QPA_PLATFORM=offscreen): it"
    echo "   exists and works, you just cannot see it. The update starts after 4 s."
    platform_env=(QT_QPA_PLATFORM=offscreen)
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        # Without a session Qt would complain about the missing runtime folder; give it a private one.
        mkdir -m 0700 "$demo/runtime"
        platform_env+=(XDG_RUNTIME_DIR="$demo/runtime")
    fi
fi
started_ns=$(date +%s%N)
status=0
(cd "$demo/work" && env "${platform_env[@]}" timeout 60 "$program" "$url_base" "$remote_name") || status=$?
elapsed_ds=$((($(date +%s%N) - started_ns) / 100000000))
echo "== The launcher ended after $((elapsed_ds / 10)).$((elapsed_ds % 10)) s with exit status $status"

# The launcher does not wait for the program it starts; give that program a moment to say so.
for _ in $(seq 50); do
    [ -s "$HELLO_DEMO_LOG" ] && break
    sleep 0.1
done
echo
echo "== Working folder after the run:"
show_folder
echo
echo "== Requests that reached nginx:"
sed 's/\t.*//; s/^/    /' "$demo/nginx/access.log" 2>/dev/null || echo "    (none)"
echo

started="$(cat "$HELLO_DEMO_LOG" 2>/dev/null | tr '\n' ' ')"
if [ "$started" = "2.0 " ]; then
    echo "== Done: hello.exe now holds version 2.0 and was started; version 1.0 is kept as hello.bak."
    exit 0
elif [ -n "$started" ]; then
    echo "== The update did not happen: version $started was started instead of 2.0."
else
    echo "== The update did not happen, and no version was started."
fi
exit 1
