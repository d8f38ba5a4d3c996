#!/bin/bash
# Private networks for running and testing Wayfern so that no beacon, DNS-SD query or test packet
# ever leaves the machine. Needs root (or an unprivileged user namespace for `sandbox`).
#
#   netns.sh sandbox CMD...    run CMD in a new network namespace with loopback only. Broadcasts to
#                              255.255.255.255 are routed to lo and come back with source 127.0.0.1.
#   netns.sh up [N] [--avahi]  make N hosts (default 2) on one private bridge: host i is
#                              $NETNS_SUBNET.i/24 on eth0, broadcast and multicast routed there, no
#                              default route. --avahi gives each host its own D-Bus system bus and
#                              avahi-daemon, so DNS-SD works between the hosts and nowhere else.
#   netns.sh exec I CMD...     run CMD on host I (DBUS_SYSTEM_BUS_ADDRESS points at its bus).
#   netns.sh ip I              print host I's address.
#   netns.sh down              remove every host, bridge and daemon that `up` made.
#   netns.sh can-sandbox       exit 0 when `sandbox` can work here.
#   netns.sh can-hosts         exit 0 when `up` can work here (root, iproute2, namespaces).
#
# NETNS_PREFIX (default wft) names the namespaces, NETNS_SUBNET (default 10.78.0) the /24.
set -u
P=${NETNS_PREFIX:-wft}
NET=${NETNS_SUBNET:-10.78.0}
SW=${P}sw
RUN=/run/wayfern-netns-$P

die() { echo "netns: $*" >&2; exit 2; }
is_root() { [ "$(id -u)" = 0 ]; }
need_root() { is_root || die "needs root"; }
bus() { echo "unix:path=$RUN/$1/bus"; }

# Inside the namespace: bring loopback up and send limited broadcasts to it.
SANDBOX_INIT='ip link set lo up &&
  { ip route add broadcast 255.255.255.255 dev lo src 127.0.0.1 table local 2>/dev/null ||
    ip route add 255.255.255.255/32 dev lo src 127.0.0.1; } &&
  export WAYFERN_NET_SANDBOX=1 && exec "$@"'

cmd_sandbox() {
  [ $# -gt 0 ] || die "usage: netns.sh sandbox CMD..."
  command -v unshare >/dev/null || die "unshare is missing"
  command -v ip >/dev/null || die "ip (iproute2) is missing"
  if is_root; then
    exec unshare --net -- /bin/sh -c "$SANDBOX_INIT" netns-sandbox "$@"
  fi
  # Without root, a user namespace can own a network namespace where user namespaces are allowed.
  exec unshare --user --map-root-user --net -- /bin/sh -c "$SANDBOX_INIT" netns-sandbox "$@"
}

cmd_can_sandbox() {
  command -v unshare >/dev/null && command -v ip >/dev/null || return 1
  if is_root; then
    unshare --net -- /bin/true 2>/dev/null
  else
    unshare --user --map-root-user --net -- /bin/sh -c 'ip link set lo up' 2>/dev/null
  fi
}

cmd_can_hosts() {
  is_root && command -v ip >/dev/null || return 1
  local probe=${P}probe$$
  ip netns add "$probe" 2>/dev/null || return 1
  ip netns del "$probe"
}

hosts() { ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^${P}[0-9]+$" | sort -V; }

cmd_down() {
  need_root
  local d f
  for d in "$RUN"/*/; do
    [ -d "$d" ] || continue
    for f in "$d"*.pid; do [ -s "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
  done
  sleep 0.2
  rm -rf "$RUN"
  for ns in $(hosts) "$SW"; do ip netns del "$ns" 2>/dev/null; done
  true
}

start_avahi() {
  local ns=$1 d=$RUN/$1
  mkdir -p "$d" /run/avahi-daemon
  cat > "$d/avahi.conf" <<CONF
[server]
host-name=$ns
use-ipv4=yes
use-ipv6=no
allow-interfaces=eth0
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
  ip netns exec "$ns" dbus-daemon --system --nopidfile --fork --print-pid --address="$(bus "$ns")" > "$d/dbus.pid" ||
    die "dbus-daemon failed in $ns"
  # Each host gets its own /run/avahi-daemon (a private mount), so the daemons do not collide.
  ip netns exec "$ns" env DBUS_SYSTEM_BUS_ADDRESS="$(bus "$ns")" sh -c \
    'mount -t tmpfs -o mode=0755 tmpfs /run/avahi-daemon && chown avahi:avahi /run/avahi-daemon &&
     exec avahi-daemon --no-rlimits -f "$0"' "$d/avahi.conf" > "$d/avahi.log" 2>&1 &
  echo $! > "$d/avahi.pid"
}

cmd_up() {
  need_root
  local n=2 avahi=0 a i ns
  for a in "$@"; do
    case $a in --avahi) avahi=1 ;; [0-9]*) n=$a ;; *) die "usage: netns.sh up [N] [--avahi]" ;; esac
  done
  if [ $avahi = 1 ]; then
    command -v avahi-daemon >/dev/null && command -v dbus-daemon >/dev/null || die "avahi-daemon and dbus-daemon are needed"
  fi
  cmd_down
  mkdir -p "$RUN"
  ip netns add "$SW"
  ip -n "$SW" link add br0 type bridge
  ip -n "$SW" link set br0 up
  for i in $(seq 1 "$n"); do
    ns=$P$i
    ip netns add "$ns"
    ip link add "$ns-br" netns "$SW" type veth peer name eth0 netns "$ns"
    ip -n "$SW" link set "$ns-br" master br0 up
    ip -n "$ns" addr add "$NET.$i/24" brd + dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$ns" link set lo up
    ip -n "$ns" route add 255.255.255.255/32 dev eth0 src "$NET.$i"
    ip -n "$ns" route add 224.0.0.0/4 dev eth0
    [ $avahi = 1 ] && start_avahi "$ns"
  done
  if [ $avahi = 1 ]; then
    for i in $(seq 1 "$n"); do
      for _ in $(seq 1 100); do grep -q "Server startup complete" "$RUN/$P$i/avahi.log" && break; sleep 0.05; done
      grep -q "Server startup complete" "$RUN/$P$i/avahi.log" || { cat "$RUN/$P$i/avahi.log" >&2; die "avahi failed on host $i"; }
    done
  fi
  echo "netns: $n hosts up: $(for i in $(seq 1 "$n"); do printf '%s%s=%s.%s ' "$P" "$i" "$NET" "$i"; done)"
}

cmd_exec() {
  need_root
  [ $# -ge 2 ] || die "usage: netns.sh exec I CMD..."
  local ns=$P$1; shift
  ip netns list | awk '{print $1}' | grep -qx "$ns" || die "no host $ns (run netns.sh up)"
  if [ -S "$RUN/$ns/bus" ]; then
    exec ip netns exec "$ns" env DBUS_SYSTEM_BUS_ADDRESS="$(bus "$ns")" WAYFERN_NET_SANDBOX=1 "$@"
  fi
  exec ip netns exec "$ns" env WAYFERN_NET_SANDBOX=1 "$@"
}

case "${1:-}" in
  sandbox) shift; cmd_sandbox "$@" ;;
  can-sandbox) cmd_can_sandbox ;;
  can-hosts) cmd_can_hosts ;;
  up) shift; cmd_up "$@" ;;
  down) cmd_down ;;
  exec) shift; cmd_exec "$@" ;;
  ip) echo "$NET.${2:?usage: netns.sh ip I}" ;;
  *) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
