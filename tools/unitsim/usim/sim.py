"""The simulator process: options, units, services and the startup lines.

Each port or service is a module with `add_arguments(parser)` and a
`Service(sim)` class with `async start()` and `stop()`; a service binds its
sockets in `start` and calls `sim.announce` for each one. Further services
are added to SERVICES.
"""

import argparse
import asyncio
import copy
import ipaddress
import os
import signal
import sys
import time

from . import audioport, cmdport, control, frames, ftpstore
from .common import Faults, Trace, stderr_or_file
from .unit import Unit

SERVICES = [cmdport, audioport, ftpstore, control]

# Model codes of the time packet by family.
MODELS = {"vxn-4net": 161, "kestro-4a": 162, "kestro5": 163, "vxn2": 164, "vxn3": 165,
          "zul": 166}


def parse_key(text):
    try:
        raw = bytes.fromhex(text)
    except ValueError:
        raise argparse.ArgumentTypeError("key is 16 hex digits") from None
    if len(raw) != 8:
        raise argparse.ArgumentTypeError("key is 16 hex digits")
    return raw


def share(text):
    v = float(text)
    if not 0 <= v <= 1:
        raise argparse.ArgumentTypeError("share must lie in 0..1")
    return v


def build_parser():
    p = argparse.ArgumentParser(
        prog="unitsim.py",
        description="Simulated Talvolog recorder unit(s) for tests and the demo.")
    g = p.add_argument_group("units and addresses")
    g.add_argument("--bind", default="127.0.0.1", help="address of the first unit")
    g.add_argument("--units", type=int, default=1, help="number of units (1..1000)")
    g.add_argument("--spread", choices=("port", "addr", "both"), default="port",
                   help="units after the first take further ports, further addresses "
                        "(--bind + i) or both")
    g.add_argument("--port-stride", type=int, default=10,
                   help="port step between units when spreading by port")
    g.add_argument("--channels", type=int, default=None,
                   help="channels per unit (1..32; default: the description's count, else 4)")
    g.add_argument("--setup-dir", default=None, metavar="DIR",
                   help="the unit's description (DIR/setup.dat), the one its configuration port "
                        "serves (configsim.py --setup-dir): the channel count comes from it")

    g = p.add_argument_group("identity and status (values of the simulated unit)")
    g.add_argument("--model", choices=sorted(MODELS), default=None,
                   help="model family; sets --model-code (165 and 166 have a web interface)")
    g.add_argument("--model-code", type=int, default=None,
                   help="model code in the time packet (161..166; default 164)")
    g.add_argument("--model-sub", type=int, default=None,
                   help="model sub-code in the time packet (default: the channel count)")
    g.add_argument("--unit-id", default="SIMU{index:04d}",
                   help="identification text, at most 11 characters; {index} is the unit index")
    g.add_argument("--unit-desc", default="Simulated unit {index}",
                   help="descriptive text, at most 20 characters")
    g.add_argument("--unit-key", type=parse_key, default=parse_key("0102030405060708"),
                   help="8-byte key of the unit information, in hex (placeholder)")
    g.add_argument("--storage-type", type=int, default=3,
                   help="storage byte of the unit information (0..6; 3 = USB disk)")
    g.add_argument("--free-kb", type=int, default=2500000, help="free space in KB")
    g.add_argument("--buffer-total", type=int, default=1024, help="buffer total")
    g.add_argument("--flush-secs", type=float, default=3.0,
                   help="seconds the flush flag stays set after FLASHBUFFER")
    g.add_argument("--cpu-load", type=int, default=7, help="CPU load in percent")
    g.add_argument("--dc-level", type=int, default=100, help="DC level byte of every channel")
    g.add_argument("--clock-offset", type=float, default=0.0,
                   help="seconds the unit clock runs ahead of this machine's clock")
    g.add_argument("--initial-state", type=int, default=1,
                   help="line state of every channel at start (1 = automatic start)")
    g.add_argument("--work-state", type=int, default=1,
                   help="line state after SETCHANNELSTATE on")
    g.add_argument("--idle-state", type=int, default=3,
                   help="line state after SETCHANNELSTATE off (3 = disabled)")

    g = p.add_argument_group("simulated calls")
    g.add_argument("--call-every", type=float, default=0.0,
                   help="start a call every N seconds, channels in turn (0: off)")
    g.add_argument("--call-length", type=float, default=10.0,
                   help="seconds an automatic call lasts")
    g.add_argument("--continue-every", type=float, default=0.0,
                   help="send a continue record every N seconds of an open call (0: never)")
    g.add_argument("--ring-ms", type=int, default=2000, help="ring time in the end record")
    g.add_argument("--rec-ext", default="WAV", help="extension of the recording files")
    g.add_argument("--rec-format", type=int, default=1,
                   help="format value in the end record (placeholder)")

    g = p.add_argument_group("faults")
    g.add_argument("--drop", type=share, default=0.0,
                   help="share of command-port datagrams dropped, in and out")
    g.add_argument("--delay-ms", type=int, default=0,
                   help="delay of every command-port datagram sent")
    g.add_argument("--bad-crc", type=share, default=0.0,
                   help="share of reply frames sent with a wrong CRC")
    g.add_argument("--busy", type=share, default=0.0,
                   help="share of CHECKVER and channel/flash commands answered BUSY")
    g.add_argument("--refuse-login", action="store_true",
                   help="ask for AUTH and answer every AUTH with AUTHERR")
    g.add_argument("--seed", type=int, default=1, help="seed of the fault dice")

    g = p.add_argument_group("control and trace")
    g.add_argument("--control-port", type=int, default=0,
                   help="TCP control port (0: any free port, -1: none)")
    g.add_argument("--control-bind", default="127.0.0.1", help="address of the control port")
    g.add_argument("--stdin-control", action="store_true",
                   help="also read control lines from stdin (answers on stdout); "
                        "end of stdin stops the simulator")
    g.add_argument("--log", default=None, metavar="FILE",
                   help="readable trace of every datagram in and out ('-' = stderr)")

    for svc in SERVICES:
        if hasattr(svc, "add_arguments"):
            svc.add_arguments(p)
    return p


