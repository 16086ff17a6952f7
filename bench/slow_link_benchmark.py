#!/usr/bin/python3
"""The upload engine on a slow link, beside general tools on the same link in the same run.

A network namespace of its own whose loopback holds every packet on arrival for half the round trip
(tavrel_bench_link_delay on a netfilter queue: this kernel has no netem), with loss and outages
through packet-filter rules and a rate through a token bucket. The local service, an HTTPS WebDAV
server (rclone) and every client run inside it; Unix sockets (X11, D-Bus) are not delayed, only TCP.
Needs root.

  slow_link_benchmark.py --engine ENGINE_BENCH --service LOCAL_SERVICE --delayer LINK_DELAY
                         [--run SCRIPTS_RUN] [--files N] [--runs N] [--tools engine,libcurl,curl]
                         [--cut-at SECONDS] [--cut-files N] [--big-runs N] [--congestion reno|bbr]
                         [--dumps DIR] [--traces DIR] [--namespace PREFIX] [--congestion-library LIB]
                         [--targets] [SCENARIO ...]

Scenarios (all but `program` when none are named, `all` for every one; each also on its own):
  small-0 small-20 small-50 small-100   N files of 4 KiB (default 1,000) at that round trip: the engine
                 (tavrel_bench_engine --small-files --only engine), the same requests by plain
                 libcurl (--only libcurl), both against the local service, and
                 `curl --parallel --parallel-max 8` putting the same files to the WebDAV server
  loss           the same at 50 ms with 1 % of TCP packets dropped on arrival
  outage         the same at 50 ms, every TCP packet dropped for 20 s from 3 s after each tool started
  big            a 256 MiB file at 50 ms and 200 Mbit/s: the engine (its parts as the service sizes
                 them) beside one curl PUT to the WebDAV server, --big-runs turns (5)
  mix            200 files of 4 KiB and 10 of 30 MiB on the same link, beside curl --parallel
                 --http1.1
  memory         the engine's peak memory for 30 files of 10 MiB and for one of 300 MiB, no delay
  program        `scripts/run --virtual -- FOLDER` (SCRIPTS_RUN) at 50 ms: "Sending" to the share
                 link, beside the engine alone with the same folder
  cut            --cut-files files (3,000) at 50 ms, every established connection cut at +30 s
                 (--cut-at; its packets dropped silently, both directions), beside an undisturbed run
  cut-signal     the same, the connections' own address then removed and another added (a laptop
                 moving networks, which GIO's monitor reports)
  alarms-5 alarms-200   at 50 ms and 5 Mbit/s (30 MiB; 200 x 64 KiB) or 200 Mbit/s (256 MiB;
                 3,000 x 4 KiB): a route, an IPv6 address or an interface the upload never uses
                 comes or goes every 5 s; beside the undisturbed engine, and curl through the same
  stall          64 MiB at 50 ms and 50 Mbit/s, the server stopped (SIGSTOP) for 25 s from +3 s
  dead-8 dead-25 the same link, every packet dropped for 8 or 25 s from +3 s
  deep-1-reno deep-1-bbr deep-5-reno deep-5-bbr   30 MiB through a modem's uplink at 1 or 5 Mbit/s
                 with 4 MB of queue beyond the sender (an ifb device behind lo), 50 ms; a part sent
                 twice (a storage request or hop that failed) is a miss
  cut-spread     1,000 files of 4 KiB at 50 ms, every connection going silent from +3 s, one after
                 another over half a second (a NAT box restarting, a network left behind); new
                 connections go through
  cubic-1 cubic-0.5   64 MiB at 50 ms with 1 % or 0.5 % of TCP packets dropped on arrival, every client
                 socket sending with CUBIC (--congestion-library, LD_PRELOAD), beside one curl PUT
                 sending the same way

A laptop's networks (two namespaces: the laptop, which this process enters for them, and the far
side holding the service and the WebDAV server on its 127.0.0.1, joined by veth pairs; the far side
holds each packet from the laptop for the whole round trip; the laptop's interfaces send at the
scenario's rate). Each beside the undisturbed engine and curl on the same link:
  vpn-big        40 MiB at 20 Mbit/s, a VPN coming up at +6 s: routes for 0.0.0.0/1 and 128.0.0.0/1
                 through a tunnel whose far end drops packets not from the tunnel's own address
  vpn-small      200 files of 64 KiB at 5 Mbit/s, the same VPN at +8 s
  cable          40 MiB at 20 Mbit/s, a cable to another network plugged in at +6 s, its default
                 route preferred to Wi-Fi's (metric 100 against 600); that network drops packets
                 from other addresses
  wifi-30 wifi-90 wifi-300   200 files of 64 KiB at 20 Mbit/s, Wi-Fi gone from +2 s (its routes
                 deleted, its address flushed, the link down) for 30 s, 90 s or 5 minutes, then back
                 with the same address and route; wifi-30 also runs curl --parallel through the same

--targets runs every scenario with a target and ends with a table: scenario, engine, curl, their
ratio, the target, met. A watchdog dumps the sockets and the engine's threads after 10 s without a
delivered packet (to --dumps, and says where); --traces keeps the engine's request trace of each run.
Every scenario first checks the round trip with a one-byte ping-pong. The binaries are arguments,
so the same run measures a newer build: --engine /other/build/bench/tavrel_bench_engine.
"""

import argparse
import contextlib
import ctypes
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from local_service_token import access_token, start_local_service  # noqa: E402

FILE_SIZE = 4096
BIG_MIB = 256
OUTAGE_AT, OUTAGE_FOR = 3.0, 20.0
CHANGED_ADDRESS = "10.201.0.1/24"
# A laptop moving networks: its connections leave from the first address, which goes, the second comes.
SOURCE_BEFORE, SOURCE_AFTER = "10.201.0.1", "10.202.0.1"
TIMEOUT = 3600
DEEP_MIB = 30
STALL_MIB = 64
STALL_AT, STALL_FOR = 3.0, 25.0
MIX_SMALL, MIX_BIG, MIX_BIG_MIB, MIX_RUNS = 200, 10, 30, 3
MEMORY_FILES, MEMORY_MIB, MEMORY_RUNS = 30, 10, 2
ALARM_EVERY = 5.0
# Changes the upload never uses, one each turn: on, then off again.
ALARM_STEPS = [
    ["ip route add 198.51.100.0/24 dev lo"],
    ["ip -6 addr add fd7a:5eed::1/64 dev lo"],
    ["ip link add tvalarm0 type ifb", "ip link set tvalarm0 up", "ip addr add 192.0.2.1/24 dev tvalarm0"],
    ["ip route del 198.51.100.0/24 dev lo"],
    ["ip -6 addr del fd7a:5eed::1/64 dev lo"],
    ["ip link del tvalarm0"],
]

SMALL = {"small-0": 0, "small-20": 20, "small-50": 50, "small-100": 100}
DEEP = {f"deep-{mbit}-{congestion}": (mbit, congestion) for mbit in (1, 5) for congestion in ("reno", "bbr")}
ALARMS = ["alarms-5", "alarms-200"]
DEAD = {"dead-8": 8, "dead-25": 25}
CUBIC = {"cubic-1": 0.01, "cubic-0.5": 0.005}
CUBIC_MIB = 64
SPREAD_FILES, SPREAD_AT, SPREAD_OVER = 1000, 3.0, 0.5
# A laptop's day: name -> (what, rate, the change, when, how long it lasts).
LAPTOP_MIB, LAPTOP_FILES = 40, 200
LAPTOP = {
    "vpn-big": ("big", "20mbit", "vpn", 6.0, None),
    "vpn-small": ("files", "5mbit", "vpn", 8.0, None),
    "cable": ("big", "20mbit", "cable", 6.0, None),
    "wifi-30": ("files", "20mbit", "wifi", 2.0, 30.0),
    "wifi-90": ("files", "20mbit", "wifi", 2.0, 90.0),
    "wifi-300": ("files", "20mbit", "wifi", 2.0, 300.0),
}
ALL = [*SMALL, "loss", "outage", "big", "cut", "cut-signal", "mix", "memory", *ALARMS, "stall", *DEAD, *DEEP,
       "cut-spread", *CUBIC, *LAPTOP]
# What --targets runs, the quick ones first (the laptop's networks last: they need namespaces of their own).
TARGETS = ["small-50", "big", "mix", "memory", "cut", "cut-signal", "cut-spread", "stall", *DEAD, *ALARMS,
           "deep-5-reno", "deep-5-bbr", "deep-1-reno", "deep-1-bbr", "cubic-1", "vpn-small", "vpn-big", "cable",
           "wifi-30", "wifi-90", "wifi-300"]


def run(*command, check=True, **options):
    return subprocess.run(command, check=check, capture_output=True, text=True, **options)


def start_delayer(command, hold_us):
    """The packet delayer, holding each packet sent to its queue for `hold_us`."""
    delayer = subprocess.Popen([*command, "--hold-us", str(hold_us)], stdout=subprocess.PIPE, text=True)
    if not delayer.stdout.readline().startswith("holding"):
        raise RuntimeError("the delayer did not start")
    return delayer


def stop_delayer(delayer):
    delayer.send_signal(signal.SIGTERM)
    out, _ = delayer.communicate(timeout=10)
    print("     delayer: " + out.strip().splitlines()[-1], flush=True)


