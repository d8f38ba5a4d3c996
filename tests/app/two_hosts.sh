#!/bin/bash
# Starts the real application twice, each process on its own private host (network namespaces on
# a private bridge made by scripts/netns.sh), and checks that each lists the other within a few
# seconds. What each lists is read from its "wayfern.discovery.screen" log lines ("visible peers
# (N): NAME IP:PORT; ..."). The hosts and processes are removed on every exit path.
#
#   two_hosts.sh WAYFERN_BINARY
#
# Exit status: 0 passed, 77 cannot run here (the reason is printed), anything else failed.
set -u
app=${1:?usage: two_hosts.sh WAYFERN_BINARY}
root=$(cd "$(dirname "$0")/../.." && pwd)
netns=$root/scripts/netns.sh
# A prefix and subnet of its own, so that other users of netns.sh are not disturbed.
export NETNS_PREFIX=wfapp NETNS_SUBNET=10.78.54
# Beacons go out every second; a few of them must have crossed in this time.
limit=15

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "making network namespaces needs root"
"$netns" can-hosts || skip "network namespaces cannot be made here (ip netns add failed)"
[ -x "$app" ] || { echo "two_hosts: no application binary at $app"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  "$netns" down
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

if ! out=$("$netns" up 2 2>&1); then
  echo "$out"
  skip "the private hosts could not be made"
fi
echo "$out"
ip1=$("$netns" ip 1)
ip2=$("$netns" ip 2)

for i in 1 2; do
  mkdir -p "$work/home$i" "$work/run$i"
  chmod 700 "$work/run$i"
  # Off screen, with a home of its own so no settings or folders of the user are touched.
  "$netns" exec "$i" env HOME="$work/home$i" XDG_RUNTIME_DIR="$work/run$i" QT_QPA_PLATFORM=offscreen \
    AVAHI_COMPAT_NOWARN=1 QT_LOGGING_RULES="wayfern.discovery.screen.info=true" \
    "$app" > "$work/app$i.log" 2>&1 &
  pids+=($!)
done

lists() { grep -q "wayfern.discovery.screen: visible peers .*$2:[0-9]" "$work/app$1.log"; }
ok=0
for _ in $(seq 1 $((limit * 5))); do
  if lists 1 "$ip2" && lists 2 "$ip1"; then ok=1; break; fi
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null || break 2; done
  sleep 0.2
done

for i in 1 2; do
  echo "--- host $i ($( [ $i = 1 ] && echo "$ip1" || echo "$ip2" )): discovery lines"
  grep "wayfern.discovery.screen" "$work/app$i.log" || true
done
if [ $ok = 1 ]; then
  echo "two_hosts: each process lists the other"
  exit 0
fi
for i in 1 2; do echo "--- host $i full log"; cat "$work/app$i.log"; done
echo "two_hosts: the processes did not list each other within $limit s"
exit 1