def check_options(p, o):
    if o.model_code is None:
        o.model_code = MODELS[o.model] if o.model else 164
    if o.setup_dir:
        described = description_channels(o.setup_dir)
        if described is None:
            p.error("--setup-dir: %s/setup.dat names no channel count" % o.setup_dir)
        if o.channels is not None and o.channels != described:
            p.error("--channels %d differs from the description's %d" % (o.channels, described))
        o.channels = described
    if o.channels is None:
        o.channels = 4
    if not 1 <= o.units <= 1000:
        p.error("--units must lie in 1..1000")
    if not 1 <= o.channels <= 32:
        p.error("--channels must lie in 1..32")
    if o.port_stride < 1:
        p.error("--port-stride must be at least 1")
    for name in ("cmd_port", "audio_port"):
        v = getattr(o, name)
        if v < 0 or v > 65535:
            p.error("--%s must lie in 0..65535" % name.replace("_", "-"))
        if v and o.spread != "addr" and v + (o.units - 1) * o.port_stride > 65535:
            p.error("the last unit's --%s would pass 65535" % name.replace("_", "-"))
    if o.cmd_port and o.audio_port:
        # Both ports are UDP: the two series of ports must not meet.
        gap = abs(o.cmd_port - o.audio_port)
        if o.spread == "addr":
            clash = gap == 0
        else:
            clash = gap % o.port_stride == 0 and gap // o.port_stride < o.units
        if clash:
            p.error("command and audio ports of the units overlap; change a port or "
                    "--port-stride")
    try:
        ipaddress.ip_address(o.bind)
    except ValueError:
        p.error("--bind must be a numeric address")
    if o.pcm_coding in (frames.CODING_MELP, frames.CODING_MP3) or not 0 <= o.pcm_coding <= 65535:
        p.error("--pcm-coding must not be 1 (MELP) or 4 (MP3) and must fit 16 bits")
    if not 1 <= o.audio_rate <= 65535:
        p.error("--audio-rate must lie in 1..65535")
    if not 0 <= o.storage_type <= 255:
        p.error("--storage-type must fit one byte")
    if o.password_file:
        try:
            with open(o.password_file, encoding="utf-8") as f:
                o.password = f.readline().rstrip("\r\n")
        except OSError as e:
            p.error("--password-file: %s" % e)
    if o.frames_per_datagram < 1:
        p.error("--frames-per-datagram must be at least 1")


def description_channels(folder):
    """The channel count of a unit's description (the first figure of its $CHANELS line)."""
    try:
        with open(os.path.join(folder, "setup.dat"), encoding="latin-1") as f:
            for line in f:
                if line.startswith("$CHANELS:"):
                    return int(line.split(":")[1])
    except (OSError, ValueError, IndexError):
        pass
    return None


class Sim:
    def __init__(self, opts, out=None):
        self.opts = opts
        self.out = out or sys.stdout
        self.trace = Trace(stderr_or_file(opts.log))
        self.faults = Faults(opts)
        self.clock = time.monotonic
        self.units = [Unit(i, copy.copy(opts), self.clock) for i in range(opts.units)]
        self.services = []
        self._stop = None

    def unit_address(self, index, base_port):
        o = self.opts
        addr = o.bind
        if o.spread in ("addr", "both"):
            addr = str(ipaddress.ip_address(o.bind) + index)
        port = base_port
        if base_port and o.spread in ("port", "both"):
            port = base_port + index * o.port_stride
        return addr, port

    def announce(self, service, unit, addr, port):
        """The parseable startup line of one bound socket."""
        who = "" if unit is None else " unit=%d" % unit
        self.out.write("UNITSIM %s%s addr=%s port=%d\n" % (service, who, addr, port))
        self.out.flush()

    def request_stop(self):
        if self._stop is not None and not self._stop.done():
            self._stop.set_result(None)

    async def run(self):
        loop = asyncio.get_running_loop()
        self._stop = loop.create_future()
        for sig in (signal.SIGINT, signal.SIGTERM):
            try:
                loop.add_signal_handler(sig, self.request_stop)
            except (NotImplementedError, RuntimeError):
                pass
        try:
            for module in SERVICES:
                svc = module.Service(self)
                self.services.append(svc)
                await svc.start()
            self.out.write("UNITSIM ready units=%d\n" % len(self.units))
            self.out.flush()
            await self._stop
        finally:
            for svc in reversed(self.services):
                svc.stop()
            # Let the delayed replies and closing transports finish.
            await asyncio.sleep(0)


def main(argv=None):
    p = build_parser()
    o = p.parse_args(argv)
    check_options(p, o)
    try:
        sim = Sim(o)
        asyncio.run(sim.run())
    except PermissionError as e:
        sys.stderr.write("unitsim: %s (ports below 1024 need privileges: give other ports, "
                         "0 for any free port, or grant CAP_NET_BIND_SERVICE)\n" % e)
        return 1
    except (OSError, ValueError) as e:
        sys.stderr.write("unitsim: %s\n" % e)
        return 1
    except KeyboardInterrupt:
        pass
    return 0
