#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The watch service as systemd would run it, on the veth pair of with-netns.sh: the unit's own
# ExecStart= and Environment=, as an unprivileged user holding only CAP_NET_RAW and CAP_NET_ADMIN
# (setpriv), with STATE_DIRECTORY set. A device appears, changes address and falls silent: three
# lines on standard output and three events in the history there. A restart knows the device. Then
# the hooks: run with the event, killed at their timeout, and a flood held to its bound.
# Usage (as root): with-netns.sh test_service.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: test_service.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
unit="$root/packaging/quillscope-watch@.service"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root"; exit 77; }
command -v setpriv >/dev/null || { echo "SKIP: setpriv is missing"; exit 77; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0
unset QUILLSCOPE_HISTORY

scratch=$(mktemp -d /tmp/qs-service.XXXXXX)
pids=()
cleanup() {
    set +e
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for f in "$scratch"/*.out "$scratch"/*.err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
    exit 1
}
ok() { echo "ok - $*"; }

# The build tree may sit below a folder only root can enter: the program goes to a scratch folder.
chmod 755 "$scratch"
cp "$build/src/quillscope-cli" "$scratch/quillscope-cli"
chmod 755 "$scratch/quillscope-cli"
state="$scratch/state"
mkdir -m 700 "$state"
chown 65534:65534 "$state"

# ExecStart= and Environment= as the unit has them, for this adapter and this program.
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
exec_start=${exec_start//%I/$QS_IF_HOST}
exec_start=${exec_start/\/usr\/bin\/quillscope-cli/$scratch/quillscope-cli}
read -r -a command <<<"$exec_start"
mapfile -t unit_env < <(sed -n 's/^Environment=//p' "$unit")

emulator() { # the emulator's options; its pid goes to $emu
    ip netns exec "$QS_NS_DEV" "$build/tools/quillscope-devemu" --interface "$QS_IF_DEV" "$@" \
        >>"$scratch/emu.out" 2>&1 &
    emu=$!
    pids+=("$emu")
}
stop_emulator() {
    kill "$emu"
    wait "$emu" 2>/dev/null || true
}
as_service() { # extra arguments of the watch; output to $1.out and $1.err, pid to $watch
    local name=$1
    shift
    as_unit "${command[@]}" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" &
    watch=$!
    pids+=("$watch")
}
as_journal() { # as as_service, standard output and error both the journal's stream, $1.out
    local name=$1
    shift
    touch "$scratch/$name.out"
    chown 65534:65534 "$scratch/$name.out"
    JOURNAL_STREAM="$(stat -c '%d:%i' "$scratch/$name.out")" as_unit "${command[@]}" "$@" \
        >>"$scratch/$name.out" 2>&1 &
    watch=$!
    pids+=("$watch")
}
as_unit() { # (in the background only) a command as the unit runs its own: nobody with the two
    # capabilities and the unit's variables; exec, so that $! is the command's own process
    exec setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs \
        --inh-caps=-all,+net_raw,+net_admin --ambient-caps=-all,+net_raw,+net_admin \
        --bounding-set=-all,+net_raw,+net_admin \
        env -u XDG_DATA_HOME HOME=/nonexistent STATE_DIRECTORY="$state" "${unit_env[@]}" "$@"
}
wait_for() { # file, extended regular expression, seconds
    for _ in $(seq $(($3 * 10))); do
        grep -Eq "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no line matching '$2' in $1 within $3 s"
}
stop_watch() { # the status the watch ends with goes to $status
    kill -TERM "$watch"
    status=0
    wait "$watch" || status=$?
}

# 1. Appears, changes address, falls silent.
mac=02:00:00:00:60:01
emulator --mac "$mac" --ip 192.0.2.60 --name Watched
as_service first
wait_for "$scratch/first.out" "appeared" 10
# The program runs as nobody, with exactly the two capabilities in effect.
uid=$(awk '/^Uid:/ {print $3}' "/proc/$watch/status")
caps=$(awk '/^CapEff:/ {print $2}' "/proc/$watch/status")
[ "$uid" = 65534 ] && [ "$caps" = 0000000000003000 ] || fail "the watch runs as uid $uid with capabilities $caps"
stop_emulator
emulator --mac "$mac" --ip 192.0.2.61 --name Watched
wait_for "$scratch/first.out" "changed" 10
stop_emulator
wait_for "$scratch/first.out" "fell silent" 20
stop_watch
[ "$status" -eq 130 ] || fail "SIGTERM ended the watch with $status, not 130"
mapfile -t lines <"$scratch/first.out"
[ "${#lines[@]}" -eq 3 ] || fail "${#lines[@]} lines on standard output, not 3"
[[ ${lines[0]} == *"$mac appeared on $QS_IF_HOST: 192.0.2.60, netmask 255.255.255.0"*"name 'Watched'"* ]] ||
    fail "line 1: ${lines[0]}"
[[ ${lines[1]} == *"$mac changed on $QS_IF_HOST: address '192.0.2.60' → '192.0.2.61'"* ]] || fail "line 2: ${lines[1]}"
[[ ${lines[2]} == *"$mac fell silent on $QS_IF_HOST"* ]] || fail "line 3: ${lines[2]}"
ok "as nobody with CAP_NET_RAW and CAP_NET_ADMIN: appeared, changed, silent on standard output; SIGTERM ends it with 130"

history="$state/history.sqlite"
[ "$(stat -c '%u %a' "$history")" = "65534 600" ] || fail "the history file is $(stat -c '%u %a' "$history")"
"$build/src/quillscope-cli" history --history "$history" --format jsonl >"$scratch/history.out" ||
    fail "history cannot be read"
kinds=$(python3 -c '
import json, sys
print(" ".join(e["kind"] for e in map(json.loads, open(sys.argv[1]))))' "$scratch/history.out")
[ "$kinds" = "appeared changed silent" ] || fail "history holds: $kinds"
ok "three events in the history under STATE_DIRECTORY, the file the service user's alone"

# 2. A restart: the device history knows is back, not new.
emulator --mac "$mac" --ip 192.0.2.61 --name Watched
as_service again
wait_for "$scratch/again.out" "$mac" 10
stop_watch
grep -q "$mac is back on $QS_IF_HOST" "$scratch/again.out" || fail "after a restart: $(cat "$scratch/again.out")"
! grep -q "appeared" "$scratch/again.out" || fail "a restart reports a known device as appeared"
ok "a restart reports the known device as back"
# Fault: first_seen is empty or this run's own time: it is when history first saw the device.
since=$(date +%s.%N)
as_service again-json --format jsonl
wait_for "$scratch/again-json.out" "\"mac\":\"$mac\"" 10
stop_watch
python3 - "$scratch/again-json.out" "$since" <<'PY' || fail "first_seen is not history's"
import datetime, json, sys
line = json.loads(open(sys.argv[1]).readline())
first = datetime.datetime.fromisoformat(line["device"]["first_seen"]).timestamp()
assert line["event"] == "back" and first < float(sys.argv[2]) - 1, (line, sys.argv[2])
PY
ok "first_seen in a JSON line is when history first saw the device"
stop_emulator

# 2b. On the journal: each line with its priority, warning for a conflict, and no time of its own.
cat >"$scratch/twins.json" <<'EOF'
[{"mac": "02:00:00:00:63:01", "ip": "192.0.2.80", "name": "One"},
 {"mac": "02:00:00:00:63:02", "ip": "192.0.2.80", "name": "Two"}]
EOF
emulator --config "$scratch/twins.json"
touch "$scratch/journal.out"
chown 65534:65534 "$scratch/journal.out"
export JOURNAL_STREAM="$(stat -c '%d:%i' "$scratch/journal.out")"
as_service journal --no-history
unset JOURNAL_STREAM
wait_for "$scratch/journal.out" "<4>02:00:00:00:63:0[12] shares its address 192.0.2.80" 10
stop_watch
stop_emulator
grep -q "^<6>02:00:00:00:63:01 appeared on $QS_IF_HOST" "$scratch/journal.out" ||
    fail "no <6> line: $(cat "$scratch/journal.out")"
! grep -qv '^<[46]>02:' "$scratch/journal.out" || fail "a line without its priority: $(cat "$scratch/journal.out")"
! grep -q '^<' "$scratch/first.out" || fail "a priority on a stream that is not the journal"
ok "on the journal: <6> for an appearance, <4> for a conflict, no time of its own; elsewhere no prefix"

# 2c. Fault: an adapter that goes down and comes back is never said (its devices just fall silent),
# or is said without a priority on the journal.
emulator --mac 02:00:00:00:64:01 --ip 192.0.2.90 --name Link
as_journal adapter --no-history
wait_for "$scratch/adapter.out" "02:00:00:00:64:01 appeared" 10
ip link set "$QS_IF_HOST" down
wait_for "$scratch/adapter.out" "^<4>quillscope-cli: adapter $QS_IF_HOST is down" 10
ip link set "$QS_IF_HOST" up
wait_for "$scratch/adapter.out" "^<4>quillscope-cli: adapter $QS_IF_HOST is back" 10
stop_watch
stop_emulator
! grep -qv '^<[0-7]>' "$scratch/adapter.out" || fail "a line without its priority: $(cat "$scratch/adapter.out")"
ok "an adapter that goes down and comes back is said as a warning"

# 3. Hooks: the event in the environment and on standard input, the words split as ExecStart= does.
cat >"$scratch/hook.sh" <<'EOF'
#!/bin/sh
{ echo "arg=$1"; echo "kind=$QUILLSCOPE_EVENT_KIND mac=$QUILLSCOPE_EVENT_MAC ip=$QUILLSCOPE_EVENT_IP"; cat; } >"$HOOK_OUT"
EOF
cat >"$scratch/hang.sh" <<'EOF'
#!/bin/sh
sleep 60 &
echo $! >"$HANG_PID"
wait
EOF
chmod 755 "$scratch/hook.sh" "$scratch/hang.sh"
touch "$scratch/hook.out" "$scratch/hang.pid"
chown 65534:65534 "$scratch/hook.out" "$scratch/hang.pid"
export HOOK_OUT="$scratch/hook.out" HANG_PID="$scratch/hang.pid"
emulator --mac 02:00:00:00:61:01 --ip 192.0.2.70 --name Hooked
as_service hooks --on-event "appeared,back:$scratch/hook.sh 'two words'" --on-event "all:$scratch/hang.sh" \
    --hook-timeout 1 --hook-env HOOK_OUT --hook-env HANG_PID
wait_for "$scratch/hook.out" '"event":"appeared"' 10
wait_for "$scratch/hooks.err" "did not end within 1 s and was killed" 10
sleep 0.5
hang=$(cat "$scratch/hang.pid")
# Gone, or a zombie its new parent has not reaped yet.
[ -n "$hang" ] && { [ ! -e "/proc/$hang" ] || grep -q '^State:.*Z' "/proc/$hang/status"; } ||
    fail "what the hung hook started still runs: $(cat "/proc/$hang/status" 2>/dev/null | head -3)"
stop_watch
grep -qx "arg=two words" "$scratch/hook.out" || fail "the hook's argument: $(cat "$scratch/hook.out")"
grep -qx "kind=appeared mac=02:00:00:00:61:01 ip=192.0.2.70" "$scratch/hook.out" ||
    fail "the hook's environment: $(cat "$scratch/hook.out")"
ok "a hook gets its words, the event's variables and its JSON line; one that hangs is killed with what it started"
stop_emulator

# 4. A flood: 40 devices at once, a hook of 1 s, at most 4 at a time and 5 waiting.
cat >"$scratch/slow.sh" <<'EOF'
#!/bin/sh
echo start >>"$SLOW_LOG"
sleep 1
echo end >>"$SLOW_LOG"
EOF
chmod 755 "$scratch/slow.sh"
touch "$scratch/slow.log"
chown 65534:65534 "$scratch/slow.log"
export SLOW_LOG="$scratch/slow.log"
emulator --count 40 --mac 02:00:00:00:62:01 --ip 192.0.2.100 --name Many
as_service flood --on-event "appeared:$scratch/slow.sh" --hook-queue 5 --hook-env SLOW_LOG
wait_for "$scratch/flood.err" "were? not handed to hooks" 15
sleep 3.5
stop_watch
[ "$(grep -c appeared "$scratch/flood.out")" -eq 40 ] || fail "the flood's 40 devices are not all reported"
runs=$(grep -c start "$scratch/slow.log")
most=$(awk '/start/ { n++; if (n > m) m = n } /end/ { n-- } END { print m }' "$scratch/slow.log")
dropped=$(sed -nE 's/.*hooks: ([0-9]+) events? were not handed to hooks: their queue was full.*/\1/p' "$scratch/flood.err" |
    head -n1)
[ "$most" -le 4 ] || fail "$most hooks ran at once"
[ "$runs" -ge 5 ] && [ "$runs" -le 9 ] || fail "$runs hooks ran, not 4 at once and 5 waiting"
[ "$((runs + dropped))" -eq 40 ] || fail "$runs hooks ran and $dropped events were said to be dropped, not 40 in all"
ok "a flood: $runs hooks ran, at most $most at once, and $dropped events dropped were counted and said"
