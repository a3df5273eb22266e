#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The watch service as systemd would run it, on the veth pair of with-netns.sh: the unit's own
# ExecStart= and Environment=, as an unprivileged user holding only CAP_NET_RAW and CAP_NET_ADMIN
# (setpriv), with STATE_DIRECTORY set. A device appears, changes address and falls silent: three
# lines on standard output and three events in the history there. A restart knows the device. Then
# the hooks: run with the event, killed at their timeout, and a flood held to its bound; what they
# hold of the service's (capabilities, descriptors, variables, history), what they leave behind,
# their output on the journal, and a device's name in the README's mail hook.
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
    # What a hook left behind, should the watch have failed to end it.
    for pid in $(cat "$scratch"/*.pids 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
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

# 2c. Fault: an adapter that goes down, or away, and comes back is never said (its devices just
# fall silent), is said without a priority on the journal, or its loss ends the watch for good.
emulator --mac 02:00:00:00:64:01 --ip 192.0.2.90 --name Link
as_journal adapter --no-history
wait_for "$scratch/adapter.out" "02:00:00:00:64:01 appeared" 10
ip link set "$QS_IF_HOST" down
wait_for "$scratch/adapter.out" "^<4>quillscope-cli: adapter $QS_IF_HOST is down" 10
ip link set "$QS_IF_HOST" up
wait_for "$scratch/adapter.out" "^<4>quillscope-cli: adapter $QS_IF_HOST is ready again" 10
# Away: the veth pair goes (the emulator's end with it) and the device falls silent; a discovery
# pass later finds no adapter at all. Then the pair returns as with-netns.sh made it.
stop_emulator
ip link del "$QS_IF_HOST"
wait_for "$scratch/adapter.out" "^<4>quillscope-cli: adapter $QS_IF_HOST is gone" 10
wait_for "$scratch/adapter.out" "02:00:00:00:64:01 fell silent" 20
sleep 9
ip link add "$QS_IF_HOST" address "$QS_MAC_HOST" type veth peer name "$QS_IF_DEV" address "$QS_MAC_DEV" \
    netns "$QS_NS_DEV"
ip addr add "$QS_IP_HOST/24" dev "$QS_IF_HOST"
ip -n "$QS_NS_DEV" addr add "$QS_IP_DEV/24" dev "$QS_IF_DEV"
ip link set "$QS_IF_HOST" up
ip -n "$QS_NS_DEV" link set "$QS_IF_DEV" up
emulator --mac 02:00:00:00:64:01 --ip 192.0.2.90 --name Link
wait_for "$scratch/adapter.out" "^<4>quillscope-cli: adapter $QS_IF_HOST is ready again" 10
wait_for "$scratch/adapter.out" "02:00:00:00:64:01 is back on $QS_IF_HOST" 30
stop_watch
stop_emulator
[ "$status" -eq 130 ] || fail "the watch ended with $status"
! grep -qv '^<[0-7]>' "$scratch/adapter.out" || fail "a line without its priority: $(cat "$scratch/adapter.out")"
ok "an adapter that goes down or away and comes back is said as a warning; the watch hears its devices again"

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
stop_emulator

# 5. What a hook holds of the service's, the watch given the password, the journal's stream, the
# service manager's variables and history. Fault: a hook keeps a capability (it added addresses and
# opened packet sockets), a descriptor of the watch's (its packet socket, the history; also through
# /proc), the password or a service variable, can read the history, or can signal the watch
# (Landlock 6).
cat >"$scratch/inspect.py" <<'EOF'
#!/usr/bin/python3
import fcntl, os, socket, sys
out = []
for line in open("/proc/self/status"):
    if line.startswith(("Cap", "NoNewPrivs")):
        out.append(line.strip().replace("\t", " "))
def is_open(fd):  # listing opens a descriptor of its own, closed again since
    try:
        fcntl.fcntl(fd, fcntl.F_GETFD)
        return True
    except OSError:
        return False
out.append("fds " + " ".join(sorted((n for n in os.listdir("/proc/self/fd") if is_open(int(n))), key=int)))
out.append("env " + " ".join(sorted(os.environ)))
def attempt(what, action):
    try:
        action()
        out.append(what + " done")
    except OSError:
        out.append(what + " refused")
attempt("packet", lambda: socket.socket(socket.AF_PACKET, socket.SOCK_RAW).close())
attempt("history", lambda: open(os.path.join(sys.argv[2], "history.sqlite"), "rb").close())
def open_watch_descriptors():  # their numbers show; what they are must not
    folder = "/proc/%d/fd" % os.getppid()
    reached = 0
    for number in os.listdir(folder):
        try:
            os.readlink(os.path.join(folder, number))
            reached += 1
        except OSError:
            pass
    if not reached:
        raise PermissionError()
attempt("descriptors of the watch", open_watch_descriptors)
attempt("environment of the watch", lambda: open("/proc/%d/environ" % os.getppid(), "rb").read())
attempt("signal", lambda: os.kill(os.getppid(), 0))
open(sys.argv[1], "w").write("\n".join(out) + "\n")
EOF
chmod 755 "$scratch/inspect.py"
touch "$scratch/inspect.out"
chown 65534:65534 "$scratch/inspect.out"
landlock=$(python3 -c 'import ctypes; print(ctypes.CDLL(None).syscall(444, None, 0, 1))')
emulator --mac 02:00:00:00:66:01 --ip 192.0.2.96 --name Inspected
QUILLSCOPE_PASSWORD=s3cret INVOCATION_ID=0123456789abcdef NOTIFY_SOCKET=/run/systemd/notify \
    CREDENTIALS_DIRECTORY=/run/credentials/quillscope-watch@x.service \
    as_journal inspect --on-event "appeared:$scratch/inspect.py $scratch/inspect.out $state"
wait_for "$scratch/inspect.out" "^signal " 10
stop_watch
stop_emulator
for set in CapInh CapPrm CapEff CapAmb; do
    grep -qx "$set: 0000000000000000" "$scratch/inspect.out" || fail "the hook's $set: $(cat "$scratch/inspect.out")"
done
grep -qx "NoNewPrivs: 1" "$scratch/inspect.out" || fail "the hook may gain privileges: $(cat "$scratch/inspect.out")"
grep -qx "fds 0 1 2" "$scratch/inspect.out" || fail "the hook's descriptors: $(grep ^fds "$scratch/inspect.out")"
grep -qx "packet refused" "$scratch/inspect.out" || fail "the hook opened a packet socket"
grep -qx "descriptors of the watch refused" "$scratch/inspect.out" || fail "the hook reached the watch's descriptors"
grep -qx "environment of the watch refused" "$scratch/inspect.out" || fail "the hook read the watch's environment"
variables=$(sed -n 's/^env //p' "$scratch/inspect.out")
for name in $variables; do
    [[ $name =~ ^(PATH|LANG|QUILLSCOPE_EVENT_[A-Z_]+)$ ]] || fail "the hook got $name: $variables"
done
[[ " $variables " == *" QUILLSCOPE_EVENT_MAC "* ]] || fail "the hook did not get the event: $variables"
if [ "$landlock" -ge 1 ]; then
    grep -qx "history refused" "$scratch/inspect.out" || fail "the hook read the history"
fi
if [ "$landlock" -ge 6 ]; then
    grep -qx "signal refused" "$scratch/inspect.out" || fail "the hook can signal the watch"
fi
ok "a hook has no capability, descriptors 0-2, the event's variables, PATH and LANG (Landlock $landlock)"

# 6. Fault: what a hook starts outlives it: a child it leaves at exit, and one double-forked into a
# session of its own.
cat >"$scratch/leave.sh" <<'EOF'
#!/bin/sh
sh -c 'echo $$ >>"$1"; exec sleep 300' x "$1" &
(setsid sh -c 'echo $$ >>"$1"; exec sleep 300' x "$1" &)
until [ "$(wc -l <"$1")" -ge 2 ]; do sleep 0.05; done
EOF
chmod 755 "$scratch/leave.sh"
touch "$scratch/left.pids"
chown 65534:65534 "$scratch/left.pids"
emulator --mac 02:00:00:00:67:01 --ip 192.0.2.97 --name Leaving
as_service leave --no-history --on-event "appeared:$scratch/leave.sh $scratch/left.pids"
for _ in $(seq 100); do [ "$(wc -l <"$scratch/left.pids")" -ge 2 ] && break; sleep 0.1; done
[ "$(wc -l <"$scratch/left.pids")" -eq 2 ] || fail "the hook did not start its two children"
for pid in $(cat "$scratch/left.pids"); do
    for _ in $(seq 100); do [ -e "/proc/$pid" ] || break; sleep 0.1; done
    [ ! -e "/proc/$pid" ] || fail "what the hook started still runs: $(head -3 "/proc/$pid/status" | tr '\n' ' ')"
done
stop_watch
stop_emulator
ok "a child left at exit and a double-forked one in a session of its own end with the hook"

# 6b. Fault: what a hook leaves is ended one process at a time, a moment after the watch listed it,
# so relays of processes that each start the next in a session of its own and end at once stay a
# step ahead of it and outlive the hook. Each relay writes each step into a file of its own; after
# 30 s the relays stop by themselves ("out"), should all else fail.
cat >"$scratch/relay.sh" <<'EOF'
#!/bin/sh
perl -e 'use POSIX; my ($folder, $end) = ($ARGV[0], time + 30); for my $relay (1 .. 8) { next if fork();
    for (my $step = 0;; ++$step) { POSIX::setsid(); POSIX::_exit(0) if fork();
        my $state = time < $end ? "running" : "out";
        open(my $h, ">", "$folder/new$relay") or POSIX::_exit(1); print $h "$$ $state\n"; close $h;
        rename("$folder/new$relay", "$folder/$relay"); POSIX::_exit(0) if $state eq "out"; } }' "$1" &
until [ "$(ls "$1" | wc -l)" -ge 8 ]; do sleep 0.05; done
sleep 0.5
EOF
chmod 755 "$scratch/relay.sh"
mkdir "$scratch/relays"
chown 65534:65534 "$scratch/relays"
emulator --mac 02:00:00:00:67:02 --ip 192.0.2.99 --name Relaying
as_service relay --no-history --on-event "appeared:$scratch/relay.sh $scratch/relays"
wait_for "$scratch/relay.out" "02:00:00:00:67:02 appeared" 10
for _ in $(seq 100); do [ "$(ls "$scratch/relays" | wc -l)" -ge 8 ] && break; sleep 0.1; done
# Ended: no step written for 2 s (a relay that runs writes many a second), and the last ones gone.
steps=$(cat "$scratch"/relays/[1-8] 2>/dev/null)
quiet=0
for _ in $(seq 150); do
    sleep 0.1
    now=$(cat "$scratch"/relays/[1-8] 2>/dev/null)
    if [ "$now" = "$steps" ]; then quiet=$((quiet + 1)); else steps=$now quiet=0; fi
    [ "$quiet" -ge 20 ] && break
done
stop_watch
stop_emulator
[ "$quiet" -ge 20 ] || fail "relays outlive their hook: $(echo $steps)"
! grep -q ' out$' "$scratch"/relays/[1-8] || fail "the relays ran out by themselves: $(echo $steps)"
for pid in $(cut -d' ' -f1 "$scratch"/relays/[1-8]); do
    [ ! -e "/proc/$pid" ] || grep -q '^State:.*Z' "/proc/$pid/status" || fail "step $pid still runs"
done
ok "relays that start each step in a session of its own end with the hook"

# 7. The journal stays framed. Fault: a hook's output (100 MB of one line, lines without end) passes
# unbounded, runs into the next line so that a conflict loses its warning priority, or is filed
# without a priority.
cat >"$scratch/flood.sh" <<'EOF'
#!/bin/sh
head -c 100000000 /dev/zero | tr '\0' x >&2
yes 'a line' | head -n 100000
EOF
cat >"$scratch/noend.sh" <<'EOF'
#!/bin/sh
printf 'no end'
printf 'no end on standard error' >&2
EOF
chmod 755 "$scratch/flood.sh" "$scratch/noend.sh"
cat >"$scratch/pair.json" <<'EOF'
[{"mac": "02:00:00:00:65:01", "ip": "192.0.2.95", "name": "First"},
 {"mac": "02:00:00:00:65:02", "ip": "192.0.2.95", "name": "Second"}]
EOF
emulator --mac 02:00:00:00:65:01 --ip 192.0.2.95 --name First
as_journal framed --no-history --on-event "appeared:$scratch/flood.sh" --on-event "appeared:$scratch/noend.sh"
wait_for "$scratch/framed.out" "hook $scratch/flood.sh for appeared .* bytes were left out" 60
wait_for "$scratch/framed.out" "hook $scratch/noend.sh: no end on standard error" 10
stop_emulator
emulator --config "$scratch/pair.json"
wait_for "$scratch/framed.out" "shares its address 192.0.2.95" 20
wait_for "$scratch/framed.out" "02:00:00:00:65:02 .*bytes were left out" 60
stop_watch
stop_emulator
log="$scratch/framed.out"
! grep -qav '^<[0-7]>' "$log" || fail "a line without its priority: $(grep -av '^<[0-7]>' "$log" | head -3 | cut -c1-200)"
grep -aq '^<4>02:00:00:00:65:0[12] shares its address 192.0.2.95' "$log" || fail "no conflict line with <4>"
! grep -a 'shares its address' "$log" | grep -qv '^<4>' || fail "a conflict line without <4>"
grep -aqx "<6>quillscope-cli: hook $scratch/noend.sh: no end" "$log" || fail "the line without its end is lost"
grep -aqx "<4>quillscope-cli: hook $scratch/noend.sh: no end on standard error" "$log" ||
    fail "standard error's line without its end is lost"
size=$(stat -c %s "$log")
[ "$size" -lt 1000000 ] || fail "the journal got $size bytes of two runs of 200 MB"
longest=$(awk '{ if (length > m) m = length } END { print m }' "$log")
[ "$longest" -lt 1200 ] || fail "a line of $longest bytes reached the journal"
ok "hooks' output on the journal: $size bytes, lines of at most $longest bytes, each with a priority; conflicts <4>"

# 8. Fault: a device named with line feeds and mail headers adds a recipient through the README's
# mail hook (its subject was the event's raw text, and sendmail -t took recipients from it).
awk '/^```sh$/ { block = ""; inside = 1; next }
     inside && /^```$/ { if (block ~ /quillscope-mail:/) printf "%s", block; inside = 0; next }
     inside { block = block $0 "\n" }' "$root/README.md" |
    sed "s|/usr/sbin/sendmail|$scratch/sendmail|" >"$scratch/quillscope-mail"
grep -q "$scratch/sendmail" "$scratch/quillscope-mail" || fail "no mail hook in the README"
cat >"$scratch/sendmail" <<EOF
#!/usr/bin/python3
# Takes a message as sendmail does and writes down its recipients and its header.
import sys
recipients, from_header, options = [], False, True
for arg in sys.argv[1:]:
    if options and arg == "--":
        options = False
    elif options and arg.startswith("-"):
        from_header = from_header or arg == "-t"
    else:
        recipients.append(arg)
header = sys.stdin.buffer.read().decode("utf-8", "replace").split("\n\n", 1)[0].split("\n")
fields = []
for line in header:
    if line[:1] in (" ", "\t") and fields:
        fields[-1] += line
    else:
        fields.append(line)
if from_header:
    for field in fields:
        name, _, value = field.partition(":")
        if name.strip().lower() in ("to", "cc", "bcc"):
            recipients += [address.strip() for address in value.split(",") if address.strip()]
with open("$scratch/mail.log", "a") as log:
    log.write("recipients " + " ".join(recipients) + "\n")
    log.writelines("field " + field + "\n" for field in fields)
EOF
chmod 755 "$scratch/quillscope-mail" "$scratch/sendmail"
touch "$scratch/mail.log"
chown 65534:65534 "$scratch/mail.log"
cat >"$scratch/evil.json" <<'EOF'
[{"mac": "02:00:00:00:68:01", "ip": "192.0.2.98", "name": "a\nBcc: attacker@evil.example\nX: y"}]
EOF
emulator --mac 02:00:00:00:68:01 --ip 192.0.2.98 --name Plain
as_service mail --no-history --on-event "conflict,changed:$scratch/quillscope-mail admins@example.org"
wait_for "$scratch/mail.out" "02:00:00:00:68:01 appeared" 10
stop_emulator
emulator --config "$scratch/evil.json"
wait_for "$scratch/mail.out" "02:00:00:00:68:01 changed" 10
wait_for "$scratch/mail.log" "^recipients" 10
stop_watch
stop_emulator
[ "$(grep -c '^recipients' "$scratch/mail.log")" -eq 1 ] || fail "not one mail: $(cat "$scratch/mail.log")"
grep -qx "recipients admins@example.org" "$scratch/mail.log" || fail "the recipients: $(cat "$scratch/mail.log")"
fields=$(sed -n 's/^field \([^:]*\):.*/\1/p' "$scratch/mail.log" | tr '\n' ' ')
[ "$fields" = "To Subject Content-Type " ] || fail "the mail's header fields: $fields"
grep -q '^field Subject: .*Bcc: attacker@evil.example' "$scratch/mail.log" || fail "the subject lost the name"
ok "a device named with mail headers: one recipient, three header fields, the name in the subject"
