#!/bin/sh
# Runs a command inside a private network namespace: lo up and a veth pair addressed 198.18.0.1/24 and
# 198.18.0.2/24, the interfaces WebRTC and Janus use for media (they never use loopback). The command
# replaces this script in the namespace, so signals reach it directly; the namespace and its veth pair
# go away with it. As root the namespace is made directly, otherwise inside a user namespace.
set -eu

if [ "${QXRTC_IN_NETNS:-}" != 1 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        exec unshare --net env QXRTC_IN_NETNS=1 "$0" "$@"
    fi
    exec unshare --map-root-user --net env QXRTC_IN_NETNS=1 "$0" "$@"
fi

# Never reconfigure a namespace that has interfaces of its own (the host's, for one).
if [ "$(ip -o link show | grep -cv ': lo:')" -ne 0 ]; then
    echo "in_netns.sh: not a fresh network namespace" >&2
    exit 1
fi
ip link set lo up
ip link add qxveth0 type veth peer name qxveth1
ip addr add 198.18.0.1/24 dev qxveth0
ip addr add 198.18.0.2/24 dev qxveth1
ip link set qxveth0 up
ip link set qxveth1 up
exec "$@"
