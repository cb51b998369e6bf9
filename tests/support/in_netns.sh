#!/bin/sh
# Runs a command inside a private network and PID namespace: lo up and a veth pair addressed
# 198.18.0.1/24 and 198.18.0.2/24, the interfaces WebRTC and Janus use for media (they never use
# loopback); the command sees them in TANDREL_NETNS_IFACE, TANDREL_NETNS_ADDR, TANDREL_NETNS_PEER_IFACE
# and TANDREL_NETNS_PEER_ADDR. The namespace is tools/netns/run_in_netns.py's: whatever the command
# leaves running is ended with it, and nothing outlives the runner.
#   in_netns.sh [--timeout SECONDS] [--] COMMAND [ARGS...]
set -eu

runner="$(dirname "$(readlink -f "$0")")/../../tools/netns/run_in_netns.py"
timeout=""
if [ "${1:-}" = --timeout ]; then
    timeout="--timeout $2"
    shift 2
fi
if [ "${1:-}" = -- ]; then
    shift
fi
# shellcheck disable=SC2086
exec /usr/bin/python3 "$runner" $timeout -- "$@"
