"""A small desktop-side client and a process fixture for the simulator tests.

Event packets are taken apart here by their documented offsets, not by the
simulator's own code, so that the tests check the bytes on the wire.
"""

import os
import socket
import struct
import subprocess
import sys
import time

from usim import frames

HERE = os.path.dirname(os.path.abspath(__file__))
ENTRY = os.path.join(os.path.dirname(HERE), "unitsim.py")
TIMEOUT = 3.0


class SimProcess:
    """Runs unitsim.py on free ports and reads its startup lines."""

    def __init__(self, *args):
        self.proc = subprocess.Popen(
            [sys.executable, ENTRY, "--cmd-port", "0", "--audio-port", "0", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.ports = {}  # (service, unit) -> (addr, port)
        deadline = time.monotonic() + 10
        while True:
            line = self.proc.stdout.readline()
            if not line or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("simulator did not start: " + self.proc.stderr.read())
            words = line.split()
            if words[:2] == ["UNITSIM", "ready"]:
                break
            kv = dict(w.split("=", 1) for w in words[2:])
            unit = int(kv["unit"]) if "unit" in kv else None
            self.ports[(words[1], unit)] = (kv["addr"], int(kv["port"]))
        self._ctl = None

    def addr(self, service, unit=0):
        return self.ports[(service, unit)]

    def control(self, line):
        if self._ctl is None:
            self._ctl = socket.create_connection(self.ports[("control", None)], timeout=TIMEOUT)
            self._ctl_file = self._ctl.makefile("r")
        self._ctl.sendall((line + "\n").encode())
        return self._ctl_file.readline().strip()

    def stats(self, unit=0):
        reply = self.control("unit %d stats" % unit)
        assert reply.startswith("ok "), reply
        return {k: int(v) for k, v in (w.split("=") for w in reply.split()[1:])}

    def close(self):
        if self._ctl is not None:
            self._ctl_file.close()
            self._ctl.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


class Desktop:
    """The desktop end of one unit's command link."""

    def __init__(self, addr, bind="127.0.0.1"):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((bind, 0))
        self.sock.connect(addr)
        self.sock.settimeout(TIMEOUT)
        self.seq = 0

    def close(self):
        self.sock.close()

    def send(self, code, p1=0, p2=0, payload=b"", seq=None):
        if seq is None:
            if code in frames.SEQUENCED:
                self.seq += 1
                seq = self.seq
            else:
                seq = 0
        self.sock.send(frames.build_frame(code, seq, p1, p2, payload))
        return seq

    def recv(self, timeout=TIMEOUT):
        self.sock.settimeout(timeout)
        return self.sock.recv(65536)

    def reply(self, timeout=TIMEOUT, skip_events=True):
        """The next reply frame as (status, seq, p1, p2); events are skipped."""
        end = time.monotonic() + timeout
        while True:
            data = self.recv(max(0.01, end - time.monotonic()))
            if data[:3] == b"\x40\x2B\x21" and skip_events:
                continue
            return split_reply(data)

    def event(self, flags, timeout=TIMEOUT, channel=None):
        """The next event packet with these flags (and channel), as bytes."""
        end = time.monotonic() + timeout
        while True:
            data = self.recv(max(0.01, end - time.monotonic()))
            if data[:3] == b"\x40\x2B\x21" and data[3] == flags \
                    and (channel is None or data[5] == channel):
                return data

    def quiet(self, seconds):
        """Everything received within `seconds`."""
        got = []
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return got
            try:
                got.append(self.recv(left))
            except socket.timeout:
                return got

    def call(self, code, p1=0, p2=0, payload=b""):
        seq = self.send(code, p1, p2, payload)
        status, rseq, rp1, rp2 = self.reply()
        return status, rseq == seq, rp1, rp2


def split_reply(data):
    """Checks a reply frame independently of the simulator's parser."""
    assert data[:4] == b"$CMD", data[:8]
    length, crc, seq, status, p1, p2, paylen = struct.unpack_from("<HHHHHIH", data, 4)
    assert length == len(data) == 20 + paylen
    zeroed = data[:6] + b"\0\0" + data[8:]
    assert frames.cmd_crc(zeroed) == crc, "reply CRC"
    return status, seq, p1, p2


def parse_time(p):
    """Time packet fields by their offsets."""
    assert p[3] == 0x01 and len(p) >= 16
    sec, mi, hour, day, mon, yb = p[6:12]
    free, flush, used, total = struct.unpack_from("<IBHH", p, 12)
    out = dict(clock=(2000 + yb, mon, day, hour, mi, sec), free=free, flush=flush,
               used=used, total=total)
    if len(p) > 21:
        L = p[21]
        out.update(block_len=L, model=p[22], sub=p[23], cpu=p[24], dc=list(p[25:21 + L]))
        out["length"] = len(p)
    return out
