"""Shared pieces of the simulator: trace, fault switches, datagram output."""

import asyncio
import random
import sys
import time


class Trace:
    """Readable trace of every datagram in and out (--log)."""

    def __init__(self, stream=None):
        self.stream = stream

    @property
    def on(self):
        return self.stream is not None

    def line(self, unit, port, arrow, addr, text, data=None):
        if self.stream is None:
            return
        now = time.time()
        stamp = time.strftime("%H:%M:%S", time.localtime(now))
        peer = "%s:%d" % addr[:2] if addr else "-"
        msg = "%s.%03d u%s %s %s %s %s" % (stamp, int(now * 1000) % 1000, unit,
                                          port, arrow, peer, text)
        if data is not None:
            head = bytes(data[:48]).hex(" ")
            msg += " | " + head + (" ..." if len(data) > 48 else "")
        try:
            self.stream.write(msg + "\n")
            self.stream.flush()
        except (OSError, ValueError):
            self.stream = None


class Faults:
    """Fault switches, settable from the command line and the control port."""

    NAMES = ("drop", "delay_ms", "bad_crc", "busy", "refuse_login")

    def __init__(self, opts):
        self.rng = random.Random(opts.seed)
        self.drop = opts.drop
        self.delay_ms = opts.delay_ms
        self.bad_crc = opts.bad_crc
        self.busy = opts.busy
        self.refuse_login = opts.refuse_login

    def chance(self, share):
        return share > 0 and (share >= 1 or self.rng.random() < share)

    def set(self, name, value):
        """Sets a switch from its text; raises ValueError on a bad value."""
        if name == "refuse_login":
            self.refuse_login = value.lower() in ("1", "on", "yes", "true")
        elif name in ("drop", "bad_crc", "busy"):
            v = float(value)
            if not 0 <= v <= 1:
                raise ValueError("share must lie in 0..1")
            setattr(self, name, v)
        elif name == "delay_ms":
            v = int(value)
            if v < 0:
                raise ValueError("delay must not be negative")
            self.delay_ms = v
        else:
            raise ValueError("unknown fault " + name)


class DatagramPort(asyncio.DatagramProtocol):
    """Base of a unit's UDP port: output with drop and delay faults and trace.

    Faults apply only when the port says so (the command port does, the
    audio port keeps its own stream clean unless asked).
    """

    port_name = "udp"

    def __init__(self, sim, unit, with_faults):
        self.sim = sim
        self.unit = unit
        self.with_faults = with_faults
        self.transport = None

    def connection_made(self, transport):
        self.transport = transport

    def error_received(self, exc):
        # ICMP port unreachable from a peer that went away: nothing to do.
        self.unit.stats[self.port_name + "_send_errors"] += 1

    def bound(self):
        return self.transport.get_extra_info("sockname")[:2]

    def trace(self, arrow, addr, text, data=None):
        tr = self.sim.trace
        if tr.on:
            tr.line(self.unit.index, self.port_name, arrow, addr, text, data)

    def drop_in(self, addr, data):
        if self.with_faults and self.sim.faults.chance(self.sim.faults.drop):
            self.unit.stats["rx_dropped"] += 1
            self.trace("<", addr, "DROPPED by fault", data)
            return True
        return False

    def send(self, addr, data, text, dump=True):
        if self.transport is None:
            return
        f = self.sim.faults
        if self.with_faults and f.chance(f.drop):
            self.unit.stats["tx_dropped"] += 1
            self.trace(">", addr, "DROPPED by fault: " + text, data if dump else None)
            return
        self.trace(">", addr, text, data if dump else None)
        if self.with_faults and f.delay_ms > 0:
            asyncio.get_running_loop().call_later(
                f.delay_ms / 1000.0, self._send_now, addr, data)
        else:
            self._send_now(addr, data)

    def _send_now(self, addr, data):
        if self.transport is not None and not self.transport.is_closing():
            self.transport.sendto(data, addr)


def stderr_or_file(path):
    if path is None:
        return None
    if path == "-":
        return sys.stderr
    return open(path, "a", buffering=1, encoding="utf-8")
