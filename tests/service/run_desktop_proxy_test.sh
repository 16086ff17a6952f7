#!/bin/sh
# Runs the sessions' desktop-proxy road test in a world of its own: a network namespace where every
# direct connection of ours is refused, tinyproxy on loopback (as its own user, so its connections
# pass), and a private session bus whose GNOME settings name the proxy. No proxy variable is set.
set -eu
binary="$1"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the desktop proxy road test takes root (a network namespace and a packet filter)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
# tinyproxy reads its configuration as root, then runs as its own user.
chmod 755 "$work"
mkdir -p "$work/home/.config" "$work/run"
chmod 700 "$work/run"
cat >"$work/tinyproxy.conf" <<CONF
User tinyproxy
Group tinyproxy
Listen 127.0.0.1
Port 3128
Timeout 60
MaxClients 20
Allow 127.0.0.1
LogLevel Connect
CONF
unset http_proxy https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY DBUS_SESSION_BUS_ADDRESS
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
export XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=dconf TAVREL_DESKTOP_PROXY_WORLD=1

status=0
unshare --net sh -c '
  set -eu
  work="$1" binary="$2"
  ip link set lo up
  tinyproxy -d -c "$work/tinyproxy.conf" >"$work/proxy.log" 2>&1 &
  proxy=$!
  trap "kill $proxy 2>/dev/null || true" EXIT
  tries=0
  until [ -n "$(ss -Hltn "sport = :3128")" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 250 ] || { echo "tinyproxy did not start"; cat "$work/proxy.log"; exit 1; }
    sleep 0.02
  done
  # Root may reach the proxy and nothing else; the proxy, another user, may reach anything.
  iptables -w -A OUTPUT -o lo -p tcp --syn -m owner --uid-owner 0 ! --dport 3128 -j REJECT --reject-with tcp-reset
  dbus-run-session -- sh -c "
    gsettings set org.gnome.system.proxy mode manual &&
    gsettings set org.gnome.system.proxy.https host 127.0.0.1 &&
    gsettings set org.gnome.system.proxy.https port 3128 &&
    gsettings set org.gnome.system.proxy.http host 127.0.0.1 &&
    gsettings set org.gnome.system.proxy.http port 3128 &&
    gsettings set org.gnome.system.proxy ignore-hosts \"[]\" &&
    exec \"\$0\" --gtest_filter=DesktopProxyRoadTest.*
  " "$binary"
' sh "$work" "$binary" >"$work/output" 2>&1 || status=$?
cat "$work/output"
echo "--- what the proxy was asked"
grep -o "Request .*" "$work/proxy.log" || true
# A filter that matched nothing, or a test that skipped, would pass silently.
grep -q "^\[  PASSED  \] 1 test" "$work/output" || exit 1
exit "$status"
