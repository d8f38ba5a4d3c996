#!/bin/bash
# Runs the DNS-SD checks of a test binary between two private hosts: host 1 publishes a
# "_p2ptransfer._tcp" service with avahi-publish, host 2 runs the binary's DnsSdMultiHostInner
# tests against its own avahi-daemon. Nothing leaves the private bridge, and the hosts are removed
# on every exit path.
#
#   dns_sd_multihost.sh TEST_BINARY
#
# Exit status: 0 passed, 77 cannot run here (the reason is printed), anything else failed.
set -u
bin=${1:?usage: dns_sd_multihost.sh TEST_BINARY}
root=$(cd "$(dirname "$0")/../.." && pwd)
netns=$root/scripts/netns.sh
# A prefix and subnet of its own, so that other users of netns.sh are not disturbed.
export NETNS_PREFIX=wfdnssd NETNS_SUBNET=10.78.53
instance="Wayfern Probe"
port=4242
name="Пётр"
room="r1"

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "making network namespaces needs root"
"$netns" can-hosts || skip "network namespaces cannot be made here (ip netns add failed)"
for tool in avahi-daemon avahi-publish dbus-daemon; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

pub=
cleanup() {
  [ -n "$pub" ] && kill "$pub" 2>/dev/null
  "$netns" down
}
trap cleanup EXIT
trap 'exit 1' INT TERM

if ! out=$("$netns" up 2 --avahi 2>&1); then
  echo "$out"
  skip "avahi-daemon could not be started on the private hosts"
fi
echo "$out"

"$netns" exec 1 avahi-publish -s "$instance" _p2ptransfer._tcp "$port" "name=$name" "room=$room" &
pub=$!

"$netns" exec 2 env WAYFERN_MULTIHOST_ROLE=browser \
  WAYFERN_MULTIHOST_PEER_HOST="${NETNS_PREFIX}1.local" \
  WAYFERN_MULTIHOST_INSTANCE="$instance" WAYFERN_MULTIHOST_PORT="$port" \
  WAYFERN_MULTIHOST_NAME="$name" WAYFERN_MULTIHOST_ROOM="$room" \
  WAYFERN_MULTIHOST_PUBLISHER_PID="$pub" \
  WAYFERN_MULTIHOST_DAEMON_PID="$(cat "/run/wayfern-netns-$NETNS_PREFIX/${NETNS_PREFIX}2/avahi.pid")" \
  "$bin" --gtest_filter='DnsSdMultiHostInner.*'