class Link:
    """The namespace this process has entered, its loopback and the rules on it."""

    def __init__(self, delayer, congestion, prefix="tavrel-slow-link"):
        self.delayer_binary = delayer
        self.delayer = None
        self.rtt = 0
        self.name = f"{prefix}-{os.getpid()}"
        run("ip", "netns", "add", self.name)
        # Entered before any thread starts: every thread and child after this is inside.
        enter_namespace(f"/run/netns/{self.name}")
        # Segments of 1,448 bytes and a slow start, as on the Internet; a default route, so the
        # desktop's network monitor counts the network as there.
        run("ip", "link", "set", "lo", "mtu", "1500", "up")
        run("ethtool", "-K", "lo", "tso", "off", "gso", "off")
        run("ip", "route", "add", "default", "dev", "lo")
        if congestion:
            run("sysctl", "-qw", f"net.ipv4.tcp_congestion_control={congestion}")
        with open("/proc/sys/net/ipv4/tcp_congestion_control") as file:
            self.congestion = file.read().strip()
        # What reaches a socket, counted after every drop rule: a run's longest silence.
        run("iptables", "-A", "INPUT", "-p", "tcp", "-m", "comment", "--comment", "tavrel-delivered")

    def close(self):
        self.set_uplink(None, [])
        self.set_rtt(0)
        run("ip", "netns", "del", self.name, check=False)

    def set_rtt(self, rtt):
        if rtt == self.rtt and (rtt == 0 or self.delayer):
            return
        if self.delayer:
            run("iptables", "-t", "mangle", "-D", "PREROUTING", "-i", "lo", "-j", "NFQUEUE", "--queue-num", "0")
            stop_delayer(self.delayer)
            self.delayer = None
        self.rtt = rtt
        if rtt:
            self.delayer = start_delayer([self.delayer_binary], rtt * 500)
            run("iptables", "-t", "mangle", "-A", "PREROUTING", "-i", "lo", "-j", "NFQUEUE", "--queue-num", "0")

    @staticmethod
    def drop(tag, *match):
        """Drops what `match` matches on arrival, ahead of every rule before it."""
        run("iptables", "-I", "INPUT", "-p", "tcp", *match, "-m", "comment", "--comment", tag, "-j", "DROP")

    @staticmethod
    def undrop(tag):
        # By number: a rule given again is not always found (the statistic match keeps its
        # probability rounded, and a delete of 0.01 finds nothing).
        listed = run("iptables", "-L", "INPUT", "-n", "--line-numbers").stdout.splitlines()
        for number in reversed([line.split()[0] for line in listed if f"/* {tag} */" in line]):
            run("iptables", "-D", "INPUT", number)

    def set_loss(self, probability):
        self.undrop("tavrel-loss")
        if probability:
            self.drop("tavrel-loss", "-m", "statistic", "--mode", "random", "--probability", str(probability))

    def set_outage(self, on):
        self.drop("tavrel-outage") if on else self.undrop("tavrel-outage")

    def set_rate(self, rate):
        run("tc", "qdisc", "del", "dev", "lo", "root", check=False)
        if rate:
            run("tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", rate, "burst", "64kb", "limit", "4mb")

    UPLINK = "tvuplink0"

    def set_uplink(self, rate, ports):
        """A modem's uplink: packets to `ports` pass a token bucket on an ifb device fed from lo's
        ingress, so the queue (4 MB) lies beyond the sender's own queues, which keep only about a
        second on lo itself. None removes it."""
        run("tc", "qdisc", "del", "dev", "lo", "ingress", check=False)
        run("ip", "link", "del", self.UPLINK, check=False)
        if not rate:
            return
        run("ip", "link", "add", self.UPLINK, "type", "ifb")
        run("ip", "link", "set", self.UPLINK, "up")
        run("tc", "qdisc", "add", "dev", self.UPLINK, "root", "tbf", "rate", rate, "burst", "16kb", "limit", "4mb")
        run("tc", "qdisc", "add", "dev", "lo", "handle", "ffff:", "ingress")
        for port in ports:
            run("tc", "filter", "add", "dev", "lo", "parent", "ffff:", "protocol", "ip", "u32", "match", "ip",
                "dport", str(port), "0xffff", "action", "mirred", "egress", "redirect", "dev", self.UPLINK)

    def use_source(self, address, previous=None):
        """Connections to 127.0.0.1 leave from `address` (on lo) instead; with `previous`, that address
        is removed after the switch, as when a laptop changes networks. None goes back to 127.0.0.1."""
        if address:
            run("ip", "addr", "add", address + "/32", "dev", "lo")
        run("ip", "route", "replace", "local", "127.0.0.1", "dev", "lo", "table", "local", "proto", "kernel",
            "scope", "host", "src", address or "127.0.0.1")
        if previous:
            run("ip", "addr", "del", previous + "/32", "dev", "lo", check=False)

    def cut_established(self):
        """Drops every packet of every established connection from now on, both ways (each end is
        listed); new connections go through. Returns how many connections were cut."""
        ends = [line.split()[-2:] for line in run("ss", "-tnH", "state", "established").stdout.splitlines()]
        for local, peer in ends:
            local_address, local_port = local.rsplit(":", 1)
            peer_address, peer_port = peer.rsplit(":", 1)
            self.drop("tavrel-cut", "-s", peer_address, "--sport", peer_port, "-d", local_address,
                      "--dport", local_port)
        return len(ends) // 2

    @staticmethod
    def established_connections():
        """Each established connection once, as its two ends (local, peer), both being in this namespace."""
        connections = {}
        for line in run("ss", "-tnH", "state", "established").stdout.splitlines():
            local, peer = line.split()[-2:]
            connections.setdefault(tuple(sorted((local, peer))), []).append((local, peer))
        return list(connections.values())

    @staticmethod
    def cut_connection(ends):
        """Drops every packet of one connection from now on, both ways, in one call of the packet filter."""
        rules = ["*filter"]
        for local, peer in ends:
            local_address, local_port = local.rsplit(":", 1)
            peer_address, peer_port = peer.rsplit(":", 1)
            rules.append(f"-I INPUT -p tcp -s {peer_address} --sport {peer_port} -d {local_address} --dport "
                         f"{local_port} -m comment --comment tavrel-cut -j DROP")
        subprocess.run(["iptables-restore", "--noflush"], input="\n".join([*rules, "COMMIT", ""]), text=True,
                       check=True, capture_output=True)

    def clear_cuts(self):
        self.undrop("tavrel-cut")

    def delivered(self):
        """TCP packets that reached a socket so far (the counting rule at INPUT's end)."""
        for line in run("iptables", "-L", "INPUT", "-v", "-x", "-n").stdout.splitlines():
            if "tavrel-delivered" in line:
                return int(line.split()[0])
        return 0

    def queue_drops(self):
        """Packets the kernel's queue dropped (full, or the delayer too slow), as it counts them."""
        with contextlib.suppress(OSError), open("/proc/net/netfilter/nfnetlink_queue") as file:
            return sum(int(line.split()[5]) + int(line.split()[6]) for line in file)
        return 0


def enter_namespace(path):
    """Moves this thread into the network namespace at `path`; the threads and children it starts
    afterwards are there too."""
    libc = ctypes.CDLL(None, use_errno=True)
    with open(path) as namespace:
        if libc.setns(namespace.fileno(), 0x40000000) != 0:  # CLONE_NEWNET
            raise OSError(ctypes.get_errno(), "setns")


class Laptop:
    """A laptop and the far side of its networks: two network namespaces joined by veth pairs, one a
    network. Wi-Fi is up with the default route (metric 600, as a desktop's network manager gives
    it); a VPN's tunnel and a cable to another network are down until their moment, and their far ends
    drop packets whose source is not the laptop's address on them (a tunnel's peer, another network's
    gateway). The service and the WebDAV server listen on the far side's 127.0.0.1, reached through
    the routes (route_localnet on both sides; the laptop has no loopback address, so 127.0.0.1 goes
    out by its routes). The far side holds every packet from the laptop for the whole round trip (the
    delayer there, on arrival), and the laptop's interfaces send at the scenario's rate (tbf).

    `enter()` moves this thread into the laptop, `leave_namespace()` back; the far side's commands go
    through `far_command`."""

    NETWORKS = {"wifi": "10.77.1", "vpn": "10.77.2", "cable": "10.77.3"}

    def __init__(self, prefix, delayer):
        self.name, self.far = f"{prefix}-{os.getpid()}-laptop", f"{prefix}-{os.getpid()}-far"
        self.far_command = ["ip", "netns", "exec", self.far]
        self.delayer_binary, self.delayer, self.rtt, self.rate, self.back = delayer, None, 0, None, None
        for namespace in (self.name, self.far):
            run("ip", "netns", "add", namespace)
            run("ip", "netns", "exec", namespace, "sysctl", "-qw", "net.ipv4.conf.all.route_localnet=1",
                "net.ipv4.conf.default.route_localnet=1", "net.ipv4.conf.all.rp_filter=0",
                "net.ipv4.conf.default.rp_filter=0")
        run("ip", "-n", self.far, "link", "set", "lo", "up")
        for network, prefix in self.NETWORKS.items():
            run("ip", "-n", self.name, "link", "add", network, "type", "veth", "peer", "name", network + "-far",
                "netns", self.far)
            run("ip", "-n", self.far, "addr", "add", prefix + ".1/24", "dev", network + "-far")
            run("ip", "-n", self.far, "link", "set", network + "-far", "up")
            if network != "wifi":
                run(*self.far_command, "iptables", "-A", "INPUT", "-i", network + "-far", "!", "-s", prefix + ".2",
                    "-j", "DROP")
        self.join("wifi")

    def enter(self):
        self.back = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        enter_namespace(f"/run/netns/{self.name}")
        # What reaches the laptop's sockets, for the silences and the watchdog.
        run("iptables", "-A", "INPUT", "-p", "tcp", "-m", "comment", "--comment", "tavrel-delivered")

    def close(self):
        self.set_rtt(0)
        if self.back is not None:
            enter_namespace(f"/proc/self/fd/{self.back}")
            os.close(self.back)
        for namespace in (self.name, self.far):
            run("ip", "netns", "del", namespace, check=False)

    def set_rtt(self, rtt):
        if rtt == self.rtt:
            return
        if self.delayer:
            run(*self.far_command, "iptables", "-t", "mangle", "-D", "PREROUTING", "!", "-i", "lo", "-j", "NFQUEUE",
                "--queue-num", "0")
            stop_delayer(self.delayer)
            self.delayer = None
        self.rtt = rtt
        if rtt:
            # Only the laptop's packets are held, each for the whole round trip.
            self.delayer = start_delayer([*self.far_command, self.delayer_binary], rtt * 1000)
            run(*self.far_command, "iptables", "-t", "mangle", "-A", "PREROUTING", "!", "-i", "lo", "-j", "NFQUEUE",
                "--queue-num", "0")

    def set_rate(self, rate):
        self.rate = rate
        for network in self.NETWORKS:
            run("ip", "netns", "exec", self.name, "tc", "qdisc", "del", "dev", network, "root", check=False)
            if rate:
                run("ip", "netns", "exec", self.name, "tc", "qdisc", "add", "dev", network, "root", "tbf", "rate",
                    rate, "burst", "64kb", "limit", "4mb")

    def join(self, network):
        """The laptop's end of `network` up with its address, and its routes: Wi-Fi's and the cable's a
        default route (the cable's preferred), the VPN's the two halves of the address space."""
        prefix = self.NETWORKS[network]
        laptop = ["ip", "-n", self.name]
        run(*laptop, "link", "set", network, "up")
        run(*laptop, "addr", "add", prefix + ".2/24", "dev", network)
        if network == "vpn":
            for half in ("0.0.0.0/1", "128.0.0.0/1"):
                run(*laptop, "route", "add", half, "via", prefix + ".1", "dev", network)
        else:
            run(*laptop, "route", "add", "default", "via", prefix + ".1", "dev", network, "metric",
                "100" if network == "cable" else "600")

    def leave(self, network):
        """`network` gone as a network manager takes it away: its routes deleted, its address flushed, its
        link down. The routes go first and by name: those the kernel removes with an address or a link
        are never announced, and GIO's netlink monitor would go on saying the network is there."""
        run("ip", "-n", self.name, "route", "flush", "dev", network)
        run("ip", "-n", self.name, "addr", "flush", "dev", network)
        run("ip", "-n", self.name, "link", "set", network, "down")

    def delivered(self):
        return Link.delivered(self)

    @staticmethod
    def queue_drops():
        return 0


