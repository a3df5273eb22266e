#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/demo sets up its namespace pair and emulator, the program finds the devices, and
# everything is gone again after Ctrl+C and after the program crashes.
# Usage: test_demo.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
log=$(mktemp)
# The program's settings and history go to a folder of the test's own, never the user's.
home=$(mktemp -d)
demo=""
finish() {
    [ -n "$demo" ] && kill -KILL -- "-$demo" 2>/dev/null || true
    rm -f "$log"
    rm -rf "$home"
}
trap finish EXIT

fail() { echo "FAIL: $*"; cat "$log"; exit 1; }

start_demo() {
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
        setsid env -u QUILLSCOPE_HISTORY "$root/scripts/demo" "$build" >"$log" 2>&1 &
    demo=$!
    for _ in $(seq 100); do
        grep -q " 169$" "$log" && return 0
        sleep 0.1
    done
    fail "the program did not find the demo devices"
}

namespaces() { ip netns list | grep -c -- "-$demo\b" || true; }

wait_gone() {
    for _ in $(seq 50); do
        if ! kill -0 "$demo" 2>/dev/null && [ "$(namespaces)" -eq 0 ] && ! pgrep -g "$demo" >/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    fail "$1: something was left behind (namespaces: $(namespaces), processes: $(pgrep -g "$demo" | tr '\n' ' '))"
}

start_demo
[ "$(namespaces)" -eq 2 ] || fail "expected two demo namespaces"
pgrep -g "$demo" -f quillscope-devemu >/dev/null || fail "the emulator is not running"
[ -f "$home/data/Quillscope/history.sqlite" ] || fail "the program keeps no history in XDG_DATA_HOME"
echo "ok demo up: two namespaces, emulator running, devices found, history in XDG_DATA_HOME"
kill -INT -- "-$demo"
wait_gone "after Ctrl+C"
grep -q "thread close" "$log" || fail "the program did not close its receive threads"
echo "ok Ctrl+C: program closed, emulator ended, namespaces removed"

start_demo
program=$(pgrep -g "$demo" -x quillscope) || fail "no program process"
kill -KILL "$program"
wait_gone "after a crash"
echo "ok crash: emulator ended, namespaces removed"
