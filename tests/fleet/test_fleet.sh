#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The playbooks in fleet/ over real SSH: a controller namespace runs ansible-playbook against three
# site namespaces, each running its own sshd. Sites 1 and 2 each reach a device segment of their own
# where an emulator answers; site 3 has no IPv4 address on any Ethernet adapter (its SSH address sits
# on its loopback), so discovery cannot run there.
#
#   controller qsc-<id>  c1 198.51.100.1/30  ── up0 198.51.100.2/30   site qss1-<id>
#                        c2 198.51.100.5/30  ── up0 198.51.100.6/30   site qss2-<id>
#                        c3 198.51.100.9/30  ── up0 (none; lo 198.51.100.10/32)  site qss3-<id>
#   site qss1-<id>  seg0 192.0.2.1/24    ── emu0  devices qsd1-<id>: 3 devices from 192.0.2.10
#   site qss2-<id>  seg0 203.0.113.1/24  ── emu0  devices qsd2-<id>: 2 devices from 203.0.113.10
#
# Checks: collect.yml writes every device of sites 1 and 2 with the right site and fails site 3 with
# the program's message; apply.yml --check sends nothing; apply.yml sets exactly the planned devices
# once each and fails the site whose plan names a missing device; a second run changes nothing;
# history.yml gathers what each site kept of these runs.
# Usage: test_fleet.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
cli="$build/src/quillscope-cli"
emu="$build/tools/quillscope-devemu"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (network namespaces, sshd)"; exit 77; }
for tool in /usr/sbin/sshd ssh ssh-keygen ansible-playbook; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/deps installs it)"; exit 77; }
done
[ -x "$cli" ] && [ -x "$emu" ] || { echo "FAIL: build quillscope-cli and quillscope-devemu first"; exit 1; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8

id="$$$RANDOM"
nsc="qsc-$id"
sites=(site1 site2 site3)
declare -A ns_site=([site1]="qss1-$id" [site2]="qss2-$id" [site3]="qss3-$id")
declare -A ns_dev=([site1]="qsd1-$id" [site2]="qsd2-$id")
declare -A ssh_ip=([site1]=198.51.100.2 [site2]=198.51.100.6 [site3]=198.51.100.10)
namespaces=("$nsc" "${ns_site[@]}" "${ns_dev[@]}")

tmp=$(mktemp -d /tmp/qs-fleet.XXXXXX)
made_run_sshd=""
pids=()
cleanup() {
    set +e
    # Ansible's SSH connections stay open for a while; close them before their sshd goes.
    for sock in "$tmp"/cp/*; do
        [ -S "$sock" ] && ssh -F /dev/null -o ControlPath="$sock" -O exit quillscope-site >/dev/null 2>&1
    done
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    # Whatever still runs inside these namespaces was started by this test.
    for ns in "${namespaces[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null; done
    done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null; done
    [ -n "$made_run_sshd" ] && rmdir /run/sshd 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAIL: $*"
    for f in "$tmp"/*.out "$tmp"/*/sshd.log "$tmp"/*/emu.out; do
        [ -f "$f" ] && { echo "--- $f"; cat "$f"; }
    done
    exit 1
}
ok() { echo "ok - $*"; }

# The network: namespaces, veth pairs, addresses; no IPv6 chatter on the test links.
for ns in "${namespaces[@]}"; do
    ip netns add "$ns"
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 || true
    ip -n "$ns" link set lo up
done
n=1
for site in "${sites[@]}"; do
    ip -n "$nsc" link add "c$n" type veth peer name up0 netns "${ns_site[$site]}"
    n=$((n + 1))
done
ip -n "$nsc" addr add 198.51.100.1/30 dev c1
ip -n "$nsc" addr add 198.51.100.5/30 dev c2
ip -n "$nsc" addr add 198.51.100.9/30 dev c3
ip -n "${ns_site[site1]}" addr add 198.51.100.2/30 dev up0
ip -n "${ns_site[site2]}" addr add 198.51.100.6/30 dev up0
ip -n "${ns_site[site3]}" addr add 198.51.100.10/32 dev lo
for n in 1 2 3; do ip -n "$nsc" link set "c$n" up; done
for site in "${sites[@]}"; do ip -n "${ns_site[$site]}" link set up0 up; done
ip -n "${ns_site[site3]}" route add 198.51.100.9/32 dev up0
ip -n "${ns_site[site1]}" link add seg0 type veth peer name emu0 netns "${ns_dev[site1]}"
ip -n "${ns_site[site2]}" link add seg0 type veth peer name emu0 netns "${ns_dev[site2]}"
ip -n "${ns_site[site1]}" addr add 192.0.2.1/24 dev seg0
ip -n "${ns_site[site2]}" addr add 203.0.113.1/24 dev seg0
for site in site1 site2; do
    ip -n "${ns_site[$site]}" link set seg0 up
    ip -n "${ns_dev[$site]}" link set emu0 up
done

# The device segments.
password="fleet-$RANDOM$RANDOM"
export ASAN_OPTIONS=detect_leaks=0
start_emulator() { # site, then the emulator's own options
    local site=$1
    shift
    mkdir -p "$tmp/$site"
    ip netns exec "${ns_dev[$site]}" "$emu" --interface emu0 --user admin --password "$password" "$@" \
        >"$tmp/$site/emu.out" 2>"$tmp/$site/emu.err" &
    pids+=($!)
}
start_emulator site1 --count 3 --mac 02:00:00:01:10:01 --ip 192.0.2.10 --gateway 192.0.2.1 --name Site1
start_emulator site2 --count 2 --mac 02:00:00:02:10:01 --ip 203.0.113.10 --gateway 203.0.113.1 --name Site2

# SSH: a host key per site, one client key, and sshd on each site's controller-side address.
mkdir -p "$tmp/cp" "$tmp/remote" "$tmp/ansible/tmp" "$tmp/async" "$tmp/plans" "$tmp/group_vars"
ssh-keygen -q -t ed25519 -N '' -C quillscope-fleet-test -f "$tmp/client_key"
cp "$tmp/client_key.pub" "$tmp/authorized_keys"
: >"$tmp/known_hosts"
if [ ! -d /run/sshd ]; then
    mkdir -m 0755 /run/sshd
    made_run_sshd=1
fi
for site in "${sites[@]}"; do
    mkdir -p "$tmp/$site"
    ssh-keygen -q -t ed25519 -N '' -C "$site" -f "$tmp/$site/host_key"
    echo "${ssh_ip[$site]} $(cut -d' ' -f1,2 "$tmp/$site/host_key.pub")" >>"$tmp/known_hosts"
    cat >"$tmp/$site/sshd_config" <<EOF
ListenAddress ${ssh_ip[$site]}:22
HostKey $tmp/$site/host_key
AuthorizedKeysFile $tmp/authorized_keys
PidFile $tmp/$site/sshd.pid
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
    /usr/sbin/sshd -t -f "$tmp/$site/sshd_config" || fail "sshd refuses the configuration of $site"
    ip netns exec "${ns_site[$site]}" /usr/sbin/sshd -D -f "$tmp/$site/sshd_config" -E "$tmp/$site/sshd.log" &
    pids+=($!)
done
for site in "${sites[@]}"; do
    for _ in $(seq 50); do
        ip netns exec "${ns_site[$site]}" ss -Htln "sport = :22" | grep -q "${ssh_ip[$site]}:22" && break
        sleep 0.1
    done
    ip netns exec "${ns_site[$site]}" ss -Htln "sport = :22" | grep -q "${ssh_ip[$site]}:22" ||
        fail "sshd of $site does not listen"
done
for site in site1 site2; do
    for _ in $(seq 50); do grep -q '"event":"ready"' "$tmp/$site/emu.out" && break; sleep 0.1; done
    grep -q '"event":"ready"' "$tmp/$site/emu.out" || fail "the emulator of $site is not ready"
done

# The operator's side: an inventory, its group variables, and the password in an extra-vars file.
cat >"$tmp/sites.ini" <<EOF
[quillscope_sites]
site1 ansible_host=${ssh_ip[site1]}
site2 ansible_host=${ssh_ip[site2]}
site3 ansible_host=${ssh_ip[site3]}
EOF
cat >"$tmp/group_vars/quillscope_sites.yml" <<EOF
ansible_user: root
ansible_ssh_private_key_file: $tmp/client_key
ansible_python_interpreter: /usr/bin/python3
quillscope_cli: $cli
quillscope_seconds: 2
quillscope_user: admin
quillscope_environment:
  ASAN_OPTIONS: detect_leaks=0
  TZ: UTC0
  QUILLSCOPE_HISTORY: $tmp/{{ inventory_hostname }}/history.sqlite
quillscope_history_file: $tmp/{{ inventory_hostname }}/history.sqlite
EOF
# Site 2 keeps its clock eight hours east of UTC: collected_at is written in UTC all the same.
mkdir -p "$tmp/host_vars"
cat >"$tmp/host_vars/site2.yml" <<EOF
quillscope_environment:
  ASAN_OPTIONS: detect_leaks=0
  TZ: XST-8
  QUILLSCOPE_HISTORY: $tmp/site2/history.sqlite
EOF
printf '{"quillscope_password": "%s"}\n' "$password" >"$tmp/secret.json"
chmod 600 "$tmp/secret.json"

playbook() { # name of the output file, then ansible-playbook's arguments; prints the exit status
    local out="$tmp/$1.out"
    shift
    local rc=0 start=$SECONDS
    (cd "$tmp" && ip netns exec "$nsc" env HOME="$tmp" ANSIBLE_HOME="$tmp/ansible" \
        ANSIBLE_LOCAL_TEMP="$tmp/ansible/tmp" ANSIBLE_REMOTE_TEMP="$tmp/remote" ANSIBLE_ASYNC_DIR="$tmp/async" \
        ANSIBLE_SSH_CONTROL_PATH_DIR="$tmp/cp" ANSIBLE_PIPELINING=1 ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 \
        ANSIBLE_SSH_ARGS="-F /dev/null -o ControlMaster=auto -o ControlPersist=30s -o IdentitiesOnly=yes \
-o UserKnownHostsFile=$tmp/known_hosts -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes" \
        timeout 150 ansible-playbook -i "$tmp/sites.ini" "$@" </dev/null >"$out" 2>&1) || rc=$?
    echo "# $(basename "$out" .out): ansible-playbook took $((SECONDS - start)) s" >&2
    echo "$rc"
}
# One number of a host's line in the play recap, e.g. recap collect site1 failed.
recap() {
    sed -n "s/^$2 *: .*\b$3=\([0-9]*\).*/\1/p" "$tmp/$1.out"
}
expect_recap() { # output, host, then field=value pairs
    local out=$1 host=$2 pair
    shift 2
    for pair in "$@"; do
        [ "$(recap "$out" "$host" "${pair%%=*}")" = "${pair#*=}" ] ||
            fail "$out: $host should have ${pair}: $(grep "^$host " "$tmp/$out.out")"
    done
}
sets() { grep -c '"event":"set"' "$tmp/$1/emu.out" || true; }

# 1. collect.yml: one file with every device of sites 1 and 2; site 3 fails with the program's message.
rc=$(playbook collect "$root/fleet/collect.yml")
[ "$rc" -eq 2 ] || fail "collect.yml exited with $rc, not 2 (one site failed)"
expect_recap collect site1 failed=0 unreachable=0
expect_recap collect site2 failed=0 unreachable=0 changed=0
expect_recap collect site3 failed=1 unreachable=0
grep -A3 '^fatal: \[site3\]' "$tmp/collect.out" | grep -q "No network adapter has an IPv4 address" ||
    fail "site 3 did not fail with the program's message"
[ -f "$tmp/quillscope-inventory.json" ] || fail "collect.yml wrote no quillscope-inventory.json"
python3 - "$tmp/quillscope-inventory.json" <<'PYTHON' || fail "the collected file is not as expected"
import datetime, json, re, sys

rows = json.load(open(sys.argv[1], encoding="utf-8"))
assert isinstance(rows, list), "not a JSON array"
want = {
    "site1": {"02:00:00:01:10:0%d" % i: ("192.0.2.%d" % (9 + i), "Site1-%d" % i, "192.0.2.1") for i in (1, 2, 3)},
    "site2": {"02:00:00:02:10:0%d" % i: ("203.0.113.%d" % (9 + i), "Site2-%d" % i, "203.0.113.1") for i in (1, 2)},
}
fields = {"name", "model", "version", "ip", "mode", "netmask", "gateway", "mac", "adapter", "conflict",
          "this_computer", "first_seen", "last_seen", "site", "collected_at"}
seen = {}
now = datetime.datetime.now(datetime.timezone.utc)
for row in rows:
    assert set(row) == fields, "fields %s" % sorted(row)
    assert row["site"] in want, "a row from %s" % row["site"]
    ip, name, gateway = want[row["site"]][row["mac"]]
    assert (row["ip"], row["name"], row["gateway"]) == (ip, name, gateway), row
    assert row["netmask"] == "255.255.255.0" and row["mode"] == "Static IP" and row["model"] == "QS-100", row
    assert row["adapter"] == "seg0" and row["conflict"] is False and row["this_computer"] is False, row
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", row["collected_at"]), row["collected_at"]
    at = datetime.datetime.strptime(row["collected_at"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
    assert abs((now - at).total_seconds()) < 120, "collected_at %s is not now (%s)" % (row["collected_at"], now)
    offset = "+08:00" if row["site"] == "site2" else "+00:00"
    assert row["first_seen"].endswith(offset) and row["last_seen"].endswith(offset), row
    seen[row["mac"]] = seen.get(row["mac"], 0) + 1
expected = {mac for site in want.values() for mac in site}
assert seen == {mac: 1 for mac in expected}, "devices %s" % seen
PYTHON
ok "collect.yml: 5 devices of 2 sites in one file, each with its site; site 3 failed with the program's message"

# The plans: site 1 changes two of its three devices; site 2's plan keeps one device as it is and
# names one that does not exist, so that site fails; site 3 has no plan.
cat >"$tmp/plans/site1.csv" <<'EOF'
mac,ip,netmask,gateway,name
02:00:00:01:10:01,192.0.2.101,255.255.255.0,192.0.2.1,Hall A
02:00:00:01:10:03,192.0.2.103,255.255.0.0,192.0.2.1,Hall C
EOF
cat >"$tmp/plans/site2.json" <<'EOF'
[{"mac": "02:00:00:02:10:01", "ip": "203.0.113.10", "netmask": "255.255.255.0", "gateway": "203.0.113.1", "name": "Site2-1"},
 {"mac": "02:00:00:02:10:09", "ip": "203.0.113.99", "netmask": "255.255.255.0", "gateway": "203.0.113.1", "name": "Nobody"}]
EOF
apply_args=("$root/fleet/apply.yml" -e quillscope_plans=plans -e "@$tmp/secret.json")

# 2. --check: a dry run on the sites, nothing sent.
rc=$(playbook check "${apply_args[@]}" --check)
[ "$rc" -eq 2 ] || fail "apply.yml --check exited with $rc, not 2 (site 2 fails)"
expect_recap check site1 changed=1 failed=0
expect_recap check site2 changed=0 failed=1
expect_recap check site3 changed=0 failed=0
for row in "02:00:00:01:10:01  planned: ip 192.0.2.10 -> 192.0.2.101, name Site1-1 -> Hall A" \
    "02:00:00:01:10:03  planned: ip 192.0.2.12 -> 192.0.2.103, netmask 255.255.255.0 -> 255.255.0.0"; do
    grep -qF "$row" "$tmp/check.out" || fail "--check does not list \"$row\""
done
[ "$(sets site1)" -eq 0 ] && [ "$(sets site2)" -eq 0 ] || fail "--check sent a set-configuration"
ok "apply.yml --check: site 1 would change, nothing was sent"

# 3. The real run: exactly the two planned devices of site 1 are set, once each, to the planned values.
rc=$(playbook apply "${apply_args[@]}")
[ "$rc" -eq 2 ] || fail "apply.yml exited with $rc, not 2 (site 2 fails)"
expect_recap apply site1 changed=1 failed=0
expect_recap apply site2 changed=0 failed=1
expect_recap apply site3 changed=0 failed=0
python3 - "$tmp/site1/emu.out" "$tmp/site2/emu.out" <<'PYTHON' || fail "the emulators did not get exactly the plan"
import json, sys

def sets(path):
    return [e for e in map(json.loads, open(path, encoding="utf-8")) if e.get("event") == "set"]

got = sorted((e["mac"], e["ip"], e["netmask"], e["gateway"], e["name"]) for e in sets(sys.argv[1]))
want = [("02:00:00:01:10:01", "192.0.2.101", "255.255.255.0", "192.0.2.1", "Hall A"),
        ("02:00:00:01:10:03", "192.0.2.103", "255.255.0.0", "192.0.2.1", "Hall C")]
assert got == want, "site 1 sets %s" % got
assert sets(sys.argv[2]) == [], "site 2 sets %s" % sets(sys.argv[2])
PYTHON
for row in "02:00:00:01:10:01  applied: .*; ip 192.0.2.10 -> 192.0.2.101, name Site1-1 -> Hall A" \
    "02:00:00:01:10:03  applied: .*; ip 192.0.2.12 -> 192.0.2.103, netmask 255.255.255.0 -> 255.255.0.0" \
    "02:00:00:02:10:01  unchanged: " "02:00:00:02:10:09  not-found: "; do
    grep -q "row [0-9]  $row" "$tmp/apply.out" || fail "the play output does not list \"$row\""
done
grep -A3 '^fatal: \[site2\]' "$tmp/apply.out" | grep -q "exit status 10" || fail "site 2 did not fail with status 10"
grep -q "no plan plans/site3.csv or .json" "$tmp/apply.out" || fail "site 3 was not left alone"
ok "apply.yml: the 2 planned devices set once each; site 2 failed listing unchanged and not-found rows"

# 4. The same plans again: nothing to change, nothing sent. Verbose, so that the password check
# below also covers the SSH commands and task results Ansible prints at -vvv.
rc=$(playbook again "${apply_args[@]}" -vvv)
[ "$rc" -eq 2 ] || fail "the second apply.yml exited with $rc, not 2"
for site in "${sites[@]}"; do expect_recap again "$site" changed=0; done
expect_recap again site1 failed=0
[ "$(sets site1)" -eq 2 ] && [ "$(sets site2)" -eq 0 ] || fail "the second run sent set-configurations"
grep -q "row [0-9]  02:00:00:01:10:01  unchanged: " "$tmp/again.out" || fail "the second run's rows are not unchanged"
ok "apply.yml again: changed=0 and nothing sent"

# At -vvv Ansible prints the commands it runs on the sites, with the environment given to the program.
grep -q "SSH: EXEC .*ASAN_OPTIONS=detect_leaks=0" "$tmp/again.out" || fail "-vvv does not show the sites' commands"
for out in collect check apply again; do
    grep -qF "$password" "$tmp/$out.out" && fail "the password shows in the output of $out"
done
ok "the password never shows in the play output"

# 5. history.yml: what each site kept of the runs above, in one file, each event with its site.
rc=$(playbook history "$root/fleet/history.yml" -e quillscope_since=1h)
[ "$rc" -eq 0 ] || fail "history.yml exited with $rc"
python3 - "$tmp/quillscope-history.json" <<'PYTHON' || fail "the gathered history is not as expected"
import collections, json, sys

events = json.load(open(sys.argv[1], encoding="utf-8"))
kinds = collections.Counter((e["site"], e["kind"], e.get("reason")) for e in events)
for e in events:
    assert {"id", "time", "mac", "adapter", "kind", "site"} <= set(e), e
    assert e["mac"].startswith({"site1": "02:00:00:01:", "site2": "02:00:00:02:"}[e["site"]]), e
assert kinds[("site1", "appeared", None)] == 3 and kinds[("site2", "appeared", None)] == 2, kinds
assert kinds[("site1", "command", "applied")] == 2, kinds
assert kinds[("site1", "changed", None)] == 2, kinds
assert not any(site == "site3" for site, _, _ in kinds), kinds
PYTHON
grep -qF "$password" "$tmp/quillscope-history.json" && fail "the password is in the gathered history"
ok "history.yml: every site's events in one file, with its site; the sets of site 1 among them"
