#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The device emulator on a veth pair: discovery replies, set configuration, reboot, restore, shutdown.
#
#   tests/net/with-netns.sh tests/net/test_emulator.sh path/to/quillscope-devemu
#
# Runs in the host namespace of the pair; the emulator runs in the device namespace. Frames are
# built and read by a small Python helper over an AF_PACKET socket; tshark checks the replies on
# their own terms (lengths, ports, IPv4 header checksums).
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: with-netns.sh $0 path/to/quillscope-devemu" >&2
    exit 2
fi
: "${QS_NS_DEV:?run through tests/net/with-netns.sh}"
emu=$(readlink -f "$1")
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# Leak reports at exit would replace the exit status this test checks.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

tmp=$(mktemp -d)
emu_pid=""
tshark_pid=""
cleanup() {
    if [ -n "$tshark_pid" ]; then kill "$tshark_pid" 2>/dev/null || true; fi
    if [ -n "$emu_pid" ]; then kill "$emu_pid" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- emulator stdout" >&2
    cat "$tmp/emu.out" >&2 2>/dev/null || true
    echo "--- emulator stderr" >&2
    cat "$tmp/emu.err" >&2 2>/dev/null || true
    exit 1
}
ok() { echo "ok - $*"; }

cat >"$tmp/frames.py" <<'PYTHON'
"""Builds request and command frames, reads device replies, and waits for emulator events."""
import json
import select
import socket
import struct
import sys
import time

PORT = 3999
PACKET_OUTGOING = 4


def mac_bytes(text):
    return bytes(int(part, 16) for part in text.split(":"))


def mac_text(raw):
    return ":".join("%02X" % b for b in raw)


def checksum(header):
    total = sum(struct.unpack("!10H", header))
    total = (total & 0xFFFF) + (total >> 16)
    total += total >> 16
    return ~total & 0xFFFF


def frame(eth_dst, src_mac, src_ip, dst_ip, opcode, target, sender, body=b""):
    length = 59 + len(body)
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, length - 14, 0x1000, 0, 128, 17, 0,
                     socket.inet_aton(src_ip), socket.inet_aton(dst_ip))
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    udp = struct.pack("!HHHH", PORT, PORT, length - 34, 0)
    command = struct.pack("<BI", opcode, len(body)) + target + sender
    return eth_dst + src_mac + b"\x08\x00" + ip + udp + command + body


def text(raw, encoding="utf-8"):
    return raw.split(b"\0", 1)[0].decode(encoding, "replace")


def decode(data):
    info = data[59:] + b"\0" * (251 - len(data))
    return {
        "len": len(data),
        "mac": mac_text(info[0:6]),
        "ip": socket.inet_ntoa(info[6:10]),
        "netmask": socket.inet_ntoa(info[10:14]),
        "gateway": socket.inet_ntoa(info[14:18]),
        "version": text(info[18:25], "latin-1"),
        "model": text(info[28:60], "latin-1"),
        "name": text(info[60:124]),
        "dhcp": struct.unpack("!I", info[124:128])[0] == 1,
        "eth_src": mac_text(data[6:12]),
    }


def discover(iface, src_mac, src_ip, window):
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0800))
    sock.bind((iface, 0))
    me = mac_bytes(src_mac)
    sock.send(frame(b"\xff" * 6, me, src_ip, "255.255.255.255", 5, b"\xff" * 6, me))
    deadline = time.monotonic() + window
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([sock], [], [], left)[0]:
            break
        data, address = sock.recvfrom(2048)
        if address[2] == PACKET_OUTGOING or len(data) not in (250, 251):
            continue
        if data[23] != 17 or struct.unpack("!H", data[36:38])[0] != PORT:
            continue
        print(json.dumps(decode(data)))


def command(iface, src_mac, src_ip, kind, dev_mac, dev_ip, *body_args):
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    sock.bind((iface, 0))
    me, dev = mac_bytes(src_mac), mac_bytes(dev_mac)
    if kind == "set":
        new_ip, netmask, gateway, name = body_args
        body = (socket.inet_aton(new_ip) + socket.inet_aton(netmask) + socket.inet_aton(gateway)
                + name.encode("utf-8")[:63].ljust(64, b"\0"))
        data = frame(dev, me, src_ip, dev_ip, 1, dev, b"\xff" * 6, body)
    elif kind == "reboot":
        data = frame(dev, me, src_ip, dev_ip, 3, dev, me)
    elif kind == "restore":
        data = frame(b"\xff" * 6, me, src_ip, dev_ip, 4, dev, me)
    else:
        sys.exit("unknown command " + kind)
    sock.send(data)


