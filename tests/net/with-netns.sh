#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private pair of network namespaces joined by a veth pair, and removes
# them again afterwards, also when the command fails or the script is interrupted.
#
#   host side  "qsa-<id>": interface qsa0, 192.0.2.1/24   (the command runs here)
#   device side "qsb-<id>": interface qsb0, 192.0.2.2/24
#
# <id> is QS_NETNS_ID when set (scripts/demo sets its process number), otherwise unique per run.
# The command sees QS_NS_HOST, QS_NS_DEV, QS_IF_HOST, QS_IF_DEV, QS_IP_HOST, QS_IP_DEV and
# QS_MAC_HOST, QS_MAC_DEV in its environment. It may start helpers in the device namespace with
# "ip netns exec $QS_NS_DEV ...".
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
    echo "with-netns: needs root (network namespaces)" >&2
    exit 77
fi
id="${QS_NETNS_ID:-$$$RANDOM}"
export QS_NS_HOST="qsa-$id" QS_NS_DEV="qsb-$id"
export QS_IF_HOST="qsa0" QS_IF_DEV="qsb0"
export QS_IP_HOST="192.0.2.1" QS_IP_DEV="192.0.2.2"
export QS_MAC_HOST="02:00:00:00:0a:01" QS_MAC_DEV="02:00:00:00:0b:01"

cleanup() {
    ip netns del "$QS_NS_HOST" 2>/dev/null || true
    ip netns del "$QS_NS_DEV" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$QS_NS_HOST"
ip netns add "$QS_NS_DEV"
ip -n "$QS_NS_HOST" link add "$QS_IF_HOST" address "$QS_MAC_HOST" type veth \
    peer name "$QS_IF_DEV" address "$QS_MAC_DEV" netns "$QS_NS_DEV"
ip -n "$QS_NS_HOST" addr add "$QS_IP_HOST/24" dev "$QS_IF_HOST"
ip -n "$QS_NS_DEV" addr add "$QS_IP_DEV/24" dev "$QS_IF_DEV"
# Keep the kernel quiet on the test link: no IPv6 router solicitations or duplicate address probes.
for ns in "$QS_NS_HOST" "$QS_NS_DEV"; do
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 || true
done
ip -n "$QS_NS_HOST" link set "$QS_IF_HOST" up
ip -n "$QS_NS_DEV" link set "$QS_IF_DEV" up

set +e
ip netns exec "$QS_NS_HOST" "$@"
rc=$?
set -e
exit $rc