def connect_times(port, count=20):
    """Round trips as TCP handshakes to `port` on 127.0.0.1, in ms: min, median, max (for a link whose
    far side this namespace cannot listen on)."""
    times = []
    for _ in range(count):
        started = time.monotonic()
        socket.create_connection(("127.0.0.1", port), timeout=30).close()
        times.append((time.monotonic() - started) * 1000)
    return min(times), statistics.median(times), max(times)


class Silence(threading.Thread):
    """Samples the delivered packets every 0.2 s: `stretches` are those of over a second with none,
    as (from, seconds) since the start. The watchdog: after WATCHDOG seconds with none, `ss -tnoi` and
    the threads of the process `pid()` names are written to a file under `dumps`, once a stretch."""

    WATCHDOG = 10.0

    def __init__(self, link, pid=lambda: None, dumps=None):
        super().__init__(daemon=True)
        self.link, self.stop, self.stretches = link, threading.Event(), []
        self.pid, self.dumps, self.dumped = pid, dumps, []

    def run(self):
        last, moved = self.link.delivered(), time.monotonic()
        started, dumped = moved, False
        while True:
            stopping = self.stop.wait(0.2)
            count, now = self.link.delivered(), time.monotonic()
            if count != last or stopping:
                if now - moved > 1.2:
                    self.stretches.append((moved - started, now - moved))
                last, moved, dumped = count, now, False
            elif now - moved >= self.WATCHDOG and not dumped and self.dumps:
                dumped = True
                self.dump(now - started)
            if stopping:
                return

    def dump(self, since):
        os.makedirs(self.dumps, exist_ok=True)
        path = os.path.join(self.dumps, f"silence-{time.strftime('%H%M%S')}-{since:.0f}s.txt")
        pid = self.pid()
        with open(path, "w") as file:
            file.write(f"{self.WATCHDOG:.0f} s without a delivered packet, at +{since:.1f} s of the run\n\n")
            file.write("== ss -tnoi\n" + run("ss", "-tnoi", check=False).stdout)
            if pid:
                file.write(f"\n== threads of {pid}: wait channels\n")
                for task in sorted(os.listdir(f"/proc/{pid}/task")) if os.path.isdir(f"/proc/{pid}/task") else []:
                    with contextlib.suppress(OSError), open(f"/proc/{pid}/task/{task}/wchan") as wchan, \
                            open(f"/proc/{pid}/task/{task}/comm") as comm:
                        file.write(f"{task} {comm.read().strip()}: {wchan.read().strip()}\n")
                file.write("\n== gdb: thread apply all bt\n")
                try:
                    file.write(run("gdb", "-batch", "-p", str(pid), "-ex", "thread apply all bt", check=False,
                                   timeout=120).stdout)
                except subprocess.TimeoutExpired:
                    file.write("gdb took over 120 s (a machine this slow is itself the stall)\n")
            # The link itself: the delayer's queue (held now, dropped) and the machine's memory, which
            # once ran out under tmpfs and stalled every link at once.
            with contextlib.suppress(OSError), open("/proc/net/netfilter/nfnetlink_queue") as queue:
                file.write("\n== nfnetlink_queue (queue, peer, held, mode, range, dropped, user dropped, id)\n"
                           + queue.read())
            file.write("\n== free -m\n" + run("free", "-m", check=False).stdout)
        self.dumped.append(path)
        print(f"     watchdog: {self.WATCHDOG:.0f} s without a packet at +{since:.0f} s; sockets and threads in "
              f"{path}", flush=True)

    def described(self):
        return ", ".join(f"{seconds:.1f} s from +{since:.1f} s" for since, seconds in self.stretches) or "none"

    def longest(self):
        return max((seconds for _, seconds in self.stretches), default=0.0)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.join()


class Disturbance:
    """Runs `disturb(started, finished)` on a thread from begin() on; on leaving, sets `finished` (a
    disturbance not yet due is then skipped) and waits for the thread, so nothing of it outlasts the
    run it was meant for."""

    def __init__(self, disturb):
        self.disturb, self.finished, self.thread = disturb, threading.Event(), None

    def begin(self):
        started = time.monotonic()
        if self.disturb and not self.thread:
            self.thread = threading.Thread(target=self.disturb, args=(started, self.finished), daemon=True)
            self.thread.start()
        return started

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.finished.set()
        if self.thread:
            self.thread.join()


def ping_pong(count=20):
    """Round trips of one byte on an established connection, in ms: min, median, max."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)

    def echo():
        peer, _ = server.accept()
        peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        while byte := peer.recv(1):
            peer.sendall(byte)
        peer.close()
    threading.Thread(target=echo, daemon=True).start()
    client = socket.create_connection(server.getsockname(), timeout=30)
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    times = []
    for _ in range(count):
        started = time.monotonic()
        client.sendall(b"x")
        client.recv(1)
        times.append((time.monotonic() - started) * 1000)
    client.close()
    server.close()
    return min(times), statistics.median(times), max(times)


def available_mib():
    with open("/proc/meminfo") as file:
        return int(re.search(r"MemAvailable:\s+(\d+)", file.read()).group(1)) // 1024


def current_congestion():
    with open("/proc/sys/net/ipv4/tcp_congestion_control") as file:
        return file.read().strip()


def bytes_read(pid):
    """What the process has read so far, sockets included (/proc/PID/io rchar)."""
    with open(f"/proc/{pid}/io") as file:
        return int(re.search(r"rchar: (\d+)", file.read()).group(1))


class EngineRun:
    """One engine run: seconds to completion (None when it failed), what it failed with and when,
    its requests and how many failed, peak memory above its start (MiB), bytes the local service
    read meanwhile, the silences on the link and the watchdog's dumps."""

    def __init__(self):
        self.seconds = self.failure = self.failed_after = self.memory_above = None
        self.requests, self.failed_requests, self.read = "", 0, 0
        self.silences, self.longest_silence, self.dumps, self.trace = "none", 0.0, [], None

    def shown(self):
        if self.seconds is not None:
            return f"{self.seconds:.2f} s"
        after = f" after {self.failed_after:.1f} s" if self.failed_after is not None else ""
        return f"FAILED{after}: {self.failure}"