def wait_event(path, timeout, event, *pairs):
    """Prints the first line of the event log with this event and these key=value fields."""
    want = dict(pair.split("=", 1) for pair in pairs)
    want["event"] = event
    deadline = time.monotonic() + float(timeout)
    while time.monotonic() < deadline:
        with open(path, encoding="utf-8") as log:
            for line in log:
                try:
                    record = json.loads(line)
                except ValueError:
                    continue
                if all(str(record.get(k)) == v for k, v in want.items()):
                    print(line.strip())
                    return
        time.sleep(0.05)
    sys.exit("no %s event with %s within %ss" % (event, pairs, timeout))


if __name__ == "__main__":
    action, args = sys.argv[1], sys.argv[2:]
    if action == "discover":
        discover(args[0], args[1], args[2], float(args[3]))
    elif action == "command":
        command(*args)
    elif action == "wait-event":
        wait_event(*args)
    else:
        sys.exit("unknown action " + action)
PYTHON

py() { python3 "$tmp/frames.py" "$@"; }
# Sends one discovery request and prints the replies heard within half a second, one JSON line each.
discover() { py discover "$QS_IF_HOST" "$QS_MAC_HOST" "$QS_IP_HOST" 0.5; }
send_cmd() { py command "$QS_IF_HOST" "$QS_MAC_HOST" "$QS_IP_HOST" "$@"; }
wait_event() { py wait-event "$tmp/emu.out" 5 "$@" >/dev/null || fail "expected $* event"; }
# Field of the reply from one device in a discovery result, or nothing when it did not answer.
reply_field() { python3 -c 'import json,sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r["mac"] == sys.argv[2]: print(r[sys.argv[3]])' "$1" "$2" "$3"; }

dev1=02:00:00:00:10:01 dev2=02:00:00:00:10:02 dev3=02:00:00:00:10:03
silence_ms=1500

# Exit codes: bad options, then an interface that cannot be opened.
rc=0; "$emu" --interface "$QS_IF_DEV" --mac 02:00:00:00:10 >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 2 ] || fail "a bad MAC gave exit code $rc, not 2"
rc=0; ip netns exec "$QS_NS_DEV" "$emu" --interface qsnone0 >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "a missing interface gave exit code $rc, not 1"
ok "exit codes 2 for bad options and 1 for an interface that cannot be opened"

ip netns exec "$QS_NS_DEV" "$emu" --interface "$QS_IF_DEV" --count 3 --reboot-silence-ms "$silence_ms" \
    >"$tmp/emu.out" 2>"$tmp/emu.err" &
emu_pid=$!
wait_event ready interface="$QS_IF_DEV" devices=3
ok "emulator ready with 3 devices"

# Discovery, seen by tshark: three 251-byte IPv4/UDP 3999->3999 replies with good header checksums.
tshark -i "$QS_IF_HOST" -a duration:3 -f "udp port 3999 and greater 250" -w "$tmp/replies.pcapng" \
    >/dev/null 2>"$tmp/tshark.err" &
tshark_pid=$!
for _ in $(seq 100); do grep -q "Capturing on" "$tmp/tshark.err" && break; sleep 0.1; done
grep -q "Capturing on" "$tmp/tshark.err" || fail "tshark did not start: $(cat "$tmp/tshark.err")"
discover >"$tmp/d1.json"
wait "$tshark_pid" || true
tshark_pid=""
tshark -r "$tmp/replies.pcapng" -o ip.check_checksum:TRUE -T fields -E separator=' ' \
    -e eth.src -e eth.dst -e frame.len -e ip.src -e ip.dst -e udp.srcport -e udp.dstport -e ip.checksum.status \
    2>/dev/null | sort >"$tmp/replies.txt"
# Checksum status 1 is "good" (2 would be "unverified"); tshark writes MACs in lower case.
expected=$(printf '%s\n' \
    "$dev1 $QS_MAC_HOST 251 192.0.2.10 $QS_IP_HOST 3999 3999 1" \
    "$dev2 $QS_MAC_HOST 251 192.0.2.11 $QS_IP_HOST 3999 3999 1" \
    "$dev3 $QS_MAC_HOST 251 192.0.2.12 $QS_IP_HOST 3999 3999 1")
actual=$(tr 'A-F' 'a-f' <"$tmp/replies.txt")
[ "$actual" = "$(echo "$expected" | tr 'A-F' 'a-f')" ] || fail "tshark saw:
$(cat "$tmp/replies.txt")
expected:
$expected"
[ "$(reply_field "$tmp/d1.json" "$dev2" name)" = "Device-2" ] || fail "device 2 is not named Device-2"
ok "3 replies of 251 bytes, UDP 3999->3999, valid IPv4 checksums, from the 3 device MACs"

# Set configuration of device 2, then the next reply carries the new address and name.
send_cmd set "$dev2" 192.0.2.11 192.0.2.77 255.255.0.0 192.0.2.1 "Lab-Ω"
wait_event set mac="$dev2" ip=192.0.2.77 netmask=255.255.0.0 gateway=192.0.2.1 name="Lab-Ω" ip_dst=192.0.2.11
send_cmd set 02:00:00:00:99:99 192.0.2.99 192.0.2.98 255.255.255.0 192.0.2.1 nobody
discover >"$tmp/d2.json"
[ "$(reply_field "$tmp/d2.json" "$dev2" ip)" = 192.0.2.77 ] || fail "device 2 reply after set: $(cat "$tmp/d2.json")"
[ "$(reply_field "$tmp/d2.json" "$dev2" name)" = "Lab-Ω" ] || fail "device 2 name after set"
[ "$(grep -c '"event":"set"' "$tmp/emu.out")" -eq 1 ] || fail "a command for an unknown MAC was applied"
ok "set configuration applied and reported; unknown target ignored"

# Reboot of device 1: silent for the configured time, then it answers again.
start=$(date +%s%N)
send_cmd reboot "$dev1" 192.0.2.10
wait_event reboot mac="$dev1" ip_dst=192.0.2.10
discover >"$tmp/d3.json"
if [ "$(wc -l <"$tmp/d3.json")" -ne 2 ] || [ -n "$(reply_field "$tmp/d3.json" "$dev1" ip)" ]; then
    fail "while rebooting: $(cat "$tmp/d3.json")"
fi
wait_event online mac="$dev1"
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
[ "$elapsed_ms" -ge "$silence_ms" ] || fail "device 1 came back after ${elapsed_ms} ms"
discover >"$tmp/d4.json"
[ "$(reply_field "$tmp/d4.json" "$dev1" ip)" = 192.0.2.10 ] || fail "device 1 silent after reboot"
ok "reboot: silent while rebooting, answering again after ${elapsed_ms} ms"

# Restore device 2 (a broadcast frame): its factory address and name come back.
send_cmd restore "$dev2" 192.0.2.77
wait_event restore mac="$dev2" ip_dst=192.0.2.77
discover >"$tmp/d5.json"
if [ "$(reply_field "$tmp/d5.json" "$dev2" ip)" != 192.0.2.11 ] ||
    [ "$(reply_field "$tmp/d5.json" "$dev2" netmask)" != 255.255.255.0 ] ||
    [ "$(reply_field "$tmp/d5.json" "$dev2" name)" != Device-2 ]; then
    fail "after restore: $(cat "$tmp/d5.json")"
fi
ok "restore brings back the factory values"

# SIGTERM ends the emulator promptly with exit code 0.
kill -TERM "$emu_pid"
for _ in $(seq 40); do kill -0 "$emu_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$emu_pid" 2>/dev/null && fail "emulator still running 2 s after SIGTERM"
rc=0; wait "$emu_pid" || rc=$?
emu_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after SIGTERM"
grep -qi "admin" "$tmp/emu.out" "$tmp/emu.err" && fail "credentials printed"
ok "SIGTERM ends the emulator within 2 s with exit code 0"