def make_files(folder, sizes):
    """Files of random bytes named f000000.bin on, one of each size, in `folder` (made once)."""
    if os.path.isdir(folder):
        return folder
    os.makedirs(folder)
    for i, size in enumerate(sizes):
        with open(os.path.join(folder, f"f{i:06d}.bin"), "wb") as file:
            for _ in range(size // (1 << 20)):
                file.write(os.urandom(1 << 20))
            file.write(os.urandom(size % (1 << 20)))
    return folder


def shown(seconds):
    return f"{seconds:.2f} s" if seconds is not None else "FAILED"


class Bench:
    def __init__(self, arguments, link, work, far=()):
        """`far`: the command that runs the servers on the far side of the link (`ip netns exec NAME`);
        none, and they run here."""
        self.arguments, self.link, self.work, self.far = arguments, link, work, list(far)
        os.makedirs(work, exist_ok=True)
        self.files = os.path.join(work, "Small files")
        os.makedirs(self.files)
        for i in range(arguments.files):
            with open(os.path.join(self.files, f"f{i:06d}.bin"), "wb") as file:
                file.write(os.urandom(FILE_SIZE))
        self.service_data = os.path.join(work, "service")
        os.makedirs(self.service_data)
        self.service, self.address, self.authority = start_local_service(arguments.service, self.service_data,
                                                                         wrapper=self.far)
        # The WebDAV server for the curl tool, with a certificate of its own.
        self.dav_root = os.path.join(work, "dav")
        os.makedirs(self.dav_root)
        self.cert, key = os.path.join(work, "dav-cert.pem"), os.path.join(work, "dav-key.pem")
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", self.cert,
            "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1")
        self.dav_port = int(run(*self.far, "/usr/bin/python3", "-c", "import socket; s = socket.socket(); "
                                "s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])").stdout)
        self.dav = subprocess.Popen([*self.far, "rclone", "serve", "webdav", self.dav_root, "--addr",
                                     f"127.0.0.1:{self.dav_port}", "--cert", self.cert, "--key", key],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", self.dav_port)):
                break
            time.sleep(0.1)
        self.dav_runs = 0
        self.rows = []
        self.undisturbed_50 = None
        self.dumps = arguments.dumps
        self.traced = 0
        # Summary rows: scenario, engine, curl, ratio, target, met.
        self.targets = []
        self.undisturbed = {}
        ports = [int(line.split()[3].rsplit(":", 1)[1]) for line in run("ss", "-tlnpH").stdout.splitlines()
                 if f"pid={self.service.pid}," in line]
        self.server_ports = sorted(set(ports)) + [self.dav_port]

    def close(self):
        for process in (self.dav, self.service):
            process.terminate()
            process.wait()

    # --- the tools ---

    def engine(self, which, disturb=None):
        """tavrel_bench_engine --small-files with --only `which`; `disturb(started, finished)` runs on a
        thread from the moment the run says it is sending (see Disturbance). Returns the run's seconds."""
        token = access_token(self.address, self.authority)
        process = subprocess.Popen(
            [self.arguments.engine, "--service", self.address, "--ca", self.authority, "--token", token,
             "--small-files", str(self.arguments.files), "--folder", self.files, "--runs", "1", "--only", which],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        seconds = None
        with Disturbance(disturb) as disturbance, Silence(self.link, lambda: process.pid, self.dumps):
            for line in process.stdout:
                if line.startswith("sending"):
                    disturbance.begin()
                if match := re.search(r"small files, run 1: .*\(([0-9.]+) s for", line):
                    seconds = float(match.group(1))
            error = process.stderr.read()
            process.wait()
        if process.returncode != 0 or seconds is None:
            raise RuntimeError(f"tavrel_bench_engine --only {which} failed: {error.strip()}")
        return seconds

    def curl_parallel(self, disturb=None, folder=None, count=None, http1=False):
        """`curl --parallel --parallel-max 8`, one PUT a file (f000000.bin on, `count` of them in
        `folder`; the small files by default), to a new folder of the WebDAV server; with `http1`, over
        HTTP/1.1 (eight connections instead of eight streams on one). Returns the seconds and how
        many files failed."""
        folder, count = folder or self.files, count or self.arguments.files
        self.dav_runs += 1
        base = f"https://127.0.0.1:{self.dav_port}/run{self.dav_runs}/"
        run("curl", "-sS", "--cacert", self.cert, "-X", "MKCOL", base, "-o", "/dev/null")
        with Disturbance(disturb) as disturbance, Silence(self.link, lambda: None, self.dumps):
            started = disturbance.begin()
            done = run("curl", "-sS", "--parallel", "--parallel-max", "8", *(["--http1.1"] if http1 else []),
                       "--cacert", self.cert, "-T", os.path.join(folder, f"f[000000-{count - 1:06d}].bin"), base,
                       "-o", "/dev/null",
                       "-w", "%{response_code}\\n", check=False, timeout=TIMEOUT)
            seconds = time.monotonic() - started
        failed = sum(1 for code in done.stdout.split() if code not in ("201", "204"))
        failed += count - len(done.stdout.split())
        return seconds, failed

    def curl_put(self, path, disturb=None, environment=None):
        """One `curl --http1.1 -T FILE` to the WebDAV server: the seconds, or None when it failed.
        HTTP/1.1: the server's HTTP/2 window per stream (1 MiB) is under a fast link's bytes in flight,
        and would measure the server instead of the link. `environment` is added to curl's."""
        self.dav_runs += 1
        with Disturbance(disturb) as disturbance, Silence(self.link, lambda: None, self.dumps):
            started = disturbance.begin()
            done = run("curl", "-sS", "--http1.1", "-H", "Expect:", "--cacert", self.cert, "-T", path,
                       f"https://127.0.0.1:{self.dav_port}/put{self.dav_runs}.bin", "-o", "/dev/null",
                       "-w", "%{response_code}", check=False, timeout=TIMEOUT,
                       env={**os.environ, **(environment or {})})
            seconds = time.monotonic() - started
        if done.returncode != 0 or done.stdout.strip() not in ("201", "204"):
            print(f"     curl FAILED after {seconds:.2f} s: {done.stderr.strip() or done.stdout.strip()}", flush=True)
            return None
        return seconds

    def engine_transfer(self, what, disturb=None, quiet=False, environment=None):
        """One run of `tavrel_bench_engine --file F` or `--folder D` (`what`) against the local service,
        with `disturb` from its "sending" line on; `environment` added to its own. Returns an EngineRun."""
        token = access_token(self.address, self.authority)
        read_before = bytes_read(self.service.pid)
        trace = []
        if self.arguments.traces:
            os.makedirs(self.arguments.traces, exist_ok=True)
            self.traced += 1
            trace = ["--trace", os.path.join(self.arguments.traces, f"run-{self.traced:03d}.jsonl")]
        process = subprocess.Popen(
            [self.arguments.engine, "--service", self.address, "--ca", self.authority, "--token", token,
             "--runs", "1", *what, *trace], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env={**os.environ, **(environment or {})})
        result = EngineRun()
        with Disturbance(disturb) as disturbance, Silence(self.link, lambda: process.pid, self.dumps) as silence:
            for line in process.stdout:
                if line.startswith("sending"):
                    disturbance.begin()
                if match := re.match(r"engine alone, run 1: [0-9.]+ MiB/s \(([0-9.]+) s\)", line):
                    result.seconds = float(match.group(1))
                elif match := re.match(r"engine alone, run 1: (.*) after ([0-9.]+) s", line):
                    result.failure, result.failed_after = match.group(1), float(match.group(2))
                elif match := re.match(r"requests, run 1: (.*)", line):
                    result.requests = match.group(1).strip()
                    # Requests the engine saw fail, and the transport's hops that failed (a request
                    # it sent again itself on a new connection): either is a retry.
                    result.failed_requests = sum(int(n) for n in re.findall(r"(\d+) failed", result.requests))
                elif match := re.match(r"memory, run 1: .* ([0-9.]+) above", line):
                    result.memory_above = float(match.group(1))
            error = process.stderr.read()
            process.wait()
        result.read = bytes_read(self.service.pid) - read_before
        result.trace = trace[-1] if trace else None
        result.silences, result.longest_silence, result.dumps = silence.described(), silence.longest(), silence.dumped
        if result.seconds is None and result.failure is None:
            result.failure = error.strip() or f"exit status {process.returncode}"
        if not quiet:
            print(f"     engine {result.shown()}; {result.requests}; silences: {result.silences}", flush=True)
        return result

    def outage(self, started, finished):
        if finished.wait(max(0.0, started + OUTAGE_AT - time.monotonic())):
            print(f"     (finished before the outage at +{OUTAGE_AT:.0f} s)", flush=True)
            return
        self.link.set_outage(True)
        time.sleep(OUTAGE_FOR)
        self.link.set_outage(False)

    # --- the scenarios ---

    def check_link(self):
        low, middle, high = connect_times(self.dav_port) if self.far else ping_pong()
        print(f"     {'TCP handshake' if self.far else 'one-byte ping-pong'}, target {self.link.rtt} ms: "
              f"{low:.1f} / {middle:.1f} / {high:.1f} ms (min / median / max of 20); congestion control "
              f"{current_congestion()}; load average "
              f"{os.getloadavg()[0]:.1f}; memory available {available_mib():,} MiB", flush=True)
        return middle

    def small(self, title, rtt, loss=0.0, outage=False):
        print(f"== {title}: {self.arguments.files} files of 4 KiB", flush=True)
        self.link.set_rtt(rtt)
        measured = self.check_link()
        drops = self.link.queue_drops()
        self.link.set_loss(loss)
        disturb = self.outage if outage else None
        def attempt(name, which):
            # A run that fails is a figure too (did it complete with no user action?); the others go on.
            try:
                seconds = self.engine(which, disturb)
                print(f"     {name} {seconds:.2f} s", flush=True)
                return seconds
            except RuntimeError as error:
                print(f"     {name} FAILED: {error}", flush=True)
                return None
        # Without a delay a run takes a second and the machine's load decides: turns, and the medians.
        turns = self.arguments.runs if rtt else max(self.arguments.runs, 5)
        engines, references, tools, failed = [], [], [], 0
        tools_run = self.arguments.tools
        try:
            for _ in range(turns):
                if "engine" in tools_run:
                    engines.append(attempt("engine", "engine"))
                if "libcurl" in tools_run or not rtt:
                    references.append(attempt("plain libcurl", "libcurl"))
                if "curl" in tools_run:
                    seconds, lost = self.curl_parallel(disturb)
                    print(f"     curl --parallel --parallel-max 8 {seconds:.2f} s"
                          + (f", {lost} files FAILED" if lost else ""), flush=True)
                    tools.append(seconds)
                    failed += lost
        finally:
            self.link.set_loss(0)

        def middle(figures):
            return None if not figures or None in figures else statistics.median(figures)
        engine, reference, tool = middle(engines), middle(references), middle(tools)
        if turns > 1 and None not in (engine, reference, tool):
            print(f"     medians of {turns}: engine {engine:.2f} s, plain libcurl {reference:.2f} s, "
                  f"curl parallel {tool:.2f} s", flush=True)
        if rtt == 50 and not loss and not outage:
            self.undisturbed_50 = engine
            ratio = engine / tool if engine is not None and tool else None
            self.target(f"{self.arguments.files} × 4 KiB at 50 ms ({measured:.1f} ms)", shown(engine), shown(tool),
                        ratio, "at most 1.15× curl --parallel", ratio is not None and ratio <= 1.15)
        if self.link.queue_drops() != drops:
            print(f"     the kernel's queue dropped {self.link.queue_drops() - drops} packets", flush=True)
        self.rows.append(("small", title, measured, engine, reference, tool, failed))

    def big(self):
        runs = self.arguments.big_runs
        print(f"== {BIG_MIB} MiB at 50 ms and 200 Mbit/s (23.8 MiB/s), {runs} turns", flush=True)
        path = self.file_of(BIG_MIB)
        self.link.set_rtt(50)
        self.link.set_rate("200mbit")
        engines, tools = [], []
        try:
            measured = self.check_link()
            for turn in range(1, runs + 1):
                engines.append(self.engine_transfer(["--file", path], quiet=True))
                line = f"     run {turn}: engine {engines[-1].shown()} ({engines[-1].requests})"
                if "curl" in self.arguments.tools:
                    tools.append(self.curl_put(path))
                    line += f", curl {shown(tools[-1])}"
                print(line + f"; silences: {engines[-1].silences}", flush=True)
        finally:
            self.link.set_rate(None)
        times = [e.seconds for e in engines if e.seconds is not None]
        middle = statistics.median(times) if times else None
        if middle:
            print(f"     engine: median {middle:.2f} s ({min(times):.2f} to {max(times):.2f}); "
                  f"{len(engines) - len(times)} failed", flush=True)
            for turn, slow in ((t, e) for t, e in enumerate(engines, 1) if e.seconds and e.seconds > 2 * middle):
                print(f"     run {turn} took {slow.seconds / middle:.1f}× the median: silences {slow.silences}; "
                      f"requests {slow.requests}; watchdog dumps: {', '.join(slow.dumps) or 'none'}; "
                      f"trace: {slow.trace or 'none (--traces DIR)'}", flush=True)
        tool = statistics.median([t for t in tools if t]) if any(tools) else None
        engine_rate = BIG_MIB / middle if middle else None
        tool_rate = BIG_MIB / tool if tool else None
        if engine_rate and tool_rate:
            self.rows.append(("big", f"{BIG_MIB} MiB, 50 ms, 200 Mbit/s", measured, engine_rate, tool_rate))
        ratio = engine_rate / tool_rate if engine_rate and tool_rate else None
        self.target(f"{BIG_MIB} MiB, 50 ms, 200 Mbit/s ({measured:.1f} ms), median of {runs}",
                    f"{shown(middle)}" + (f", {engine_rate:.1f} MiB/s" if engine_rate else ""),
                    f"{shown(tool)}" + (f", {tool_rate:.1f} MiB/s" if tool_rate else ""), ratio,
                    "at least 0.97 of curl's one PUT (throughput)", ratio is not None and ratio >= 0.97)

    def cut(self, signal_change):
        """Every connection cut silently at the same moment; with the signal, the connections' own
        address goes and another comes (a laptop moving networks), which GIO's monitor reports."""
        count = self.arguments.cut_files
        folder = make_files(os.path.join(self.work, f"cut-{count}"), [FILE_SIZE] * count)
        print(f"== every connection cut{', their address replaced (a network change)' if signal_change else ''}: "
              f"{count} files at 50 ms", flush=True)
        self.link.set_rtt(50)
        measured = self.check_link()
        if ("cut", count) not in self.undisturbed:
            self.undisturbed[("cut", count)] = self.engine_transfer(["--folder", folder]).seconds
            print(f"     undisturbed engine {shown(self.undisturbed[('cut', count)])}", flush=True)
        undisturbed = self.undisturbed[("cut", count)]
        at = self.arguments.cut_at
        if at is None:
            # +30 s, unless an engine that is done by then would never meet the cut.
            at = 30.0 if undisturbed >= 40 else max(1.0, round(undisturbed / 3))
            if at != 30.0:
                print(f"     (undisturbed it takes {undisturbed:.1f} s: the cut comes at +{at:.0f} s, "
                      "not +30 s)", flush=True)
        title = f"{count} files, every connection cut at +{at:.0f} s" + (
            ", their address replaced (signalled)" if signal_change else ", silently")
        watcher = None
        if signal_change:
            watcher = subprocess.Popen(["/usr/bin/python3", "-c", NETWORK_WATCHER], stdout=subprocess.PIPE, text=True)
            kind = watcher.stdout.readline().split()[-1]
            self.link.use_source(SOURCE_BEFORE)
        cut = {}

        def disturb(started, finished):
            if finished.wait(max(0.0, started + at - time.monotonic())):
                print(f"     (finished before the cut at +{at:.0f} s: NOT CUT)", flush=True)
                return
            cut["connections"] = self.link.cut_established()
            cut["at"] = time.monotonic()
            if signal_change:
                self.link.use_source(SOURCE_AFTER, previous=SOURCE_BEFORE)
        try:
            engine = self.engine_transfer(["--folder", folder], disturb, quiet=True)
        finally:
            self.link.clear_cuts()
            if signal_change:
                self.link.use_source(None)
                for address in (SOURCE_BEFORE, SOURCE_AFTER):
                    run("ip", "addr", "del", address + "/32", "dev", "lo", check=False)
        seen = ""
        if watcher:
            watcher.terminate()
            changes = [float(line) for line in watcher.communicate()[0].split()]
            after = [t - cut["at"] for t in changes if t >= cut["at"] - 0.01] if "at" in cut else []
            seen = (f"; GIO's network monitor ({kind}) said network-changed {after[0] * 1000:.0f} ms after the "
                    "change" if after else f"; GIO's network monitor ({kind}) said NOTHING")
        over = engine.seconds - undisturbed if engine.seconds and undisturbed else None
        print(f"     engine {engine.shown()}" + (f" ({over:+.1f} s over undisturbed)" if over is not None else "") +
              f"; {cut.get('connections', 0)} connections cut; {engine.requests}; silences (no packet delivered): "
              f"{engine.silences}{seen}", flush=True)
        if "at" not in cut:
            title += " (NOT CUT: done before)"
        if engine.seconds and undisturbed:
            self.rows.append(("cut", title, measured, engine.seconds, undisturbed, engine.silences))
        bound = 5.0 if signal_change else 20.0
        self.target(f"{title} ({measured:.1f} ms)",
                    f"{engine.shown()}" + (f", {over:+.1f} s over {undisturbed:.2f} s" if over is not None else "") +
                    f"; {engine.requests}", "", None, f"at most +{bound:.0f} s", over is not None and over <= bound)

    def target(self, scenario, engine, curl, ratio, target, met):
        self.targets.append((scenario, engine, curl, ratio, target, "yes" if met else "no"))

    def file_of(self, mib):
        return os.path.join(make_files(os.path.join(self.work, f"one-{mib}"), [mib << 20]), "f000000.bin")

    def deep(self, mbit, congestion):
        """One file through a modem's deep uplink at 50 ms: the rate on an ifb beyond lo, 4 MB of queue."""
        print(f"== deep uplink: {DEEP_MIB} MiB at {mbit} Mbit/s behind a 4 MB queue, 50 ms, {congestion}", flush=True)
        path = self.file_of(DEEP_MIB)
        self.link.set_rtt(50)
        run("sysctl", "-qw", f"net.ipv4.tcp_congestion_control={congestion}")
        try:
            measured = self.check_link()
            self.link.set_uplink(f"{mbit}mbit", self.server_ports)
            engine = self.engine_transfer(["--file", path])
            tool = self.curl_put(path)
            print(f"     curl one PUT {shown(tool)}", flush=True)
        finally:
            self.link.set_uplink(None, [])
            run("sysctl", "-qw", f"net.ipv4.tcp_congestion_control={self.link.congestion}")
        ratio = engine.seconds / tool if engine.seconds and tool else None
        # A part sent twice shows as a storage request or hop that failed, and in what storage read.
        read = engine.read / (DEEP_MIB << 20)
        storage = re.search(r"storage \d+ requests, (\d+) failed.*, (\d+) failed$", engine.requests)
        sent_twice = storage is None or int(storage.group(1)) + int(storage.group(2)) > 0
        print(f"     storage read {read:.3f}× the file's bytes", flush=True)
        self.target(f"deep uplink {mbit} Mbit/s, 4 MB, {congestion} ({measured:.1f} ms): {DEEP_MIB} MiB",
                    engine.shown() + f"; {engine.requests}; storage read {read:.3f}× the file", shown(tool), ratio,
                    "completes, at most 1.05× curl, no part sent twice",
                    ratio is not None and ratio <= 1.05 and not sent_twice)

    def cut_spread(self):
        """Every connection open at +3 s goes silent, one after another over half a second, in no
        order (a NAT box restarting, a network left behind); connections made afterwards go through."""
        print(f"== every connection silent from +{SPREAD_AT:.0f} s, one after another over {SPREAD_OVER} s: "
              f"{SPREAD_FILES} files at 50 ms", flush=True)
        folder = make_files(os.path.join(self.work, f"cut-{SPREAD_FILES}"), [FILE_SIZE] * SPREAD_FILES)
        self.link.set_rtt(50)
        measured = self.check_link()
        if ("cut", SPREAD_FILES) not in self.undisturbed:
            self.undisturbed[("cut", SPREAD_FILES)] = self.engine_transfer(["--folder", folder]).seconds
            print(f"     undisturbed engine {shown(self.undisturbed[('cut', SPREAD_FILES)])}", flush=True)
        undisturbed = self.undisturbed[("cut", SPREAD_FILES)]
        cut = {}

        def disturb(started, finished):
            if finished.wait(max(0.0, started + SPREAD_AT - time.monotonic())):
                print(f"     (finished before +{SPREAD_AT:.0f} s: NOT CUT)", flush=True)
                return
            connections = self.link.established_connections()
            random.shuffle(connections)
            begun = time.monotonic()
            for i, ends in enumerate(connections):
                time.sleep(max(0.0, begun + SPREAD_OVER * i / max(1, len(connections) - 1) - time.monotonic()))
                self.link.cut_connection(ends)
            cut.update(connections=len(connections), at=begun - started, over=time.monotonic() - begun)
        try:
            engine = self.engine_transfer(["--folder", folder], disturb, quiet=True)
        finally:
            self.link.clear_cuts()
        over = engine.seconds - undisturbed if engine.seconds and undisturbed else None
        dying = (f"{cut['connections']} connections from +{cut['at']:.1f} s over {cut['over']:.2f} s" if cut
                 else "NOT CUT: done before")
        print(f"     engine {engine.shown()}" + (f" ({over:+.1f} s over undisturbed)" if over is not None else "") +
              f"; {dying}; {engine.requests}; silences (no packet delivered): {engine.silences}", flush=True)
        self.target(f"{SPREAD_FILES} files, every connection silent from +{SPREAD_AT:.0f} s over {SPREAD_OVER} s "
                    f"({measured:.1f} ms)",
                    f"{engine.shown()}" + (f", {over:+.1f} s over {undisturbed:.2f} s" if over is not None else "") +
                    f"; {dying}; {engine.requests}", "", None, "at most +20 s",
                    over is not None and over <= 20 and bool(cut))

    def cubic_loss(self, loss):
        """One file at 50 ms with TCP packets dropped at random on arrival, every client socket sending
        with CUBIC, as most desktops do, beside one curl PUT sending the same way."""
        print(f"== {CUBIC_MIB} MiB at 50 ms, {loss * 100:g} % loss, CUBIC", flush=True)
        library = self.arguments.congestion_library
        if not os.access(library, os.R_OK):
            raise RuntimeError(f"{library}: no such library (build tavrel_bench_congestion, or "
                               "--congestion-library)")
        cubic = {"LD_PRELOAD": library, "TAVREL_BENCH_CONGESTION": "cubic"}
        path = self.file_of(CUBIC_MIB)
        self.link.set_rtt(50)
        measured = self.check_link()
        seen = {}

        def algorithms(name):
            # What the client's sockets really send with, read from the kernel a few seconds in.
            def look(started, finished):
                if not finished.wait(3.0):
                    seen[name] = sorted(set(re.findall(r"\b(cubic|bbr|reno)\b",
                                                       run("ss", "-tinH", "state", "established").stdout)))
            return look
        self.link.set_loss(loss)
        try:
            engine = self.engine_transfer(["--file", path], algorithms("engine"), environment=cubic)
            tool = self.curl_put(path, algorithms("curl"), environment=cubic)
        finally:
            self.link.set_loss(0)
        print(f"     curl one PUT {shown(tool)}; congestion control on the link's sockets at +3 s: engine's run "
              f"{', '.join(seen.get('engine', [])) or '?'}, curl's {', '.join(seen.get('curl', [])) or '?'} "
              f"(the servers' own sockets send with {self.link.congestion})", flush=True)
        ratio = engine.seconds / tool if engine.seconds and tool else None
        bound = 0.5 if loss >= 0.01 else None
        self.target(f"{CUBIC_MIB} MiB, 50 ms, {loss * 100:g} % loss, CUBIC ({measured:.1f} ms)",
                    f"{engine.shown()}; {engine.requests}", shown(tool), ratio,
                    "at most 0.5× curl" if bound else "(today's lead kept)",
                    ratio is not None and ratio <= (bound or 1.0))

    def laptop(self, scenario):
        """A change of the laptop's networks in the middle of an upload (see LAPTOP), beside the
        undisturbed engine and curl on the same link."""
        kind, rate, change, at, lasting = LAPTOP[scenario]
        if kind == "big":
            what, title = ["--file", self.file_of(LAPTOP_MIB)], f"{LAPTOP_MIB} MiB"
        else:
            folder = make_files(os.path.join(self.work, f"laptop-{LAPTOP_FILES}"), [64 << 10] * LAPTOP_FILES)
            what, title = ["--folder", folder], f"{LAPTOP_FILES} × 64 KiB"
        happening = {"vpn": f"a VPN coming up at +{at:.0f} s", "cable": f"a cable taking the default route at "
                     f"+{at:.0f} s", "wifi": f"Wi-Fi gone from +{at:.0f} s for {lasting or 0:.0f} s"}[change]
        print(f"== {title} at 50 ms and {rate.replace('mbit', ' Mbit/s')}, {happening}", flush=True)
        laptop = self.link
        laptop.set_rtt(50)
        laptop.set_rate(rate)
        measured = self.check_link()
        if (tuple(what), rate) not in self.undisturbed:
            calm = self.engine_transfer(what)
            tool = self.curl_put(what[1]) if kind == "big" else self.curl_parallel(None, what[1], LAPTOP_FILES)[0]
            self.undisturbed[(tuple(what), rate)] = (calm.seconds, tool)
            print(f"     undisturbed: engine {calm.shown()}, curl {shown(tool)}", flush=True)
        calm, calm_tool = self.undisturbed[(tuple(what), rate)]

        def disturbance(moments):
            def disturb(started, finished):
                moments["started"] = started
                if finished.wait(max(0.0, started + at - time.monotonic())):
                    print(f"     (finished before +{at:.0f} s: NOTHING HAPPENED)", flush=True)
                    return
                moments["change"] = time.monotonic() - started
                if change != "wifi":
                    laptop.join(change)
                    return
                laptop.leave("wifi")
                # Back when the spell ends, even if the run has given up by then.
                time.sleep(lasting)
                laptop.join("wifi")
                moments["back"] = time.monotonic() - started
            return disturb
        watcher = subprocess.Popen(["/usr/bin/python3", "-c", AVAILABILITY_WATCHER], stdout=subprocess.PIPE,
                                   text=True)
        kind_of_monitor = watcher.stdout.readline().split()[-1]
        watched = time.monotonic()
        moments, tool_moments, tool = {}, {}, None
        try:
            engine = self.engine_transfer(what, disturbance(moments))
            if change != "wifi":
                laptop.leave(change)
            elif lasting <= 30:
                # curl's connections outlive the spell (the address comes back) and go on once TCP
                # sends again.
                tool, lost = self.curl_parallel(disturbance(tool_moments), what[1], LAPTOP_FILES)
                print(f"     curl --parallel through the same {shown(tool)}" +
                      (f", {lost} files FAILED" if lost else ""), flush=True)
                tool = None if lost else tool
        finally:
            watcher.terminate()
            changes = [line.split() for line in watcher.communicate()[0].splitlines()]
            if change != "wifi":
                laptop.leave(change)
            laptop.set_rate(None)
        # When the monitor said there was no network, from the engine run's start.
        began = moments.get("started", watched)
        said = " ".join(f"{'on' if available == '1' else 'OFF'}@{float(at) - began:+.1f}" for at, available in changes)
        print(f"     GIO's network monitor ({kind_of_monitor}) said network-changed {len(changes)} times "
              f"(network available or not, s since the engine began sending): {said}",
              flush=True)
        if change == "wifi":
            back = moments.get("back")
            after = engine.seconds - back if engine.seconds and back else None
            tool_after = tool - tool_moments["back"] if tool and "back" in tool_moments else None
            done = (f"{engine.shown()}" + (f", {after:.1f} s after Wi-Fi came back at +{back:.1f} s"
                                            if after is not None else "") +
                    f" (undisturbed {shown(calm)}); {engine.requests}")
            print(f"     engine {done}", flush=True)
            if lasting <= 30:
                goal, met = "done within 8 s of Wi-Fi's return", after is not None and after <= 8
            else:
                goal, met = "completes once Wi-Fi is back", engine.seconds is not None
            self.target(f"Wi-Fi gone {lasting:.0f} s from +{at:.0f} s, {title} at {rate.replace('mbit', ' Mbit/s')} "
                        f"({measured:.1f} ms)", done,
                        (f"{shown(tool)}, {tool_after:.1f} s after the return" if tool_after is not None else
                         f"undisturbed {shown(calm_tool)}"), None, goal, met)
        else:
            lost = engine.seconds - calm if engine.seconds and calm else None
            bound = 5.0 if kind == "files" else 8.0
            done = (f"{engine.shown()}" + (f", {lost:+.1f} s over {calm:.2f} s undisturbed" if lost is not None
                                            else "") + f"; {engine.requests}")
            print(f"     engine {done}; silences: {engine.silences}", flush=True)
            self.target(f"{happening}, {title} at {rate.replace('mbit', ' Mbit/s')} ({measured:.1f} ms)", done,
                        f"undisturbed {shown(calm_tool)} (its one connection would never end through the change)", None,
                        f"at most +{bound:.0f} s", lost is not None and lost <= bound)

    def alarms(self, started, finished):
        """A route, an IPv6 address and an interface with an address, each coming or going in turn,
        one change every 5 s; what is left is taken away at the end."""
        step = 0
        while not finished.wait(max(0.0, started + ALARM_EVERY * (step + 1) - time.monotonic())):
            for command in ALARM_STEPS[step % len(ALARM_STEPS)]:
                run(*command.split(), check=False)
            step += 1
        for commands in ALARM_STEPS[len(ALARM_STEPS) // 2:]:
            for command in commands:
                run(*command.split(), check=False)

    def false_alarms(self, rate, sets):
        print(f"== false alarms every {ALARM_EVERY:.0f} s at 50 ms and {rate}", flush=True)
        self.link.set_rtt(50)
        self.link.set_rate(rate)
        watcher = subprocess.Popen(["/usr/bin/python3", "-c", NETWORK_WATCHER], stdout=subprocess.PIPE, text=True)
        kind = watcher.stdout.readline().split()[-1]
        try:
            measured = self.check_link()
            for title, folder, count, size in sets:
                print(f"   {title}", flush=True)
                what = ["--file", os.path.join(folder, "f000000.bin")] if count == 1 else ["--folder", folder]
                calm = self.engine_transfer(what)
                alarmed = self.engine_transfer(what, self.alarms)
                if count == 1:
                    tool, lost = self.curl_put(what[1], self.alarms), 0
                else:
                    tool, lost = self.curl_parallel(self.alarms, folder, count)
                print(f"     curl with the alarms {shown(tool)}" + (f", {lost} files FAILED" if lost else ""),
                      flush=True)
                files_bytes = count * size
                slower = alarmed.seconds / calm.seconds if alarmed.seconds and calm.seconds else None
                read = alarmed.read / files_bytes
                print(f"     storage read {read:.3f}× the files' bytes with the alarms, {calm.read / files_bytes:.3f}× "
                      "undisturbed", flush=True)
                self.target(f"false alarms, {rate}, {title} ({measured:.1f} ms)",
                            f"{alarmed.shown()} against {calm.shown()} undisturbed "
                            f"({'' if slower is None else f'{slower:.2f}×'}); storage read {read:.3f}× the bytes "
                            f"({calm.read / files_bytes:.3f}× undisturbed); {alarmed.requests}",
                            shown(tool) + (f", {lost} files failed" if lost else ""), slower,
                            "within 1.10× undisturbed, storage read at most 1.02×",
                            slower is not None and slower <= 1.10 and read <= 1.02)
        finally:
            self.link.set_rate(None)
            watcher.terminate()
            print(f"     GIO's network monitor ({kind}) said network-changed "
                  f"{len(watcher.communicate()[0].split())} times in the scenario", flush=True)

    def stopping_server(self, pid):
        def disturb(started, finished):
            if finished.wait(max(0.0, started + STALL_AT - time.monotonic())):
                print(f"     (finished before the stall at +{STALL_AT:.0f} s)", flush=True)
                return
            os.kill(pid, signal.SIGSTOP)
            time.sleep(STALL_FOR)
            os.kill(pid, signal.SIGCONT)
        return disturb

    def stall(self):
        print(f"== a server that stops reading for {STALL_FOR:.0f} s (SIGSTOP, its kernel still answering): "
              f"{STALL_MIB} MiB at 50 ms and 50 Mbit/s", flush=True)
        path = self.file_of(STALL_MIB)
        self.link.set_rtt(50)
        self.link.set_rate("50mbit")
        # Socket buffers of 1 MiB at most (still above this link's 0.3 MB in flight): with the default
        # 4 and 6 MiB a whole 5 MiB part sat in the buffers when the server stopped, and the sender
        # only waited for an answer instead of meeting a closed window.
        defaults = {name: run("sysctl", "-n", f"net.ipv4.{name}").stdout.strip() for name in ("tcp_rmem", "tcp_wmem")}
        run("sysctl", "-qw", "net.ipv4.tcp_rmem=4096 131072 1048576", "net.ipv4.tcp_wmem=4096 16384 1048576")
        try:
            measured = self.check_link()
            engine = self.engine_transfer(["--file", path], self.stopping_server(self.service.pid))
            tool = self.curl_put(path, self.stopping_server(self.dav.pid))
            print(f"     curl one PUT, its server stopped the same way: {shown(tool)}", flush=True)
        finally:
            self.link.set_rate(None)
            for name, value in defaults.items():
                run("sysctl", "-qw", f"net.ipv4.{name}={value}")
        self.target(f"server stops reading {STALL_FOR:.0f} s from +{STALL_AT:.0f} s, 50 Mbit/s ({measured:.1f} ms): "
                    f"{STALL_MIB} MiB", f"{engine.shown()}; {engine.requests}", shown(tool),
                    engine.seconds / tool if engine.seconds and tool else None, "succeeds without a retry",
                    engine.seconds is not None and engine.failed_requests == 0)

    def dead_spot(self, seconds):
        print(f"== a dead spot of {seconds} s (every packet dropped) from +{OUTAGE_AT:.0f} s: {STALL_MIB} MiB at "
              "50 ms and 50 Mbit/s", flush=True)
        path = self.file_of(STALL_MIB)
        self.link.set_rtt(50)
        self.link.set_rate("50mbit")

        def outage(started, finished):
            if finished.wait(max(0.0, started + OUTAGE_AT - time.monotonic())):
                return
            self.link.set_outage(True)
            time.sleep(seconds)
            self.link.set_outage(False)
        try:
            measured = self.check_link()
            if "50mbit" not in self.undisturbed:
                calm = self.engine_transfer(["--file", path])
                self.undisturbed["50mbit"] = (calm.seconds, self.curl_put(path))
                print(f"     undisturbed: engine {shown(calm.seconds)}, curl {shown(self.undisturbed['50mbit'][1])}",
                      flush=True)
            calm_engine, calm_tool = self.undisturbed["50mbit"]
            engine = self.engine_transfer(["--file", path], outage)
            tool = self.curl_put(path, outage)
            print(f"     curl one PUT through it {shown(tool)}", flush=True)
        finally:
            self.link.set_outage(False)
            self.link.set_rate(None)
        lost = engine.seconds - calm_engine if engine.seconds and calm_engine else None
        lost_tool = tool - calm_tool if tool and calm_tool else None
        self.target(f"dead spot {seconds} s, 50 Mbit/s ({measured:.1f} ms): {STALL_MIB} MiB",
                    f"{engine.shown()}" + (f" ({lost:+.1f} s)" if lost is not None else "") + f"; {engine.requests}",
                    shown(tool) + (f" ({lost_tool:+.1f} s)" if lost_tool is not None else ""),
                    engine.seconds / tool if engine.seconds and tool else None,
                    "completes on its own, losing no more time than curl",
                    lost is not None and lost_tool is not None and lost <= lost_tool)

    def mix(self):
        print(f"== the mix: {MIX_SMALL} files of 4 KiB and {MIX_BIG} of {MIX_BIG_MIB} MiB at 50 ms and 200 Mbit/s",
              flush=True)
        count = MIX_SMALL + MIX_BIG
        every = count // MIX_BIG
        folder = make_files(os.path.join(self.work, "mix"),
                            [MIX_BIG_MIB << 20 if i % every == 0 else FILE_SIZE for i in range(count)])
        self.link.set_rtt(50)
        self.link.set_rate("200mbit")
        engines, tools = [], []
        try:
            measured = self.check_link()
            for _ in range(MIX_RUNS):
                engines.append(self.engine_transfer(["--folder", folder]).seconds)
                # HTTP/1.1, as for the big file: over HTTP/2 the server's window per stream holds
                # the 30 MiB files back (curl took 19.3 s against 16.2 s for the engine).
                seconds, lost = self.curl_parallel(None, folder, count, http1=True)
                tools.append(seconds if not lost else None)
                print(f"     curl --parallel --parallel-max 8 --http1.1 {seconds:.2f} s" +
                      (f", {lost} FAILED" if lost else ""), flush=True)
        finally:
            self.link.set_rate(None)
        engine = statistics.median(engines) if None not in engines else None
        tool = statistics.median(tools) if None not in tools else None
        ratio = engine / tool if engine and tool else None
        self.target(f"mix {MIX_SMALL} × 4 KiB + {MIX_BIG} × {MIX_BIG_MIB} MiB, 50 ms, 200 Mbit/s ({measured:.1f} ms), "
                    f"median of {MIX_RUNS}", f"{shown(engine)} ({', '.join(shown(e) for e in engines)})",
                    f"{shown(tool)} ({', '.join(shown(t) for t in tools)}), HTTP/1.1", ratio, "at most 1.0× curl --parallel",
                    ratio is not None and ratio <= 1.0)

    def memory(self):
        print(f"== peak memory: {MEMORY_FILES} files of {MEMORY_MIB} MiB against one of "
              f"{MEMORY_FILES * MEMORY_MIB} MiB, no delay", flush=True)
        self.link.set_rtt(0)
        many = make_files(os.path.join(self.work, "memory"), [MEMORY_MIB << 20] * MEMORY_FILES)
        one = self.file_of(MEMORY_FILES * MEMORY_MIB)
        peaks = {"many": [], "one": []}
        for _ in range(MEMORY_RUNS):
            peaks["many"].append(self.engine_transfer(["--folder", many]).memory_above)
            peaks["one"].append(self.engine_transfer(["--file", one]).memory_above)
        many_peak, one_peak = max(peaks["many"]), max(peaks["one"])
        print(f"     peak resident above the start, the most of {MEMORY_RUNS}: {many_peak:.0f} MiB for the files, "
              f"{one_peak:.0f} MiB for the one file", flush=True)
        self.target(f"peak memory, {MEMORY_FILES} × {MEMORY_MIB} MiB against 1 × {MEMORY_FILES * MEMORY_MIB} MiB "
                    f"(most of {MEMORY_RUNS})", f"{many_peak:.0f} MiB against {one_peak:.0f} MiB", "",
                    None, "within 8 MiB of the one file", many_peak - one_peak <= 8)

    def program(self):
        print(f"== the whole program at 50 ms: {self.arguments.files} files of 4 KiB", flush=True)
        self.link.set_rtt(50)
        measured = self.check_link()
        folder = os.path.join(self.work, "Program files")
        shutil.copytree(self.files, folder)
        process = subprocess.Popen([self.arguments.run, "--virtual", "--", folder], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, start_new_session=True)
        sending = notified = linked = None
        log = []
        for line in process.stdout:
            log.append(line)
            if re.match(r"\[\d+\] ", line):
                print("     " + line.rstrip(), flush=True)
            if re.match(r"\[\d+\] Sending$", line.strip()):
                sending = time.monotonic()
            elif line.strip() == "the completion notification is shown" and notified is None:
                notified = time.monotonic()
            elif line.startswith("Share link:"):
                linked = time.monotonic()
                # The rest of the walk (downloads, drags) is not measured.
                os.killpg(process.pid, signal.SIGINT)
                break
        with contextlib.suppress(subprocess.TimeoutExpired):
            process.communicate(timeout=120)
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        if sending is None or linked is None:
            sys.stdout.write("".join(log[-30:]))
            raise RuntimeError("the program's walk did not reach the share link")
        # The link is the program's once it says so in its notification; the walk then takes a second
        # or two of its own (screenshots, the hot key, the copy) before it prints the link.
        program = (notified or linked) - sending
        print(f"     program, \"Sending\" to the completion notification: {program:.2f} s "
              f"(to the walk's \"Share link:\" line: {linked - sending:.2f} s)", flush=True)
        engine = self.engine("engine")
        print(f"     engine alone, same files: {engine:.2f} s", flush=True)
        self.rows.append(("program", "whole program, 50 ms", measured, program, engine))

    def table(self):
        print("\n| condition | measured round trip | engine | plain libcurl | curl --parallel-max 8 | "
              "engine ÷ curl parallel |")
        print("| --- | --- | --- | --- | --- | --- |")
        for row in (r for r in self.rows if r[0] == "small"):
            _, title, measured, engine, reference, tool, failed = row
            note = f" ({failed} failed)" if failed else ""
            shown = [f"{seconds:.2f} s" if seconds is not None else "failed or not run"
                     for seconds in (engine, reference, tool)]
            ratio = f"{engine / tool:.1f}" if engine is not None and tool is not None else ""
            print(f"| {title} | {measured:.1f} ms | {shown[0]} | {shown[1]} | {shown[2]}{note} | {ratio} |")
        for kind, title, measured, *figures in (r for r in self.rows if r[0] != "small"):
            if kind == "big":
                print(f"| {title} | {measured:.1f} ms | {figures[0]:.1f} MiB/s ({figures[0] / 23.84 * 100:.0f} % of "
                      f"the link) | | {figures[1]:.1f} MiB/s | {figures[0] / figures[1]:.2f} |")
            elif kind == "cut":
                print(f"| {title} | {measured:.1f} ms | {figures[0]:.2f} s ({figures[0] - figures[1]:+.1f} s over "
                      f"{figures[1]:.2f} s undisturbed; silences {figures[2]}) | | | |")
            elif kind == "program":
                print(f"| {title} | {measured:.1f} ms | program {figures[0]:.2f} s, engine alone {figures[1]:.2f} s "
                      f"({figures[0] / figures[1]:.2f}×) | | | |")


def print_targets(targets):
    print("\n| scenario | engine | curl | engine ÷ curl | target | met |")
    print("| --- | --- | --- | --- | --- | --- |")
    for scenario, engine, curl, ratio, target, met in targets:
        print(f"| {scenario} | {engine} | {curl} | {'' if ratio is None else f'{ratio:.2f}'} | {target} | {met} |")


# Prints "watching through" the monitor's kind (netlink here: no NetworkManager), then the time (monotonic) of each network change GIO's monitor reports.
NETWORK_WATCHER = """
import time
from gi.repository import Gio, GLib
monitor = Gio.NetworkMonitor.get_default()
monitor.connect("network-changed", lambda *_: print(f"{time.monotonic():.3f}", flush=True))
print("watching through " + type(monitor).__name__, flush=True)
GLib.MainLoop().run()
"""


# The same, with whether the monitor says a network is available: "TIME 1" or "TIME 0" a change.
AVAILABILITY_WATCHER = """
import time
from gi.repository import Gio, GLib
monitor = Gio.NetworkMonitor.get_default()
monitor.connect("network-changed", lambda _, available: print(f"{time.monotonic():.3f} {int(available)}", flush=True))
print("watching through " + type(monitor).__name__, flush=True)
GLib.MainLoop().run()
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", required=True, help="tavrel_bench_engine")
    parser.add_argument("--service", required=True, help="tavrel-local-service")
    parser.add_argument("--delayer", required=True, help="tavrel_bench_link_delay")
    parser.add_argument("--run", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts",
                                                     "run"), help="scripts/run of the checkout to measure")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=1, help="turns of each small-file scenario (at least 5 at 0 ms)")
    parser.add_argument("--tools", default="engine,libcurl,curl",
                        help="which of engine, libcurl, curl the small-file scenarios run (libcurl always at 0 ms)")
    parser.add_argument("--cut-at", type=float,
                        help="seconds after the engine starts sending that the cut comes (default 30, or a third "
                             "of the undisturbed run when that is under 40 s)")
    parser.add_argument("--congestion", choices=("reno", "bbr"), help="the namespace's congestion control")
    parser.add_argument("--cut-files", type=int, default=3000, help="files of 4 KiB the cut scenarios send")
    parser.add_argument("--big-runs", type=int, default=5, help="turns of the 256 MiB scenario")
    parser.add_argument("--dumps", default=f"/tmp/tavrel-slow-link-watchdog-{os.getpid()}",
                        help="where the watchdog writes sockets and threads after 10 s without a packet (kept)")
    parser.add_argument("--traces", help="a folder for the engine's request trace of each run (run-NNN.jsonl, "
                                         "in the order of the runs; --trace of tavrel_bench_engine)")
    parser.add_argument("--namespace", default="tavrel-slow-link",
                        help="the start of the network namespaces' names (the process id and a role follow)")
    parser.add_argument("--congestion-library",
                        help="tavrel_bench_congestion's library, for the CUBIC scenarios (default: beside --delayer)")
    parser.add_argument("--targets", action="store_true",
                        help="run every scenario that has a target (" + " ".join(TARGETS) + ") and print the "
                             "summary: --tools engine,curl and a cut at +10 s unless given")
    parser.add_argument("scenarios", nargs="*", metavar="SCENARIO", help=" ".join([*ALL, "program", "all"]))
    arguments = parser.parse_args()
    if unknown := [s for s in arguments.scenarios if s not in [*ALL, "program", "all"]]:
        parser.error("unknown scenario: " + ", ".join(unknown))
    if os.geteuid() != 0:
        print("slow_link_benchmark.py: needs root (a network namespace and packet-filter rules); skipped")
        return 0
    if arguments.targets:
        arguments.scenarios = [*arguments.scenarios, *TARGETS]
        if "--tools" not in sys.argv:
            arguments.tools = "engine,curl"
        if arguments.cut_at is None:
            arguments.cut_at = 10.0
    arguments.tools = set(arguments.tools.split(","))
    if arguments.tools - {"engine", "libcurl", "curl"}:
        parser.error("--tools takes engine, libcurl and curl")
    scenarios = arguments.scenarios or ALL
    if "all" in scenarios:
        scenarios = [*ALL, "program"]
    for path in (arguments.engine, arguments.service, arguments.delayer):
        if not os.access(path, os.X_OK):
            parser.error(f"{path}: not an executable")
    arguments.engine, arguments.service, arguments.delayer, arguments.run = (
        os.path.abspath(p) for p in (arguments.engine, arguments.service, arguments.delayer, arguments.run))
    arguments.congestion_library = os.path.abspath(arguments.congestion_library or os.path.join(
        os.path.dirname(arguments.delayer), "libtavrel_bench_congestion.so"))
    work = tempfile.mkdtemp(prefix="tavrel-slow-link-")
    link = Link(arguments.delayer, arguments.congestion, arguments.namespace)
    bench = laptop = laptop_bench = None
    # A stop ends the runs through the same clean-up as their end.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    targets = []
    try:
        on_loopback = [s for s in scenarios if s not in LAPTOP]
        if on_loopback:
            bench = Bench(arguments, link, work)
            print(f"namespace {link.name}, congestion control {link.congestion}, files under {work}", flush=True)
        for scenario in on_loopback:
            if scenario in SMALL:
                bench.small(f"{SMALL[scenario]} ms", SMALL[scenario])
            elif scenario == "loss":
                bench.small("50 ms, 1 % loss", 50, loss=0.01)
            elif scenario == "outage":
                bench.small(f"50 ms, {OUTAGE_FOR:.0f} s outage", 50, outage=True)
            elif scenario == "big":
                bench.big()
            elif scenario == "program":
                bench.program()
            elif scenario in DEEP:
                bench.deep(*DEEP[scenario])
            elif scenario == "alarms-5":
                bench.false_alarms("5mbit", [
                    (f"{DEEP_MIB} MiB", os.path.dirname(bench.file_of(DEEP_MIB)), 1, DEEP_MIB << 20),
                    ("200 × 64 KiB", make_files(os.path.join(work, "alarm-200"), [64 << 10] * 200), 200, 64 << 10)])
            elif scenario == "alarms-200":
                bench.false_alarms("200mbit", [
                    (f"{BIG_MIB} MiB", os.path.dirname(bench.file_of(BIG_MIB)), 1, BIG_MIB << 20),
                    ("3,000 × 4 KiB", make_files(os.path.join(work, "alarm-3000"), [FILE_SIZE] * 3000), 3000,
                     FILE_SIZE)])
            elif scenario == "stall":
                bench.stall()
            elif scenario in DEAD:
                bench.dead_spot(DEAD[scenario])
            elif scenario == "mix":
                bench.mix()
            elif scenario == "memory":
                bench.memory()
            elif scenario == "cut-spread":
                bench.cut_spread()
            elif scenario in CUBIC:
                bench.cubic_loss(CUBIC[scenario])
            else:
                bench.cut(scenario == "cut-signal")
        if bench:
            bench.table()
            targets += bench.targets
        if on_laptop := [s for s in scenarios if s in LAPTOP]:
            laptop = Laptop(arguments.namespace, arguments.delayer)
            laptop.enter()
            laptop_bench = Bench(arguments, laptop, os.path.join(work, "laptop"), far=laptop.far_command)
            print(f"a laptop in namespace {laptop.name}, its networks' far side in {laptop.far}; congestion "
                  f"control {current_congestion()}", flush=True)
            for scenario in on_laptop:
                laptop_bench.laptop(scenario)
            targets += laptop_bench.targets
        if targets:
            print_targets(targets)
    finally:
        for each in (laptop_bench, bench):
            if each:
                each.close()
        if laptop:
            laptop.close()
        link.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
